// The debugger services: IsDebuggerPresent and OutputDebugStringA/W. A debugger is present
// when /proc/self/status shows a non-zero TracerPid (gdb, strace, any ptrace tracer); the
// status is read on every call, so attaching or detaching is seen at once.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - OutputDebugString writes the text, unchanged and without adding a line end, to standard
//   error (descriptor 2) when a debugger is present, and does nothing otherwise: a Linux
//   tracer has no debug-output channel, and a developer under gdb sees standard error.
// - The W form writes UTF-8; an unpaired surrogate becomes U+FFFD. A null text writes nothing.
#pragma once

#include "compat/win32/wintypes.h"

BOOL IsDebuggerPresent();
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);
