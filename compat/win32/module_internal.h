// The modules of the system that the module table holds from the start. Private to compat.
#pragma once

#include <cstddef>

#include "compat/win32/module.h"

struct compat_system_module {
  const char* name;  // "kernel32.dll"
  const compat_module_export* exports;
  size_t count;
};
// The system's modules, `count` of them.
const compat_system_module* compat_system_modules(size_t& count);
