// The diagnostics' process-wide values, for the module's own units and for tests: nothing in the
// system sets the switches, hooks and lists, so tests set them here to reach the switched-off
// paths. All of them start as a fresh process has them (diag_seam_reset puts them back, but
// keeps the fatal-error mutex, which lives for the process).
#pragma once

#include "baselib/threadlibsrc/threadlib.h"

struct diag_state {
  int report_gate = 0;                 // opens dbg_err_crash and dbg_order_debug
  int debug_id = 0;                    // 0: none
  int* further_debug_ids = nullptr;    // extensible array of int
  int ui_mode = 0;
  int report_reentry = 0;              // set while dbg_err_crash runs
  int crash_mode = -1;                 // -1 undecided, 0 continue, 1 crash
  int ask_mode = -1;                   // -1 undecided, 0 do not ask, 1 ask the ask hook
  int (*ask_hook)(const char* who, const char* message) = nullptr;  // 0: continue
  void (*crash_hook)(const char16_t* text, int code) = nullptr;
  void (*continue_hook)(const char* text, const char* detail) = nullptr;
  int crash_allowed = 0;               // ALLOW_CRASH seen
  int crash_by_signal = 0;
  int fatal_output = 0;                // fatal_error prints
  int fatal_crash = 0;                 // fatal_error crashes afterwards
  int (*fatal_veto_hook)(const char* who) = nullptr;  // 0 prevents the crash
  char fatal_log_name[260] = {};
  int fatal_first_open = 1;            // the log opens with "w" while 1, "a" afterwards
  int fatal_reentry = 0;
  thrMutex* fatal_mutex = nullptr;     // recursive, made on first use
  void (*exit_hook)(int status) = nullptr;
  void (**exit_callbacks)(int code) = nullptr;  // extensible array of functions
  char16_t** temporary_files = nullptr;         // extensible arrays of UTF-16 names
  char16_t** temporary_directories = nullptr;
  int callbacks_done = 0;
  int cleanup_done = 0;
  int exit_report_gate = 0;
  int exit_report_flags[5] = {};
  // The report's digits and locale name; a client that wants them on the reporter's command line
  // points an argument at them.
  char exit_report_status[6] = {};
  char exit_report_locale[260] = {};
  const char* exit_report_args[11] = {};  // the reporter's command line; [0] is its file
  const char* exit_report_program = nullptr;
};

extern diag_state diag_globals;

// Back to the start values (the lists are freed, the fatal-error mutex is kept).
void diag_seam_reset();
