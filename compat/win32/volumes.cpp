// Drive and volume queries: a root name is resolved through the path model, its directory is
// looked up in the mount table and described by the file layer (compat/fs); the computer name comes from
// gethostname(2). The seams replace the host name and the mount-table text.
#include "compat/win32/volumes.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "compat/base/seam.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/paths/path_model.h"
#include "compat/text/utf16.h"
#include "compat/win32/files.h"
#include "compat/win32/handles.h"
#include "compat/win32/mounts_internal.h"
#include "compat/base/winerror.h"
#include "compat/win32/win32_seams.h"

namespace {

// ---- seams

compat_seam<std::optional<std::string>>& host_seam() {
  // Built on first use. An empty optional means gethostname answers; a set one replaces it, even
  // when it is empty.
  static compat_seam<std::optional<std::string>> seam;
  return seam;
}

// The file-system name and drive type tests set per drive letter.
struct drive_override {
  std::string fs_name;  // empty: the file system's own
  UINT type = DRIVE_UNKNOWN;  // DRIVE_UNKNOWN: the mount's own
};
// One entry per letter, at index letter - 'A'. An empty optional means no test has set any drive;
// a set table still holds default entries for letters never set.
compat_seam<std::optional<std::array<drive_override, 26>>>& drives_seam() {
  static compat_seam<std::optional<std::array<drive_override, 26>>> seam;
  return seam;
}

// What a test set for the drive of a Windows name ("X:..."), if anything.
std::optional<drive_override> override_of(const std::string& windows_path) {
  if (windows_path.size() < 2 || windows_path[1] != ':') return std::nullopt;
  const auto table = drives_seam().get();
  if (!table) return std::nullopt;
  // Clearing bit 0x20 folds ASCII lower case onto upper, so "c:\x" and "C:\x" both read entry 2.
  // Anything that does not land in A to Z is no drive.
  const char c = static_cast<char>(windows_path[0] & ~0x20);
  if (c < 'A' || c > 'Z') return std::nullopt;
  return (*table)[static_cast<size_t>(c - 'A')];
}

std::string host_name() {
  if (auto host = host_seam().get()) return *host;
  // The buffer is zeroed and gethostname may fill one byte less, so a truncated name still ends in
  // a terminator. On failure the name is empty, which computer_name turns into LOCALHOST.
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

// ---- root names

struct root_dir {
  // linux_dir is the directory the root maps to, windows_path is the root as the path model spells
  // it, and share marks a \\host\share root.
  std::string linux_dir;
  std::string windows_path;
  bool share = false;
};

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The Windows root of the current directory: "C:\" or "\\host\share\".
std::string current_root() {
  // "C:\work" gives "C:\". For "\\srv\data\x" the separators after the host (index 5) and after
  // the share (index 10) are found and "\\srv\data\" is kept. "\\srv\data" has no separator after
  // the share, so one is appended.
  const std::string here = compat_path_get_current();
  if (here.size() >= 2 && here[1] == ':') return here.substr(0, 2) + "\\";
  size_t at = here.find('\\', 2);               // after the host
  if (at != std::string::npos) at = here.find('\\', at + 1);  // after the share
  return at == std::string::npos ? here + "\\" : here.substr(0, at + 1);
}

// Resolves a root name (UTF-8, or null for the current directory's root) and checks that its
// directory exists.
DWORD resolve_root(const char* name, bool bare_drive_allowed, root_dir& out) {
  std::string text = name ? name : current_root();
  // A bare "C:" is accepted only when the caller allows it (drive_type); the volume and free-space
  // queries answer ERROR_INVALID_NAME. Appending the separator makes it the drive root.
  if (text.size() == 2 && is_letter(text[0]) && text[1] == ':') {
    if (!bare_drive_allowed) return ERROR_INVALID_NAME;
    text += '\\';
  }
  compat_path p;
  DWORD error;
  if (!compat_path_resolve(text.c_str(), 0, p, error)) return error;
  if (p.kind != compat_path_kind::FILE) return ERROR_DIR_NOT_ROOT;
  const std::string& w = p.windows_path;
  // A drive root is exactly three characters, as in "C:\". A share root starts with two
  // backslashes; "\\srv\data" (one separator after them) and "\\srv\data\" (two, the last
  // trailing) qualify, while "\\srv\data\x" and "\\srv" do not.
  const bool drive_root = w.size() == 3 && w[1] == ':';
  size_t seps = 0;
  for (size_t i = 2; i < w.size(); ++i) seps += w[i] == '\\';
  const bool share_root = w.rfind("\\\\", 0) == 0 && (seps == 1 || (seps == 2 && w.back() == '\\'));
  if (!drive_root && !share_root) return ERROR_DIR_NOT_ROOT;
  // This tests the caller's text, after the root test. "\\srv\data" passes as a share root but is
  // refused here, so a root must be written with its trailing separator; a non-root still reports
  // ERROR_DIR_NOT_ROOT first.
  if (!is_sep(text.back())) return ERROR_INVALID_NAME;
  struct stat sb;
  // The root must exist as a directory on the Linux side; a missing target or a non-directory
  // answers ERROR_PATH_NOT_FOUND.
  if (compat_fs_sys().stat(p.linux_path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return ERROR_PATH_NOT_FOUND;
  out.linux_dir = p.linux_path;
  out.windows_path = w;
  out.share = share_root;
  return ERROR_SUCCESS;
}

// A root argument in UTF-8 (null stays null); ERROR_INVALID_NAME when it has none.
bool utf8_of(LPCWSTR text, std::string& out, DWORD& error) {
  const char* converted;
  if (compat_utf16_arg(text, out, converted)) return true;
  error = ERROR_INVALID_NAME;
  return false;
}

// The Windows flags of a volume.
DWORD flags_of(const compat_fs_volume& v) {
  DWORD flags = (v.case_sensitive ? FILE_CASE_SENSITIVE_SEARCH : 0) | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  if (v.read_only) flags |= FILE_READ_ONLY_VOLUME;
  return flags;
}

// The volume facts of a root.
DWORD volume_of(const char* root, compat_fs_volume& v) {
  root_dir r;
  DWORD error = resolve_root(root, false, r);
  if (error != ERROR_SUCCESS) return error;
  compat_mount m;
  // The mount is matched on the directory's real path. With no match, the file layer gets an empty
  // file-system type.
  const bool mounted = compat_mount_of(compat_real_path(r.linux_dir), m);
  error = compat_fs_volume_of(r.linux_dir, mounted ? m.fs_type : std::string(), v);
  if (error != ERROR_SUCCESS) return error;
  // A test's file-system name replaces the real one and decides case sensitivity again: FAT, FAT32
  // and exFAT are insensitive, and any other name, NTFS say, is sensitive. An empty name leaves
  // the real facts alone.
  if (const auto set = override_of(r.windows_path); set && !set->fs_name.empty()) {
    v.fs_name = set->fs_name;
    v.case_sensitive = v.fs_name != "FAT" && v.fs_name != "FAT32" && v.fs_name != "exFAT";
  }
  return ERROR_SUCCESS;
}

// The volume facts of the file or folder open as `file`: those of the mount that holds it.
DWORD volume_of_handle(HANDLE file, compat_fs_volume& v) {
  compat_kernel_object* object = compat_handle_lookup(file);
  auto* io = dynamic_cast<compat_io_object*>(object);
  const int fd = io ? io->io_file_descriptor() : -1;
  if (fd < 0) return ERROR_INVALID_HANDLE;
  // The resolved /proc/self/fd link gives the open file's path, and the mount is looked up from it
  // as for a root. No drive override is consulted on this path.
  const std::string path = compat_real_path("/proc/self/fd/" + std::to_string(fd));
  if (path.empty()) return ERROR_INVALID_HANDLE;
  compat_mount m;
  const bool mounted = compat_mount_of(path, m);
  return compat_fs_volume_of(path, mounted ? m.fs_type : std::string(), v);
}

// Copies a name into a caller's buffer, A form (bytes of UTF-8).
bool fits(const std::string& text, LPSTR out, DWORD size) {
  // A null buffer counts as fitting, so a caller may skip a name. The size includes the
  // terminator: "ext4" needs 5 bytes.
  if (out == nullptr) return true;
  if (text.size() + 1 > size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// W form (UTF-16 units).
bool fits(const std::string& text, LPWSTR out, DWORD size) {
  if (out == nullptr) return true;
  std::u16string w;
  // Text that is not valid UTF-8 is answered as an empty name, not an error. Here the size counts
  // UTF-16 units, and a surrogate pair takes two.
  if (!compat_utf8_to_utf16(text.data(), text.size(), w)) w.clear();
  if (w.size() + 1 > size) return false;
  std::copy(w.begin(), w.end(), out);
  out[w.size()] = u'\0';
  return true;
}

void store(LPDWORD out, DWORD value) {
  if (out) *out = value;
}

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The answer of a volume query, A or W form, from the facts found (or the error met).
template <class Text>
BOOL answer_volume(DWORD error, const compat_fs_volume& v, Text volume_name, DWORD volume_name_size, LPDWORD serial,
                   LPDWORD max_component_length, LPDWORD file_system_flags, Text file_system_name,
                   DWORD file_system_name_size) {
  // Both names pass through fits before any number is stored, so ERROR_BAD_LENGTH leaves serial,
  // length and flags as they were. A volume name that fits has already been copied by then.
  if (error != ERROR_SUCCESS) return fail(error);
  if (!fits(v.label, volume_name, volume_name_size) || !fits(v.fs_name, file_system_name, file_system_name_size))
    return fail(ERROR_BAD_LENGTH);
  store(serial, v.serial);
  store(max_component_length, v.max_component);
  store(file_system_flags, flags_of(v));
  return TRUE;
}

// The type of the volume that holds `name` (any existing file or folder, or a root).
UINT drive_type(const char* name) {
  root_dir r;
  const DWORD error = resolve_root(name, true, r);
  // Roots resolve first, so a share root is DRIVE_REMOTE whatever the overrides say. Any failure
  // other than not-a-root or a bad name, such as a missing root, is DRIVE_NO_ROOT_DIR.
  if (error == ERROR_SUCCESS && r.share) return DRIVE_REMOTE;
  if (error != ERROR_SUCCESS) {
    if (error != ERROR_DIR_NOT_ROOT && error != ERROR_INVALID_NAME) return DRIVE_NO_ROOT_DIR;
    compat_path p;
    DWORD code;
    struct stat sb;
    // For a name that is not a root, any existing file or folder is resolved again without the
    // root rules. A UNC name is remote unless it starts with \\?\; the rest fall through to the
    // override and mount lookup below.
    if (name == nullptr || !compat_path_resolve(name, 0, p, code) || p.kind != compat_path_kind::FILE ||
        compat_fs_sys().stat(p.linux_path.c_str(), &sb) != 0)
      return DRIVE_NO_ROOT_DIR;
    if (p.windows_path.rfind("\\\\", 0) == 0 && p.windows_path.rfind("\\\\?\\", 0) != 0) return DRIVE_REMOTE;
    r.linux_dir = p.linux_path;
    r.windows_path = p.windows_path;
  }
  // A test's type for the drive letter wins over the mount table's answer.
  if (const auto set = override_of(r.windows_path); set && set->type != DRIVE_UNKNOWN) return set->type;
  return compat_mount_drive_type(compat_real_path(r.linux_dir));
}

BOOL disk_free_space(const char* root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector, LPDWORD free_clusters,
                     LPDWORD total_clusters) {
  root_dir r;
  const DWORD error = resolve_root(root, false, r);
  if (error != ERROR_SUCCESS) return fail(error);
  struct statvfs sv;
  if (compat_fs_sys().statvfs(r.linux_dir.c_str(), &sv) != 0) return fail(ERROR_PATH_NOT_FOUND);
  // 512-byte sectors; a cluster of the file system's block, doubled until both counts fit
  // in 31 bits, as Windows reports a large volume to this call.
  const uint64_t block = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  // f_bavail counts blocks free to unprivileged users, so blocks kept for privileged use are not
  // reported free.
  const uint64_t free_bytes = static_cast<uint64_t>(sv.f_bavail) * block;
  const uint64_t total_bytes = static_cast<uint64_t>(sv.f_blocks) * block;
  // With 4096-byte blocks a cluster starts at 8 sectors. A 16 TiB volume is then 2^32 clusters, so
  // sectors doubles to 16 (2^31, still above 0x7FFFFFFF) and then to 32, giving 2^30 clusters of
  // 16 KiB. A block under 512 bytes still counts as one sector.
  uint64_t sectors = std::max<uint64_t>(block / 512, 1);
  while (std::max(free_bytes, total_bytes) / (sectors * 512) > 0x7FFFFFFF) sectors *= 2;
  store(sectors_per_cluster, static_cast<DWORD>(sectors));
  store(bytes_per_sector, 512);
  store(free_clusters, static_cast<DWORD>(free_bytes / (sectors * 512)));
  store(total_clusters, static_cast<DWORD>(total_bytes / (sectors * 512)));
  return TRUE;
}

// The computer name in UTF-8, made from the host name.
std::string computer_name() {
  std::string host = host_name();
  // Only the part before the first dot is used: "node7.lan" gives "NODE7".
  host = host.substr(0, host.find('.'));
  std::u16string units;
  // A host name that is not valid UTF-8 keeps only its ASCII bytes; an empty result becomes
  // LOCALHOST.
  if (!compat_utf8_to_utf16(host.data(), host.size(), units)) {
    std::string ascii;
    for (char c : host)
      if (static_cast<unsigned char>(c) < 0x80) ascii += c;
    compat_utf8_to_utf16(ascii.data(), ascii.size(), units);
  }
  if (units.empty()) units = u"LOCALHOST";
  // The name is cut to MAX_COMPUTERNAME_LENGTH UTF-16 units, one fewer when the last kept unit
  // would be a high surrogate. Upper-casing runs after the cut and changes only ASCII a to z.
  if (units.size() > MAX_COMPUTERNAME_LENGTH) {
    size_t cut = MAX_COMPUTERNAME_LENGTH;
    if (compat_utf16_is_high_surrogate(units[cut - 1])) --cut;  // keep pairs whole
    units.resize(cut);
  }
  for (char16_t& u : units)
    if (u >= u'a' && u <= u'z') u = static_cast<char16_t>(u - u'a' + u'A');
  std::string out;
  compat_utf16_to_utf8(units.data(), units.size(), out);
  return out;
}

}  // namespace

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, LPDWORD serial,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size) {
  compat_fs_volume v;
  const DWORD error = volume_of(root, v);
  return answer_volume(error, v, volume_name, volume_name_size, serial, max_component_length, file_system_flags,
                       file_system_name, file_system_name_size);
}

BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volume_name, DWORD volume_name_size, LPDWORD serial,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPWSTR file_system_name,
                           DWORD file_system_name_size) {
  std::string root8;
  DWORD error = ERROR_SUCCESS;
  if (!utf8_of(root, root8, error)) return fail(error);
  compat_fs_volume v;
  // A null root stays null and means the current directory's root. A root that cannot be converted
  // has already failed with ERROR_INVALID_NAME before any lookup.
  error = volume_of(root ? root8.c_str() : nullptr, v);
  return answer_volume(error, v, volume_name, volume_name_size, serial, max_component_length, file_system_flags,
                       file_system_name, file_system_name_size);
}

BOOL GetVolumeInformationByHandleW(HANDLE file, LPWSTR volume_name, DWORD volume_name_size, LPDWORD serial,
                                   LPDWORD max_component_length, LPDWORD file_system_flags, LPWSTR file_system_name,
                                   DWORD file_system_name_size) {
  compat_fs_volume v;
  const DWORD error = volume_of_handle(file, v);
  return answer_volume(error, v, volume_name, volume_name_size, serial, max_component_length, file_system_flags,
                       file_system_name, file_system_name_size);
}

UINT GetDriveTypeA(LPCSTR root) { return drive_type(root); }

UINT GetDriveTypeW(LPCWSTR root) {
  std::string root8;
  DWORD error;
  if (!utf8_of(root, root8, error)) return DRIVE_NO_ROOT_DIR;
  return drive_type(root ? root8.c_str() : nullptr);
}

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector, LPDWORD free_clusters,
                       LPDWORD total_clusters) {
  return disk_free_space(root, sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters);
}

BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector, LPDWORD free_clusters,
                       LPDWORD total_clusters) {
  std::string root8;
  DWORD error = ERROR_SUCCESS;
  if (!utf8_of(root, root8, error)) return fail(error);
  return disk_free_space(root ? root8.c_str() : nullptr, sectors_per_cluster, bytes_per_sector, free_clusters,
                         total_clusters);
}

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  std::string dir;
  for (int d = 0; d < 26; ++d)
    if (compat_path_drive_root(static_cast<char>('A' + d), dir)) mask |= DWORD{1} << d;
  return mask;
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (size == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const std::string name = computer_name();
  // A null buffer, or one too small, fails with ERROR_BUFFER_OVERFLOW and sets *size to the length
  // plus the terminator; success sets it to the length alone. For "NODE7", *size 5 fails and
  // becomes 6, while *size 6 succeeds and becomes 5.
  if (buffer == nullptr || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    return fail(ERROR_BUFFER_OVERFLOW);
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  if (size == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const std::string name = computer_name();
  std::u16string units;
  compat_utf8_to_utf16(name.data(), name.size(), units);
  // Here both the length and the buffer size count UTF-16 units, not bytes.
  if (buffer == nullptr || *size < units.size() + 1) {
    *size = static_cast<DWORD>(units.size() + 1);
    return fail(ERROR_BUFFER_OVERFLOW);
  }
  std::copy(units.begin(), units.end(), buffer);
  buffer[units.size()] = u'\0';
  *size = static_cast<DWORD>(units.size());
  return TRUE;
}

void compat_set_host_name_seam(const char* host_name) {
  host_seam().set(host_name ? std::optional<std::string>(host_name) : std::nullopt);
}

void compat_set_drive_seam(char letter, const char* file_system_name, UINT drive_type) {
  const char c = static_cast<char>(letter & ~0x20);
  if (c < 'A' || c > 'Z') return;
  // Read-modify-write of the whole table: this letter's entry is replaced, others keep what
  // earlier calls set, and a first call starts from all defaults. Letters fold to upper case as in
  // override_of, anything else is ignored, and a null file-system name is stored as empty, meaning
  // the file system's own.
  std::array<drive_override, 26> table = drives_seam().get().value_or(std::array<drive_override, 26>{});
  table[static_cast<size_t>(c - 'A')] = {file_system_name ? file_system_name : "", drive_type};
  drives_seam().set(table);
}

void compat_reset_drive_seams() { drives_seam().reset(); }
