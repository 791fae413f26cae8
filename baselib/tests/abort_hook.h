// Naming an abort hook for the test's own process, the way the library finds it: the environment
// variable "BTK_ABORT_HOOK:<pid>" holds the hook's address.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "baselib/base/btkabort.h"

inline std::string abort_hook_variable() { return "BTK_ABORT_HOOK:" + std::to_string(getpid()); }

inline void name_abort_hook(btkAbortHook hook) {
  char value[64];
  std::snprintf(value, sizeof value, "%p", reinterpret_cast<void*>(hook));
  setenv(abort_hook_variable().c_str(), value, 1);
}

inline void unname_abort_hook() { unsetenv(abort_hook_variable().c_str()); }
