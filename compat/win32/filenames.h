// Operations on a file or directory by name: DeleteFile, RemoveDirectory, CreateDirectory,
// MoveFileEx, GetFileAttributes and SetFileAttributes, over the path model (compat/paths/path_model.h).
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - Attributes are derived by the file layer (compat/fs), as the runtime's searches derive them:
//   FILE_ATTRIBUTE_DIRECTORY for a directory, ARCHIVE for a regular file, READONLY for no write
//   bits, HIDDEN for a name that starts with '.', SYSTEM for a fifo, socket or device; a file
//   with none of them is FILE_ATTRIBUTE_NORMAL. Symbolic links are followed; a dangling one is
//   described as the link itself.
// - SetFileAttributes changes the read-only attribute (the write bits, as _chmod does) and the
//   hidden mark; the other attributes have no Linux form and are accepted and ignored.
// - The read-only rule is honoured for root too: DeleteFile of a read-only file and
//   RemoveDirectory of a read-only directory give ERROR_ACCESS_DENIED.
// - DeleteFile of a directory gives ERROR_ACCESS_DENIED; RemoveDirectory of a file (or of a
//   link) gives ERROR_DIRECTORY, of a non-empty directory ERROR_DIR_NOT_EMPTY, of a drive or
//   share root ERROR_ACCESS_DENIED, of the current directory of the current drive
//   ERROR_SHARING_VIOLATION (Windows holds that directory open).
// - Missing names: ERROR_FILE_NOT_FOUND when only the last component is missing,
//   ERROR_PATH_NOT_FOUND when a directory before it is missing. A \\.\ device name is
//   ERROR_ACCESS_DENIED for the removals and ERROR_FILE_NOT_FOUND for the attribute calls.
// - CreateDirectoryW: ERROR_ALREADY_EXISTS when the name exists (as anything),
//   ERROR_PATH_NOT_FOUND when its parent does not (or is a file). Security attributes are
//   ignored; the new folder gets 0777 under the umask.
// - MoveFileExW moves files and folders through the file layer's move engine: without
//   MOVEFILE_REPLACE_EXISTING an existing target is never replaced (ERROR_ALREADY_EXISTS,
//   atomically); with it, a file is replaced, but a folder never (ERROR_ACCESS_DENIED) nor a
//   read-only file (ERROR_ACCESS_DENIED, for root too). Across file systems
//   ERROR_NOT_SAME_DEVICE, unless MOVEFILE_COPY_ALLOWED lets a file be copied (the target
//   never survives a failed copy). Moving a read-only file is allowed, as on Windows; a
//   folder into itself is ERROR_ACCESS_DENIED. Other flags are accepted and have no effect.
// - The hidden attribute is a name that starts with '.' or the mark "user.hidden" (an
//   extended attribute): SetFileAttributesW sets and clears the mark (a dot name stays
//   hidden), and a file system without user attributes answers ERROR_NOT_SUPPORTED when the
//   mark would change. On any failure nothing is changed.
// Failures answer FALSE (INVALID_FILE_ATTRIBUTES) with the code in GetLastError.
#pragma once

#include "compat/win32/files.h"
#include "compat/base/wintypes.h"

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

BOOL DeleteFileW(LPCWSTR name);
BOOL RemoveDirectoryW(LPCWSTR name);
DWORD GetFileAttributesW(LPCWSTR name);
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
