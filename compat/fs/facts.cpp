// The facts of a file from one statx, the attribute rules, FILETIME, and the name helpers that
// the runtime's and the Windows file functions share.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "compat/base/winerror.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/text/utf16.h"

std::string compat_fs_without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool compat_fs_is_root_name(const std::string& windows_name) {
  std::string s = windows_name;
  while (s.size() > 1 && s.back() == '\\') s.pop_back();
  // "\\?\UNC\host\share" becomes "\\host\share": the eight-byte prefix is replaced by the two
  // leading backslashes.
  if (s.rfind("\\\\?\\UNC\\", 0) == 0 || s.rfind("\\\\.\\UNC\\", 0) == 0) {
    s = "\\\\" + s.substr(8);
  } else if (s.rfind("\\\\?\\", 0) == 0 || s.rfind("\\\\.\\", 0) == 0) {
    s = s.substr(4);
  }
  // The trailing backslash was trimmed above, so "D:\" and "\\?\D:\" both reach this test as "D:".
  if (s.size() == 2 && s[1] == ':') return true;
  if (s.rfind("\\\\", 0) == 0) {
    // \\host\share: one separator after the host, none after the share.
    const size_t host_end = s.find('\\', 2);
    // "\\host\share" is a root. "\\host\share\dir" and "\\host" are not.
    return host_end != std::string::npos && s.find('\\', host_end + 1) == std::string::npos;
  }
  return false;
}

std::string compat_fs_current_linux_dir() {
  compat_path p;
  DWORD code;
  // The error code is not used; an unresolvable current directory gives an empty string.
  if (!compat_path_resolve(compat_path_get_current().c_str(), 0, p, code)) return std::string();
  return compat_fs_without_trailing_slash(p.linux_path);
}

bool compat_fs_windows_can_hold(std::string_view name, std::u16string& units) {
  for (const char c : name) {
    // Bytes of 0x80 and above pass the checks here and are judged by the UTF-8 conversion below.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*': return false;
      default: break;
    }
  }
  return compat_utf8_to_utf16(name.data(), name.size(), units);
}

bool compat_fs_windows_can_hold(std::string_view name) {
  std::u16string units;
  return compat_fs_windows_can_hold(name, units);
}

// Read-only means no write bit for owner, group or other: 0444 is read-only, 0644 is not.
bool compat_fs_is_read_only(unsigned linux_mode) { return (linux_mode & 0222) == 0; }

