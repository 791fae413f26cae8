// What the runtime's file functions (compat/crt) and the Windows file functions (compat/win32)
// share: the facts of a file from one statx and the attribute rules of this layer (read-only
// is a file with no write bits, hidden a name that starts with '.' or a file that carries the
// extended attribute "user.hidden"), FILETIME, the listing
// engine behind FindFirstFile and _findfirst, the move engine behind MoveFileEx and rename,
// and the facts of a volume. All of it reaches the kernel through the system-call table
// (syscalls_internal.h). Not for use outside compat.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "compat/base/wintypes.h"
#include "compat/paths/path_model.h"

// ---- Names

// A Linux path without its trailing separators ("/" stays "/").
std::string compat_fs_without_trailing_slash(std::string path);
// True when a Windows name (as the path model writes it, "\\?\" prefix or not) is a drive
// root ("D:\") or a share root ("\\host\share").
bool compat_fs_is_root_name(const std::string& windows_name);
// The Linux path of the current directory of the current drive (or share), without a trailing
// separator, which Windows keeps open and so will not remove; empty when it does not resolve.
std::string compat_fs_current_linux_dir();
// True when a Linux name (one component) is one Windows can hold: valid UTF-8, no control
// character, none of < > : " / \ | ? *. The second form gives its UTF-16 form too.
bool compat_fs_windows_can_hold(std::string_view name);
bool compat_fs_windows_can_hold(std::string_view name, std::u16string& units);

// ---- Attributes and facts

// The Windows attribute bits, which the runtime's _A_* bits share.
constexpr DWORD COMPAT_FS_READONLY = 0x01;
constexpr DWORD COMPAT_FS_HIDDEN = 0x02;
constexpr DWORD COMPAT_FS_SYSTEM = 0x04;
constexpr DWORD COMPAT_FS_DIRECTORY = 0x10;
constexpr DWORD COMPAT_FS_ARCHIVE = 0x20;

// The read-only attribute: a file with no write bits.
bool compat_fs_is_read_only(unsigned linux_mode);
// The hidden attribute: a name (a last component) that starts with '.', but for "." and "..".
bool compat_fs_is_hidden_name(std::string_view name);
// The name of the extended attribute that marks a file hidden whatever its name.
constexpr const char* COMPAT_FS_HIDDEN_MARK = "user.hidden";
// Sets or clears the hidden mark of `linux_path` (following links): 0, or the Linux errno
// (ENOTSUP where the file system keeps no user attributes). Clearing an absent mark is 0.
int compat_fs_set_hidden_mark(const std::string& linux_path, bool hidden);
// The permission bits (07777) of `linux_mode` with the read-only attribute set (every write bit
// cleared) or cleared: a file that has no write bit gets the owner's back, and group's and
// other's as far as the umask and their read bits allow; one that has some keeps its bits.
unsigned compat_fs_with_read_only(unsigned linux_mode, bool read_only);

struct compat_fs_time {
  int64_t sec = 0;  // Unix seconds
  uint32_t nsec = 0;
};
// FILETIME: 100-ns ticks since 1601-01-01 UTC.
uint64_t compat_fs_filetime(compat_fs_time t);
// The Unix time of a FILETIME (ticks below 1970 give negative seconds).
compat_fs_time compat_fs_time_of_filetime(uint64_t ticks);

// What the layer says about a file, from one statx.
struct compat_fs_facts {
  bool is_dir = false;
  bool is_regular = false;
  bool read_only = false;
  // COMPAT_FS_* bits; HIDDEN only from the "user.hidden" mark, since a hidden name is the
  // caller's to judge (compat_fs_is_hidden_name).
  DWORD attributes = 0;
  int64_t size = 0;      // 0 for a directory, as Windows reports it
  int64_t nlink = 1;
  // Creation is the birth time where the file system keeps one, else the change time.
  compat_fs_time created, accessed, written;
};
// False with the Linux errno when the file cannot be looked at. With follow, a symbolic link
// is described by its target; a dangling one then fails. The hidden mark is read only with
// follow (Linux keeps no user attributes on a link).
bool compat_fs_facts_of(const std::string& linux_path, bool follow, compat_fs_facts& out);
struct compat_fs_listing;
// The same for `name` in the directory of `listing`, looked at relative to its open directory.
bool compat_fs_facts_in(const compat_fs_listing& listing, const std::string& name, bool follow,
                        compat_fs_facts& out);

// The Windows reason why the Linux path `path` could not be looked at, given stat's errno:
// for ENOENT, ERROR_FILE_NOT_FOUND when only the last component is missing and
// ERROR_PATH_NOT_FOUND when a directory before it is missing or is a file; otherwise the
// layer's errno mapping.
DWORD compat_fs_missing_error(const std::string& path, int stat_errno);

// ---- Listings

