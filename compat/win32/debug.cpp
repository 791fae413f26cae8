// The tracer is read from /proc/self/status with plain system calls, so that the check is
// also safe in a forked child and allocates nothing.
#include "compat/win32/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "compat/text/utf16.h"
#include "compat/win32/win32_seams.h"

namespace {

std::atomic<compat_debugger_seam> seam{compat_debugger_seam::REAL};

bool traced() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  size_t used = 0;
  for (;;) {
    const ssize_t n = read(fd, buf + used, sizeof buf - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    if (used == sizeof buf - 1) break;
  }
  close(fd);
  buf[used] = '\0';
  const char* at = std::strstr(buf, "\nTracerPid:");
  if (at == nullptr) return false;
  at += std::strlen("\nTracerPid:");
  while (*at == ' ' || *at == '\t') ++at;
  return *at >= '1' && *at <= '9';
}

void write_all(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

BOOL IsDebuggerPresent() {
  switch (seam.load()) {
    case compat_debugger_seam::ABSENT: return FALSE;
    case compat_debugger_seam::PRESENT: return TRUE;
    case compat_debugger_seam::REAL: break;
  }
  return traced() ? TRUE : FALSE;
}

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr || !IsDebuggerPresent()) return;
  write_all(text, std::strlen(text));
}

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr || !IsDebuggerPresent()) return;
  std::string utf8;
  compat_utf16_to_utf8_lenient(text, compat_utf16_length(text), utf8);
  write_all(utf8.data(), utf8.size());
}

void compat_set_debugger_seam(compat_debugger_seam s) { seam.store(s); }