// ".git" is hidden; "." and ".." are not.
bool compat_fs_is_hidden_name(std::string_view name) {
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

namespace {

// The process umask, read without changing it (umask(2) can only be read by setting it).
mode_t current_umask() {
  // The line reads like "Umask:\t0022". strtoul skips the tab and reads octal. When the file or
  // the line is missing, 022 is assumed.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

compat_fs_time time_of(const struct statx_timestamp& t) { return {t.tv_sec, t.tv_nsec}; }

}  // namespace

unsigned compat_fs_with_read_only(unsigned linux_mode, bool read_only) {
  // Setuid, setgid and sticky bits are kept along with the permissions.
  unsigned bits = linux_mode & 07777;
  if (read_only) return bits & ~0222u;
  // Write where read is allowed, as far as the umask lets a new file have it.
  if (compat_fs_is_read_only(linux_mode)) bits |= S_IWUSR | (((bits & 0044) >> 1) & ~current_umask());
  return bits;
}

uint64_t compat_fs_filetime(compat_fs_time t) {
  constexpr int64_t SECONDS_1601_TO_1970 = 11644473600;
  const int64_t sec = t.sec + SECONDS_1601_TO_1970;
  // Times before 1601 have no FILETIME and give 0.
  if (sec < 0) return 0;
  // Unix time 0 gives 11644473600 * 10000000 = 116444736000000000 ticks. Nanoseconds are truncated
  // to whole 100-ns ticks.
  return static_cast<uint64_t>(sec) * 10000000u + t.nsec / 100;
}

compat_fs_time compat_fs_time_of_filetime(uint64_t ticks) {
  constexpr int64_t SECONDS_1601_TO_1970 = 11644473600;
  compat_fs_time t;
  t.sec = static_cast<int64_t>(ticks / 10000000u) - SECONDS_1601_TO_1970;
  // The remainder is below 10000000, so times 100 it stays under a billion and fits in uint32_t.
  t.nsec = static_cast<uint32_t>(ticks % 10000000u) * 100;
  return t;
}

namespace {

// The facts statx gives, with no hidden mark yet.
bool stat_facts(int dir, const char* path, bool follow, compat_fs_facts& out) {
  struct statx sx;
  const int flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
  // Birth time is requested but not required. The returned mask says whether it came.
  if (compat_fs_sys().statx(dir, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  const unsigned type = sx.stx_mode & S_IFMT;
  out.is_dir = type == S_IFDIR;
  out.is_regular = type == S_IFREG;
  out.read_only = compat_fs_is_read_only(sx.stx_mode);
  out.attributes = 0;
  if (out.is_dir) out.attributes |= COMPAT_FS_DIRECTORY;
  // Devices, FIFOs and sockets take SYSTEM; regular files and links take ARCHIVE.
  if (out.is_regular || type == S_IFLNK) out.attributes |= COMPAT_FS_ARCHIVE;
  if (!out.is_dir && !out.is_regular && type != S_IFLNK) out.attributes |= COMPAT_FS_SYSTEM;
  if (out.read_only && type != S_IFLNK) out.attributes |= COMPAT_FS_READONLY;
  out.size = out.is_dir ? 0 : static_cast<int64_t>(sx.stx_size);
  out.nlink = sx.stx_nlink;
  out.accessed = time_of(sx.stx_atime);
  out.written = time_of(sx.stx_mtime);
  // When the file system gives no birth time, the change time stands in as creation.
  out.created = time_of((sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime : sx.stx_ctime);
  return true;
}

}  // namespace

bool compat_fs_facts_of(const std::string& linux_path, bool follow, compat_fs_facts& out) {
  if (!stat_facts(AT_FDCWD, linux_path.c_str(), follow, out)) return false;
  // errno is saved because a missing mark makes getxattr fail (ENODATA). The caller then sees the
  // errno as it was after the successful statx.
  const int saved = errno;
  // A null buffer of size 0 only asks the attribute's size. Any result of 0 or more means the mark
  // exists.
  if (follow && compat_fs_sys().getxattr(linux_path.c_str(), COMPAT_FS_HIDDEN_MARK, nullptr, 0) >= 0)
    out.attributes |= COMPAT_FS_HIDDEN;
  errno = saved;
  return true;
}

bool compat_fs_facts_in(const compat_fs_listing& listing, const std::string& name, bool follow,
                        compat_fs_facts& out) {
  if (!stat_facts(listing.dir_fd, name.c_str(), follow, out)) return false;
  // Without follow no mark is read, as with compat_fs_facts_of.
  if (!follow) return true;
  const int saved = errno;
  const compat_fs_syscalls& sys = compat_fs_sys();
  ssize_t marked = sys.getxattrat(listing.dir_fd, name.c_str(), 0, COMPAT_FS_HIDDEN_MARK, nullptr, 0);
  if (marked < 0 && errno == ENOSYS)  // a kernel without getxattrat
    marked = sys.getxattr((listing.dir + name).c_str(), COMPAT_FS_HIDDEN_MARK, nullptr, 0);
  if (marked >= 0) out.attributes |= COMPAT_FS_HIDDEN;
  errno = saved;
  return true;
}

int compat_fs_set_hidden_mark(const std::string& linux_path, bool hidden) {
  const compat_fs_syscalls& sys = compat_fs_sys();
  const char* path = linux_path.c_str();
  const bool marked = sys.getxattr(path, COMPAT_FS_HIDDEN_MARK, nullptr, 0) >= 0;
  // ENOTSUP reads as "not marked". Clearing then succeeds, and setting fails at setxattr with its
  // own errno.
  if (!marked && errno != ENODATA && errno != ENOTSUP) return errno;
  if (marked == hidden) return 0;
  if (hidden) return sys.setxattr(path, COMPAT_FS_HIDDEN_MARK, "1", 1, 0) == 0 ? 0 : errno;
  // A mark that is gone by the time of removal (ENODATA) still counts as cleared.
  return sys.removexattr(path, COMPAT_FS_HIDDEN_MARK) == 0 || errno == ENODATA ? 0 : errno;
}

DWORD compat_fs_missing_error(const std::string& path, int stat_errno) {
  if (stat_errno != ENOENT) return compat_win32_error_from_errno(stat_errno);
  const std::string name = compat_fs_without_trailing_slash(path);
  const size_t slash = name.find_last_of('/');
  // For "/a/b/c" the parent is "/a/b". For "/c" the slash is at 0 and the parent is "/".
  const std::string parent = slash == 0 ? "/" : name.substr(0, slash);
  struct stat sb;
  // A missing last component under an existing directory is FILE_NOT_FOUND. A missing parent, or
  // one that is not a directory, is PATH_NOT_FOUND.
  return compat_fs_sys().stat(parent.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                 : ERROR_PATH_NOT_FOUND;
}
