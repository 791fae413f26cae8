// The tracer is read from /proc/self/status with plain system calls, so that the check is
// also safe in a forked child and allocates nothing.
#include "compat/win32/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "compat/base/seam.h"
#include "compat/text/utf16.h"
#include "compat/win32/win32_seams.h"

namespace {

compat_seam<compat_debugger_seam> seam(compat_debugger_seam::REAL);
std::atomic<unsigned long> system_checks{0};
thread_local compat_debugger_message* open_message = nullptr;

// The value of the TracerPid line in `text`, once the whole line is there; null before.
const char* tracer_field(const char* text) {
  const char* at = std::strstr(text, "\nTracerPid:");
  if (at == nullptr || std::strchr(at + 1, '\n') == nullptr) return nullptr;
  at += std::strlen("\nTracerPid:");
  while (*at == ' ' || *at == '\t') ++at;
  return at;
}

bool traced() {
  system_checks.fetch_add(1, std::memory_order_relaxed);
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The line sits near the start, behind the name (at most 64 bytes escaped), the umask, the
  // state and four ids: reading stops once it is complete rather than at the end. A small
  // buffer, so that the kernel's copy does not reach down into stack pages nothing else uses.
  char buf[512];
  size_t used = 0;
  const char* field = nullptr;
  while (field == nullptr) {
    const ssize_t n = read(fd, buf + used, sizeof buf - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    buf[used] = '\0';
    field = tracer_field(buf);
    if (used == sizeof buf - 1) break;
  }
  close(fd);
  return field != nullptr && *field >= '1' && *field <= '9';
}

bool ask_system() {
  switch (seam.get()) {
    case compat_debugger_seam::ABSENT: return false;
    case compat_debugger_seam::PRESENT: return true;
    case compat_debugger_seam::REAL: break;
  }
  return traced();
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

compat_debugger_message::compat_debugger_message() : outer_(open_message) { open_message = this; }
compat_debugger_message::~compat_debugger_message() { open_message = outer_; }

BOOL IsDebuggerPresent() {
  const bool present = ask_system();
  if (open_message) open_message->answer_ = present ? 1 : 0;
  return present ? TRUE : FALSE;
}

// Whether OutputDebugString writes: the answer of the open message's check, else the system's.
bool compat_debugger_answer_for_output() {
  if (open_message && open_message->answer_ >= 0) return open_message->answer_ == 1;
  return ask_system();
}

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr || !compat_debugger_answer_for_output()) return;
  write_all(text, std::strlen(text));
}

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr || !compat_debugger_answer_for_output()) return;
  std::string utf8;
  compat_utf16_to_utf8_lenient(text, compat_utf16_length(text), utf8);
  write_all(utf8.data(), utf8.size());
}

void compat_set_debugger_seam(compat_debugger_seam s) { seam.set(s); }
unsigned long compat_debugger_system_checks() { return system_checks.load(std::memory_order_relaxed); }
