// What the units of the Win32 file functions (files.cpp, filenames.cpp) share. Not for use
// outside compat/win32.
#pragma once

#include <string>

#include "compat/base/wintypes.h"

// The Windows reason why the Linux path `path` could not be looked at, given stat's errno:
// for ENOENT, ERROR_FILE_NOT_FOUND when only the last component is missing and
// ERROR_PATH_NOT_FOUND when a directory before it is missing or is a file; otherwise the
// layer's errno mapping.
DWORD compat_missing_error(const std::string& path, int stat_errno);
