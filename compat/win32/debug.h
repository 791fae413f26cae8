// The debugger services: IsDebuggerPresent and OutputDebugStringA/W. A debugger is present
// when /proc/self/status shows a non-zero TracerPid (gdb, strace, any ptrace tracer); the
// status is read on every call, so attaching or detaching is seen at once. One exception keeps
// a message to one read: inside a compat_debugger_message scope, OutputDebugString trusts the
// answer that IsDebuggerPresent last gave in that scope on the same thread.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - OutputDebugString writes the text, unchanged and without adding a line end, to standard
//   error (descriptor 2) when a debugger is present, and does nothing otherwise: a Linux
//   tracer has no debug-output channel, and a developer under gdb sees standard error.
// - The W form writes UTF-8; an unpaired surrogate becomes U+FFFD. A null text writes nothing.
#pragma once

#include "compat/base/wintypes.h"

BOOL IsDebuggerPresent();
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

// One message for the debugger: a caller that asks IsDebuggerPresent and then, on a yes,
// sends the text with OutputDebugString opens one of these around both, so that the status is
// read once per message rather than twice. Scopes belong to the thread that opens them and
// nest; closing one forgets its answer.
class compat_debugger_message {
 public:
  compat_debugger_message();
  ~compat_debugger_message();
  compat_debugger_message(const compat_debugger_message&) = delete;
  compat_debugger_message& operator=(const compat_debugger_message&) = delete;

 private:
  friend BOOL IsDebuggerPresent();
  friend bool compat_debugger_answer_for_output();
  compat_debugger_message* outer_;
  int answer_ = -1;  // -1: not asked yet in this scope
};
