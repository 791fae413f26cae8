// The last-error value lives per thread, as on Windows; each mapping is one switch.
#include "compat/base/winerror.h"

#include <cerrno>

namespace {
// Each thread starts at ERROR_SUCCESS, and a SetLastError on one thread is never seen by
// GetLastError on another.
thread_local DWORD last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

// Several errnos share one Windows code: EACCES, EPERM, EISDIR, ETXTBSY and EBUSY all give
// ERROR_ACCESS_DENIED, and ENOSPC and EDQUOT both give ERROR_DISK_FULL. So the Linux cause cannot
// be recovered from the result.
DWORD compat_win32_error_from_errno(int e) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EFBIG:
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOEXEC:
    case ELIBBAD: return ERROR_BAD_EXE_FORMAT;
    case E2BIG: return ERROR_BAD_ENVIRONMENT;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// Going back through this table does not always return the errno that went in. For example, EROFS
// gives ERROR_WRITE_PROTECT (19), which no case names, so it falls into the 19..36 range and comes
// back as EACCES.
int compat_runtime_errno_from_windows(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    default:
      // The runtime's table sends the write-protect and sharing range to EACCES and every
      // code it does not list (ERROR_INVALID_NAME, ERROR_DIRECTORY, ...) to EINVAL.
      return code >= 19 && code <= 36 ? EACCES : EINVAL;
  }
}

// For every errno it lists, this agrees with the two-step route through
// compat_win32_error_from_errno and compat_runtime_errno_from_windows. For example, ELOOP gives
// ERROR_PATH_NOT_FOUND and then ENOENT. Any other errno is returned unchanged rather than sent
// through that route.
int compat_runtime_errno_from_linux(int linux_errno) {
  switch (linux_errno) {
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ENOENT;
    case EISDIR:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return EACCES;
    default: return linux_errno;
  }
}
