// Structured exceptions, as far as this system raises them. There is no exception handling on
// the Linux side: RaiseException always finds no handler, so it writes one line naming the code
// to standard error and aborts the process (SIGABRT), as an unhandled exception ends a Windows
// process. The forced crash is a real SIGSEGV, raised on purpose.
#pragma once

#include "compat/base/wintypes.h"

constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1;
constexpr DWORD EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025u;
constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;

[[noreturn]] void RaiseException(DWORD code, DWORD flags, DWORD argument_count, const ULONG_PTR* arguments);

// Ends the process with a genuine segmentation fault (default disposition restored first, so a
// handler installed by someone else cannot swallow it).
[[noreturn]] void compat_force_crash();
