// The platform's reporting and stopping machinery: the three reports that the file and
// platform layers make with the reporting function's name and a printf-style message
// (dbg_err_crash for serious internal errors, dbg_info_message for information,
// dbg_order_debug for traces) and the debug-id switches that gate them; the serious-error stop
// crash; fatal_error with its optional log file; the program exit app_exit with its
// exit-status mapping; the clean-up of temporary files and directories at exit, and an exit
// reporter; the raising of signals.
//
// Almost all of it is switched off: the report gate, the debug id, the hooks and the lists are
// process-wide values that nothing in this system sets (diag_seams.h reaches them), so in a
// plain run the reports print nothing and return 0, and fatal_error prints nothing. Messages
// are formatted through the format ring (lang_vsprintf) and printed with msg_printf; a message
// copied into a fixed buffer (the 260-byte title, the 1000-byte messages of fatal_error and
// msg_pfa_fprintf) is cut at a character boundary of the process encoding, never overrun.
//
// Concurrency: fatal_error holds a recursive mutex, made on first use under the statics lock
// and only while the process is multithreaded. The other reports and the exit steps use no
// lock; their re-entry flags guard against recursion on one thread, not against other threads.
#pragma once

#include "pfa/bridge/pfa_bridge.h"

// ---- reports -----------------------------------------------------------------------------------

// Serious internal error. 0 when the report gate is closed or a report is already being made;
// otherwise 1 after reporting (and continuing, or crashing when the crash mode says so: with a
// debug id set the first report decides to crash, unless an ask hook is asked and answers 0).
int dbg_err_crash(const char* who, const char* format, ...);
// Information: "who:  message (INFO MESSAGE)". 0 when no debug id is set, else 1.
int dbg_info_message(const char* who, const char* format, ...);
// Trace: "who:  message (ORDER_DEBUG)". 0 when the report gate is closed, else 1 (printing only
// with a debug id set and a reporting function named).
int dbg_order_debug(const char* who, const char* format, ...);

// The current debug id (0: none); 1 when it is 0; 1 when `id` is the current debug id or one of
// the further debug ids; the UI mode.
int dbg_get_debug_id();
int dbg_debug_id_unset();
int dbg_debug_id_on(int id);
int diag_ui_mode();

// Makes dbg_err_crash the reporter of the thread library's MT-safe statics check. Done when
// this unit is linked in; calling it again changes nothing.
void dbg_install_mt_safe_reporter();

// ---- stops and exit ----------------------------------------------------------------------------

// The serious-error stop. With ALLOW_CRASH in the environment (any value, even empty) it says
// so and raises the non-continuable exception (the process ends by SIGABRT); with the
// crash-by-signal switch it raises signal 11 and returns 0; otherwise it prints "Serious
// internal error; cannot continue.", runs the exit callbacks with 4 and leaves through
// app_exit(2). It returns only on the signal path.
int crash();

// Fatal error: with the output switch on, "*** FATAL ERROR in who : ***" and the message go to
// the fatal-error log (when one is named and opens) or to the standard-error pfa; with the
// crash switch on (and no veto), crash follows. A fatal error raised while one is being
// handled returns at once.
void fatal_error(const char* who, const char* format, ...);

// Formats into a 1000-byte buffer and writes it with pfa_printf to `p`, or to the shared
// standard-error pfa when `p` is null. The status pfa_printf returns.
int msg_pfa_fprintf(pfa* p, const char* format, ...);

// Ends the program with `status`. When ZEM_EXPECTED_EXIT_STATUS holds a number, the line
// "Status - expected: E, actual: S" is printed (unless both are 0) and a status equal to it
// becomes 0. An installed exit hook then takes the status instead (and app_exit returns);
// otherwise the exit callbacks run (code 1 for status 0, 3 for 3, 2 for any other) and the
// runtime's exit ends the process.
void app_exit(int status);

// The two exit steps, each run at most once per process: the registered exit callbacks with
// `code` (in registration order), then exit_cleanup; exit_cleanup builds the exit report,
// removes the temporary files and directories and starts the exit reporter.
void exit_run_callbacks(int code);
void exit_cleanup(int code);
// exit_cleanup's code as the exit reporter's: 1 -> 1, 2 -> 5, 3 -> 3, 4 -> 2, any other -> 3.
int exit_report_code(int code);

// Removes the registered temporary files (a read-only one is made normal first) and then the
// temporary directories, last registered first; a directory that is not empty is reported
// through dbg_err_crash. Uses only system calls and that report.
void SysRemoveDirAsyncSafe();

// ---- signals -----------------------------------------------------------------------------------

// Raises a signal of the Microsoft runtime's numbering (2 SIGINT, 4 SIGILL, 8 SIGFPE, 11
// SIGSEGV, 15 SIGTERM, 21 SIGBREAK, 22 SIGABRT), saying so on standard error before and after.
// -1 does nothing and answers 0. Otherwise 1 for status 0 and 4, 0 for the others.
int raise_signal(int signal);
// 4 (operation not supported) for -1; otherwise the runtime's raise: 0 when it succeeded, 3
// when it failed. (1 bad arguments and 2 system error complete the vocabulary.)
int raise_signal_status(int signal);
