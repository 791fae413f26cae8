// Stops of the diagnostics as a program of its own, for the tests that look at how a process
// ends: "crash", "exit STATUS", "raise SIGNAL" (prints what raise_signal answered), and
// "report" (a serious-error report with a debug id set, which crashes out).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/diag/diag.h"
#include "platform/diag/diag_seams.h"

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const char* command = argv[1];
  const int value = argc > 2 ? std::atoi(argv[2]) : 0;
  if (std::strcmp(command, "crash") == 0) {
    crash();
    return 65;
  }
  if (std::strcmp(command, "exit") == 0) {
    app_exit(value);
    return 65;
  }
  if (std::strcmp(command, "raise") == 0) {
    // The default actions, whatever a sanitizer installed for the fault signals.
    for (int s : {SIGILL, SIGFPE, SIGSEGV, SIGABRT}) std::signal(s, SIG_DFL);
    const int result = raise_signal(value);
    std::printf("raise_signal answered %d\n", result);
    return 0;
  }
  if (std::strcmp(command, "report") == 0) {
    diag_globals.report_gate = 1;
    diag_globals.debug_id = 7;
    dbg_err_crash("main", "value %d", value);
    return 65;
  }
  return 64;
}
