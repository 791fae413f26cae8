// Both routines write with write(2) and allocate nothing: they run on failure paths, out of
// memory among them.
#include "compat/win32/exceptions.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

void write_all(const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDERR_FILENO, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void RaiseException(DWORD code, DWORD flags, DWORD, const ULONG_PTR*) {
  static const char hex[] = "0123456789ABCDEF";
  char line[96] = "Unhandled exception 0x";
  size_t n = strlen(line);
  for (int shift = 28; shift >= 0; shift -= 4) line[n++] = hex[(code >> shift) & 0xF];
  const char* tail = (flags & EXCEPTION_NONCONTINUABLE) ? " (non-continuable)\n" : "\n";
  size_t tail_len = strlen(tail);
  memcpy(line + n, tail, tail_len);
  write_all(line, n + tail_len);
  abort();
}

void compat_force_crash() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGSEGV);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGSEGV);
  _exit(128 + SIGSEGV);  // not reached: the default action of SIGSEGV ends the process
}
