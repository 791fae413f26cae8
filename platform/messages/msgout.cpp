// The general print, the platform test and the computer name (see msgout.h).
#include "platform/messages/msgout.h"
#include "platform/messages/msgout_seams.h"

#include "baselib/intinc/btkprintf.h"
#include "baselib/win32aw/btkwin32.h"
#include "compat/win32/debug.h"
#include "pfa/bridge/pfa_bridge.h"

namespace {

constexpr int MSG_DEBUG_BUFFER_SIZE = 4096;

char msg_debug_buffer[MSG_DEBUG_BUFFER_SIZE];
int msg_redirect_switch = 0;
crt::FILE* msg_redirect_out = nullptr;  // "std.out", for msg_printf
crt::FILE* msg_redirect_err = nullptr;  // "std.err", for msg_fprintf on standard error

int platform_not_nt = -1;
OSVERSIONINFOA platform_version;

// The redirect stream in `*slot`, opened on `name` on first use; null when it cannot be.
crt::FILE* redirect_stream(crt::FILE** slot, const char* name) {
  if (*slot == nullptr) *slot = pfa_rtl_fopen(name, "w");
  return *slot;
}

int print_flushed(crt::FILE* stream, const char* format, va_list args) {
  int count = btk_vfprintf(stream, format, args);
  btk_fflush(stream);
  return count;
}

// One message, one OutputDebugString: a longer text is cut to the buffer, at a character
// boundary, so that the debugger is not shown half a character.
int print_to_debugger(const char* format, va_list args) {
  int count = btk_vsnprintf(msg_debug_buffer, MSG_DEBUG_BUFFER_SIZE, format, args);
  if (count >= MSG_DEBUG_BUFFER_SIZE)
    msg_debug_buffer[btk_text_cut(msg_debug_buffer, MSG_DEBUG_BUFFER_SIZE - 1)] = '\0';
  btk_OutputDebugString(msg_debug_buffer);
  return count;
}

}  // namespace

int msg_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  compat_debugger_message one_check;  // the check below also serves OutputDebugString
  int count;
  if (msg_redirect_switch) {
    crt::FILE* out = redirect_stream(&msg_redirect_out, "std.out");
    count = out != nullptr ? print_flushed(out, format, args) : -1;
  } else if (IsDebuggerPresent()) {
    count = print_to_debugger(format, args);
  } else {
    // The stream is asked for again for the flush: formatting may run code that replaces it.
    count = btk_vfprintf(btk_stdout(), format, args);
    btk_fflush(btk_stdout());
  }
  va_end(args);
  return count;
}

int msg_fprintf(crt::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  compat_debugger_message one_check;
  int count;
  bool to_stderr = stream == btk_stderr();
  if (msg_redirect_switch && to_stderr) {
    crt::FILE* err = redirect_stream(&msg_redirect_err, "std.err");
    count = err != nullptr ? print_flushed(err, format, args) : -1;
  } else if (!msg_redirect_switch && to_stderr && IsDebuggerPresent()) {
    count = print_to_debugger(format, args);
  } else {
    count = print_flushed(stream, format, args);
  }
  va_end(args);
  return count;
}

void msg_set_redirect(int on) { msg_redirect_switch = on; }
int msg_redirect() { return msg_redirect_switch; }

int is_not_nt_platform() {
  if (platform_not_nt != -1) return platform_not_nt;
  static_assert(sizeof(OSVERSIONINFOA) == 148);
  platform_version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  // The result is not looked at: a failed query leaves the platform id 0, which is not NT.
  btk_GetVersionEx(&platform_version);
  platform_not_nt = platform_version.dwPlatformId != VER_PLATFORM_WIN32_NT;
  return platform_not_nt;
}

int sys_get_computer_name(char* buffer, int size) {
  DWORD length = static_cast<DWORD>(size);
  return btk_GetComputerName(buffer, &length);
}

void msgout_forget_platform() {
  platform_not_nt = -1;
  platform_version = OSVERSIONINFOA{};
}
