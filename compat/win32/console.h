// The process's console: its standard handles (GetStdHandle) and the console calls
// AllocConsole and FreeConsole.
//
// Choices, where Windows and Linux differ:
// - A Linux process always runs with whatever descriptors 0, 1 and 2 its parent gave it, which
//   is what a Windows console process has: a console it is attached to. So AllocConsole fails
//   with ERROR_ACCESS_DENIED (the process already has a console), as Windows answers a console
//   process, and FreeConsole succeeds without changing anything (there is no console to leave:
//   the descriptors stay the runtime's).
// - GetStdHandle gives, for STD_INPUT_HANDLE, STD_OUTPUT_HANDLE and STD_ERROR_HANDLE, a handle
//   standing on descriptor 0, 1 or 2: the same handle at every call while it is open. ReadFile
//   and WriteFile use it, and it may be given to a child as a standard handle. Closing it closes
//   the handle, not the descriptor, which the runtime's streams keep using. A descriptor that is
//   not open gives null (a process without that standard handle, as on Windows). Any other
//   number gives INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE.
#pragma once

#include "compat/base/wintypes.h"

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

HANDLE GetStdHandle(DWORD std_handle);
BOOL AllocConsole();
BOOL FreeConsole();
