// Modules: GetModuleHandleA/W and GetProcAddress. Nothing is loaded from disk: the modules a
// program can find are its own, the system's own modules of this layer -- "kernel32.dll",
// "advapi32.dll", "mpr.dll", "netapi32.dll" and "ws2_32.dll", each exporting by name the
// functions of this layer that Windows keeps in it (system_modules.cpp) -- and those that
// tests register with a table of exported functions.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - GetModuleHandle(null) answers the program's own module: a stable, non-null handle for
//   the life of the process. The own module also answers to the executable's Linux file
//   name (the base name of /proc/self/exe) and to that name with ".exe" added.
// - Names compare without case and only by their last component (a directory before it is
//   ignored); a name without an extension gets ".dll", a trailing '.' means "no extension",
//   as on Windows.
// - Any other module is not loaded: null with ERROR_MOD_NOT_FOUND (126). Callers that look
//   up optional entry points then go without them, as on a Windows machine lacking the DLL.
//   A system module may be unregistered (a test of such a machine) and registered again.
// - GetProcAddress: a null module is the program's own; the own module exports nothing; a
//   name that the module does not export, and any ordinal (a "name" below 0x10000), give
//   null with ERROR_PROC_NOT_FOUND (127); a handle that is no module gives
//   ERROR_MOD_NOT_FOUND. Exported names compare with case, as on Windows.
// - A handle stays valid after its module is unregistered (GetProcAddress then answers
//   ERROR_MOD_NOT_FOUND); registering the name again gives the same handle.
#pragma once

#include <cstddef>

#include "compat/base/wintypes.h"

using FARPROC = INT_PTR (*)();

HMODULE GetModuleHandleA(LPCSTR module_name);
HMODULE GetModuleHandleW(LPCWSTR module_name);
FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name);

// One exported function. `proc` is the function converted to FARPROC; the caller converts it
// back to its exact type before calling.
struct compat_module_export {
  const char* name;
  FARPROC proc;
};

// Makes `name` ("netapi32.dll") a loaded module with the given exports (the table is copied).
// False with ERROR_ALREADY_EXISTS when it is registered already, ERROR_INVALID_PARAMETER for a
// null or empty name.
bool compat_module_register(const char* name, const compat_module_export* exports, size_t count);
// Unloads a registered module; false with ERROR_MOD_NOT_FOUND when it is not registered.
bool compat_module_unregister(const char* name);
