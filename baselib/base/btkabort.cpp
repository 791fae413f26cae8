// The fatal-error handler. Its output goes to the C library's standard output stream, not the
// library's own stream records, so that it works whatever state those are in. That is where the
// C++ standard output object writes too (it stays synchronised with stdio, writing through at
// once): the same bytes, in the same order, without building the iostream objects at the
// start of every process for a handler that almost never runs.
#include "baselib/base/btkabort.h"

#include <cstdio>
#include <cstdlib>

#include "baselib/base/btkenv.h"
#include "baselib/base/btkstate.h"
#include "baselib/intinc/btkscanf.h"
#include "baselib/strings/btkstring.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "compat/win32/exceptions.h"
#include "compat/win32/sync.h"

namespace {

// Found once, kept for the life of the process; a failed lookup is repeated next time.
btkAbortHook abort_hook = nullptr;

}  // namespace

thrMutex* btk_abort_mutex = nullptr;

btkHookAddress btk_find_hook(const char* hook_name) {
  btkMBString variable;
  variable.InitFormat("BTK_%s:%d", hook_name, static_cast<int>(GetCurrentProcessId()));
  btkMBString value;
  if (!btk_getenv_string(variable, value)) return nullptr;
  void* address = nullptr;
  if (btk_sscanf(value, "%p", &address) != 1) return nullptr;
  return reinterpret_cast<btkHookAddress>(address);
}

void btk_abort(const char* message, const char* source_path, int line) {
  if (btk_abort_mutex) thr_lock(btk_abort_mutex);
  if (abort_hook == nullptr) abort_hook = reinterpret_cast<btkAbortHook>(btk_find_hook("ABORT_HOOK"));
  if (btk_abort_mutex) thr_unlock(btk_abort_mutex);

  if (abort_hook && abort_hook(message, source_path, line) == 0) return;

  if (message) {
    std::fputs(message, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::fflush(stdout);
  }
  if (theCTState.nointeract) {
    std::fputs("Nointeractive mode - aborting.\n", stdout);
    std::fflush(stdout);
    RaiseException(EXCEPTION_NONCONTINUABLE_EXCEPTION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  }
  std::exit(1);
}
