// The process's error mode: one value, kept for the process (errormode.h).
#include "compat/win32/errormode.h"

#include <atomic>

namespace {
std::atomic<UINT> error_mode{0};
}

UINT SetErrorMode(UINT mode) { return error_mode.exchange(mode); }
UINT GetErrorMode() { return error_mode.load(); }