// True when `name` (one file name, UTF-16) matches `pattern` (the last component of a search
// name) by FindFirstFile's rules, without case ("*.*" matches every name).
bool compat_fs_name_matches(const std::u16string& pattern, const std::u16string& name);

// A directory read once: the names a pattern matches, in the order NTFS lists them (by their
// upper case, as the file system compares names); "." and ".." first but at a root. Names
// Windows cannot hold are skipped. The directory stays open while its names are handed out,
// so that they are looked at relative to it rather than each by its whole path.
struct compat_fs_listing {
  std::string dir;                 // Linux directory, with a trailing '/'
  int dir_fd = -1;                 // the directory, open; -1 once let go
  std::vector<std::string> names;  // UTF-8
  compat_fs_listing() = default;
  compat_fs_listing(const compat_fs_listing&) = delete;
  compat_fs_listing& operator=(const compat_fs_listing&) = delete;
  ~compat_fs_listing() { close_dir(); }
  void close_dir();
};
// Lists the directory of the resolved search name `pattern` (its last component the pattern).
// False with errno: ENOENT for a name that ends in a separator, a root, or a directory that
// does not exist; EACCES for a directory the caller may not read (EACCES or EPERM); EINVAL
// otherwise.
bool compat_fs_list(const compat_path& pattern, compat_fs_listing& out);

// An open search: a listing and the place reached in it. Each name is described when it is
// handed out, so that a file removed meanwhile is passed over rather than reported stale. The
// directory is let go at the end of the listing, so that a search run to its end and never
// closed holds no descriptor.
struct compat_fs_search {
  compat_fs_listing listing;
  size_t next = 0;
  // The next name that still exists and its facts (a dangling link described as itself, and
  // HIDDEN for a hidden name too). False with `error` 0 at the end, or with the Linux errno when
  // a name cannot be looked at for another reason than being gone (EACCES in a folder that may
  // be read but not searched).
  bool next_existing(std::string& name, compat_fs_facts& facts, int& error);
};

// The open searches of one interface (the runtime's, the Windows one), keyed by the handle the
// caller was given; safe across threads.
class compat_fs_search_table {
 public:
  // Handles start after `base` and step by `step`.
  compat_fs_search_table(intptr_t base, intptr_t step) : last_(base), step_(step) {}
  intptr_t insert(std::unique_ptr<compat_fs_search> search);
  // Calls `use` with the search of `handle` under the table's lock; false when there is none.
  template <class Use>
  bool with(intptr_t handle, Use&& use) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = searches_.find(handle);
    if (it == searches_.end()) return false;
    use(*it->second);
    return true;
  }
  bool erase(intptr_t handle);

 private:
  std::mutex lock_;
  std::map<intptr_t, std::unique_ptr<compat_fs_search>> searches_;
  intptr_t last_;
  const intptr_t step_;
};

// ---- Moves

constexpr unsigned COMPAT_FS_MOVE_REPLACE = 1;  // a file (never a folder) may be replaced
constexpr unsigned COMPAT_FS_MOVE_COPY = 2;     // a file may be copied to another file system
// Moves `from` to `to` (Linux paths): 0, or the Linux errno. Without REPLACE an existing target
// is EEXIST (renameat2 RENAME_NOREPLACE, a check first where the file system lacks it); a folder
// is never replaced (EACCES), nor moved into itself (EACCES). Across file systems EXDEV, unless
// COPY lets a file be copied (compat/fs/replace.h: a partial copy never has the target's name,
// and never survives a failure) and its source removed; a source that cannot be removed once the
// target is whole stays, and the move succeeds.
int compat_fs_move(const std::string& from, const std::string& to, unsigned flags);

// ---- Volumes

struct compat_fs_volume {
  std::string label;     // always empty
  std::string fs_name;   // the Windows name of the file system
  DWORD serial = 0;        // the two halves of statvfs's f_fsid combined
  DWORD max_component = 0;  // f_namemax
  bool case_sensitive = true;  // but for the FAT family (vfat, msdos, exfat)
  bool read_only = false;      // mounted read-only
};
// The Windows file-system name of a Linux one: "NTFS" for ext2/3/4, xfs, btrfs, f2fs, zfs,
// tmpfs and ntfs/ntfs3; vfat "FAT32", exfat "exFAT", iso9660 "CDFS", udf "UDF", cifs/smb
// "Samba", nfs "NFS"; anything else the Linux name upper-cased.
std::string compat_fs_windows_fs_name(std::string_view linux_type);
// The facts of the volume whose root is the directory `linux_dir`, on a file system of the
// Linux type `linux_type` ("" when unknown). ERROR_PATH_NOT_FOUND when statvfs fails.
DWORD compat_fs_volume_of(const std::string& linux_dir, std::string_view linux_type, compat_fs_volume& out);
