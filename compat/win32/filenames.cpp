// DeleteFile, RemoveDirectory and the attribute calls (filenames.h): the name is resolved by
// the path model and judged against stat(2) first, so that the Windows error for each case
// comes out and the read-only rule holds for root; then unlink(2), rmdir(2) or chmod(2).
#include "compat/win32/filenames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/paths/path_model.h"
#include "compat/base/winerror.h"

namespace {

// Also used in bool functions such as resolve_file, where FALSE converts to false.
BOOL failed(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Resolves `name` to a Linux file path; on failure sets the last error (`device_error` for a
// \\.\ device name) and answers false.
bool resolve_file(LPCWSTR name, DWORD device_error, std::string& linux_path) {
  // For device names, each caller picks the code: ACCESS_DENIED for delete, remove and move,
  // FILE_NOT_FOUND for the attribute calls, PATH_NOT_FOUND for directory creation.
  compat_path p;
  DWORD code;
  if (!compat_path_resolve_w(name, 0, p, code)) return failed(code);
  if (p.kind != compat_path_kind::FILE) return failed(device_error);
  linux_path = p.linux_path;
  return true;
}

// True for "/" or for a path whose Windows name the file-system layer treats as a root.
bool is_root_path(const std::string& linux_path) {
  DWORD code;
  std::string windows_name;
  return linux_path == "/" ||
         (compat_path_to_windows(linux_path.c_str(), windows_name, code) && compat_fs_is_root_name(windows_name));
}

}  // namespace

BOOL DeleteFileW(LPCWSTR name) {
  std::string path;
  if (!resolve_file(name, ERROR_ACCESS_DENIED, path)) return FALSE;
  struct stat sb;
  // lstat judges a symbolic link itself, not its target. The read-only check is done here because
  // unlink(2) looks at the directory's permissions, not at the file's own mode bits.
  if (compat_fs_sys().lstat(path.c_str(), &sb) != 0) return failed(compat_fs_missing_error(path, errno));
  if (S_ISDIR(sb.st_mode)) return failed(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(sb.st_mode) && compat_fs_is_read_only(sb.st_mode)) return failed(ERROR_ACCESS_DENIED);
  if (compat_fs_sys().unlink(path.c_str()) != 0) return failed(compat_win32_error_from_errno(errno));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR name) {
  std::string path;
  if (!resolve_file(name, ERROR_ACCESS_DENIED, path)) return FALSE;
  // Without a trailing slash, lstat sees the entry itself, and the path compares equal to the
  // current-directory path.
  path = compat_fs_without_trailing_slash(path);
  struct stat sb;
  if (compat_fs_sys().lstat(path.c_str(), &sb) != 0) return failed(compat_fs_missing_error(path, errno));
  if (!S_ISDIR(sb.st_mode)) return failed(ERROR_DIRECTORY);
  if (is_root_path(path)) return failed(ERROR_ACCESS_DENIED);
  // The process's current directory cannot be removed, as Windows reports a directory in use.
  if (path == compat_fs_current_linux_dir()) return failed(ERROR_SHARING_VIOLATION);
  if (compat_fs_is_read_only(sb.st_mode)) return failed(ERROR_ACCESS_DENIED);
  if (compat_fs_sys().rmdir(path.c_str()) != 0)
    return failed(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : compat_win32_error_from_errno(errno));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR name) {
  std::string path;
  if (!resolve_file(name, ERROR_FILE_NOT_FOUND, path)) return INVALID_FILE_ATTRIBUTES;
  compat_fs_facts info;
  // Facts are tried with the flag true, then false; either success is enough.
  if (!compat_fs_facts_of(path, true, info) && !compat_fs_facts_of(path, false, info)) {
    SetLastError(compat_fs_missing_error(path, errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = info.attributes;  // the hidden mark included
  const std::string bare = compat_fs_without_trailing_slash(path);
  // With no slash, npos+1 wraps to 0 and the whole path is the leaf. Example: "/a/b/.x" gives
  // ".x".
  const std::string leaf = bare.substr(bare.find_last_of('/') + 1);
  if (compat_fs_is_hidden_name(leaf)) attributes |= FILE_ATTRIBUTE_HIDDEN;
  SetLastError(ERROR_SUCCESS);
  // No attribute bits at all is reported as FILE_ATTRIBUTE_NORMAL.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  std::string path;
  if (!resolve_file(name, ERROR_FILE_NOT_FOUND, path)) return FALSE;
  struct stat sb;
  if (compat_fs_sys().stat(path.c_str(), &sb) != 0) return failed(compat_fs_missing_error(path, errno));
  // The mark first, so that a file system without user attributes changes nothing.
  const bool hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  compat_fs_facts before;
  // The earlier mark is recorded so that a failed chmod can put it back, leaving neither change
  // applied.
  const bool was_marked = compat_fs_facts_of(path, true, before) && (before.attributes & COMPAT_FS_HIDDEN) != 0;
  if (const int e = compat_fs_set_hidden_mark(path, hidden); e != 0) return failed(compat_win32_error_from_errno(e));
  const mode_t bits = compat_fs_with_read_only(sb.st_mode, (attributes & FILE_ATTRIBUTE_READONLY) != 0);
  // chmod runs only when the permission bits would change. Example: a 0644 file without the
  // read-only request keeps its bits and skips the call.
  if (bits != (sb.st_mode & 07777) && compat_fs_sys().chmod(path.c_str(), bits) != 0) {
    const DWORD code = compat_win32_error_from_errno(errno);
    compat_fs_set_hidden_mark(path, was_marked);
    return failed(code);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  std::string path;
  if (!resolve_file(name, ERROR_PATH_NOT_FOUND, path)) return FALSE;
  path = compat_fs_without_trailing_slash(path);
  struct stat sb;
  if (compat_fs_sys().lstat(path.c_str(), &sb) == 0) return failed(ERROR_ALREADY_EXISTS);
  // Example: "/a/b" gives parent "/a"; "/a" has its slash at 0, and max with 1 keeps "/".
  const std::string parent = path.substr(0, std::max<size_t>(path.find_last_of('/'), 1));
  if (compat_fs_sys().stat(parent.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return failed(ERROR_PATH_NOT_FOUND);
  if (compat_fs_sys().mkdir(path.c_str(), 0777) != 0)
    return failed(errno == EEXIST ? ERROR_ALREADY_EXISTS : compat_win32_error_from_errno(errno));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  std::string from, to;
  if (!resolve_file(existing, ERROR_ACCESS_DENIED, from) || !resolve_file(target, ERROR_ACCESS_DENIED, to))
    return FALSE;
  struct stat sb;
  if (compat_fs_sys().lstat(compat_fs_without_trailing_slash(from).c_str(), &sb) != 0)
    return failed(compat_fs_missing_error(from, errno));
  const std::string bare_to = compat_fs_without_trailing_slash(to);
  struct stat existing_target;
  const bool target_exists = compat_fs_sys().lstat(bare_to.c_str(), &existing_target) == 0;
  // A read-only file or target is refused before the move. A target that is the same inode as the
  // source is exempt, so renaming onto itself still works.
  if (target_exists && (flags & MOVEFILE_REPLACE_EXISTING) != 0 && !S_ISDIR(existing_target.st_mode) &&
      !S_ISLNK(existing_target.st_mode) && compat_fs_is_read_only(existing_target.st_mode) &&
      !(existing_target.st_dev == sb.st_dev && existing_target.st_ino == sb.st_ino))
    return failed(ERROR_ACCESS_DENIED);  // a read-only target is not replaced, for root either
  unsigned move_flags = 0;
  if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) move_flags |= COMPAT_FS_MOVE_REPLACE;
  if ((flags & MOVEFILE_COPY_ALLOWED) != 0) move_flags |= COMPAT_FS_MOVE_COPY;
  const int e = compat_fs_move(from, to, move_flags);
  // The source passed lstat above, so ENOENT here is taken to mean the target's folder is missing.
  if (e == ENOENT) return failed(ERROR_PATH_NOT_FOUND);  // the source was there: the target's folder is not
  if (e == EEXIST || e == ENOTEMPTY) return failed(ERROR_ALREADY_EXISTS);
  if (e != 0) return failed(compat_win32_error_from_errno(e));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

