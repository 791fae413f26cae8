// What the units of the runtime's file functions (files.cpp, find.cpp, stat.cpp) share: name
// resolution with the runtime's errno, the Linux-to-runtime errno mapping, and the read-only
// and hidden rules. The Windows file functions (compat/win32/files.cpp, filenames.cpp) use the
// same rules; nothing outside compat includes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compat/paths/path_model.h"

namespace crt::files_impl {

// The errno the Microsoft runtime derives from a Windows error code (its _dosmaperr table,
// for the codes the path model gives).
int errno_from_windows(DWORD code);
// The errno a Windows program would see for a Linux error of the same cause.
int errno_from_linux(int linux_errno);

// Resolves a runtime name into a Linux path. False with errno set: EINVAL for a null name,
// the mapped path-model error, ENOENT for a device name. With `allow_null_device`, \\.\NUL
// resolves to "/dev/null".
bool resolve(const char* name, unsigned flags, compat_path& out, bool allow_null_device = false);
bool resolve(const char16_t* name, unsigned flags, compat_path& out,
             bool allow_null_device = false);

// A Linux path without its trailing separators ("/" stays "/").
std::string without_trailing_slash(std::string path);

// The Linux path of the current directory of the current drive (or share), without a trailing
// separator, which Windows keeps open and so will not remove; empty when it does not resolve.
std::string current_linux_dir();

// The read-only attribute: a file with no write bits.
bool is_read_only(unsigned linux_mode);
// The hidden attribute: a name (a last component) that starts with '.', but for "." and "..".
bool is_hidden_name(std::string_view name);
// The permission bits (07777) of `linux_mode` with the read-only attribute set (every write bit
// cleared) or cleared: a file that has no write bit gets the owner's back, and group's and
// other's as far as the umask and their read bits allow; one that has some keeps its bits.
unsigned with_read_only(unsigned linux_mode, bool read_only);

// Sets errno and returns -1; the common failure tail.
int fail(int error);

// True when a Windows name (as the path model writes it, "\\?\" prefix or not) is a drive
// root ("D:\") or a share root ("\\host\share").
bool is_root_name(const std::string& windows_name);

// What the runtime's records say about a file, from one statx.
struct file_info {
  bool is_dir = false;
  bool is_regular = false;
  bool read_only = false;
  unsigned attrib = 0;  // _A_* bits, but for _A_HIDDEN, which depends on the name
  int64_t size = 0;     // 0 for a directory, as Windows reports it
  int64_t nlink = 1;
  int64_t time_create = 0, time_access = 0, time_write = 0;
};
// false with the Linux errno when the file cannot be looked at. With follow, a symbolic link
// is described by its target; a dangling one then fails.
bool query_file(const std::string& linux_path, bool follow, file_info& out);

}  // namespace crt::files_impl
