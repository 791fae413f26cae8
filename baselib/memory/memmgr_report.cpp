// The memory manager's reporting routines. Every report goes to the library's standard output;
// a fatal one ends in a forced fault (a real segmentation fault), after the crash hook.
#include <cstdarg>

#include "baselib/intinc/btkprintf.h"
#include "baselib/memory/memmgr.h"
#include "baselib/threadlibsrc/traps.h"
#include "compat/win32/exceptions.h"

namespace {

[[noreturn]] void force_fault() {
  if (memmgr_state.crash_hook) memmgr_state.crash_hook();
  compat_force_crash();
}

}  // namespace

void memmgr_info(const char* name, const char* format, ...) {
  if (name) btk_printf("%s: ", name);
  va_list args;
  va_start(args, format);
  btk_vprintf(format, args);
  va_end(args);
  btk_printf(" (MEMMGR_INFO)\n");
}

void memmgr_fatal(const char* name, const char* message) {
  btk_printf("%s:  %s\n", name, message);
  force_fault();
}

void memmgr_crash() { force_fault(); }

void memmgr_error() {
  MemManagerState& s = memmgr_state;
  bool saved = s.break_flag;
  s.break_flag = false;
  if (s.memory_error_hook) s.memory_error_hook("Memory error.");
  if (s.break_flag) {
    memmgr_info("memmgr_error_break", "Memory error.");
    force_fault();
  }
  thr_raise_trap(2);
  s.break_flag = saved;
}
