// Directory searches: FindFirstFileW, FindNextFileW and FindClose over the file layer's
// listing engine (compat/fs), the one _findfirst uses, so that both list the same names in the
// same order.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - The directory is read once, by FindFirstFileW; each name is described (attributes, the
//   three times, the size) when it is handed out, so a file removed in between is passed over.
// - Order: as NTFS lists names (by their upper case), "." and ".." first except at a drive or
//   share root. Wildcards are FindFirstFile's, without case; "*.*" matches every name. Linux
//   names that Windows cannot hold (reserved or control characters, invalid UTF-8) are never
//   listed.
// - Attributes as GetFileAttributesW gives them (filenames.h), FILE_ATTRIBUTE_NORMAL for none.
//   Times are FILETIMEs (compat/fs: creation is the birth time where the file system keeps one,
//   else the change time). A directory's size is 0. cAlternateFileName is empty (no 8.3 names).
// - Errors: a folder that does not exist (or an unmapped drive) ERROR_PATH_NOT_FOUND; nothing
//   matching, or a name that ends in a separator or is a root, ERROR_FILE_NOT_FOUND; a name
//   longer than MAX_PATH (without \\?\) ERROR_FILENAME_EXCED_RANGE; a \\.\ device name
//   ERROR_FILE_NOT_FOUND. FindNextFileW at the end answers FALSE with ERROR_NO_MORE_FILES, on
//   a handle this module did not give ERROR_INVALID_HANDLE; so does FindClose.
// - Search handles are not kernel handles: only FindClose closes them.
#pragma once

#include "compat/base/wintypes.h"

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[260];
  WCHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAW) == 592);
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW found);
BOOL FindClose(HANDLE search);
