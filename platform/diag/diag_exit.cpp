// The stops and the exit: crash, app_exit with the expected-status mapping, the two exit steps
// (callbacks, then clean-up with the exit report and the removal of temporary files and
// directories) and the exit reporter. Each exit step runs at most once per process, so a
// second exit path (crash runs the callbacks with 4, then app_exit) goes straight to the
// runtime's exit.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/xar/xar.h"
#include "compat/crt/strtonum.h"
#include "compat/win32/exceptions.h"
#include "compat/win32/filenames.h"
#include "compat/base/winerror.h"
#include "platform/diag/diag.h"
#include "platform/diag/diag_internal.h"
#include "platform/diag/diag_seams.h"
#include "platform/langtext/langfmt.h"
#include "platform/locale/lang_code.h"
#include "platform/locale/locale_setup.h"
#include "platform/messages/msgout.h"
#include "platform/process/childproc.h"

namespace {

constexpr char EXIT_REPORT_IDLE[] = "00003";
constexpr int EXIT_REPORT_ARGS = 11;

// The exit report's ten-and-eleventh arguments go back to empty after every report.
void exit_report_idle(diag_state& s) {
  std::memcpy(s.exit_report_status, EXIT_REPORT_IDLE, sizeof EXIT_REPORT_IDLE);
  s.exit_report_args[9] = "";
  s.exit_report_args[10] = "";
}

// Steps 1 to 5 of the exit report: the status digits, the optional arguments, the locale name.
void exit_report_build(diag_state& s, int report_code) {
  exit_report_idle(s);
  char* digits = s.exit_report_status;
  const bool out_of_memory = memmgr_out_of_memory() != 0;
  if (out_of_memory) digits[4] = '4';
  else if (report_code != 4 && report_code >= 0 && report_code <= 5) digits[4] = static_cast<char>('0' + report_code);
  if (report_code != 0 && report_code != 1) {
    if (s.ui_mode == 1) digits[3] = '1';
    if (s.exit_report_flags[0] != 0) digits[2] = '1';
    if (s.exit_report_flags[1] != 0) s.exit_report_args[10] = "\"trace=\"";
  }
  digits[0] = s.exit_report_flags[2] != 0 ? '1' : '0';
  digits[1] = s.exit_report_flags[3] != 0 ? '1' : '0';
  if (s.exit_report_flags[4] != 0) s.exit_report_args[9] = "\"trail=\"";
  std::memset(s.exit_report_locale, 0, sizeof s.exit_report_locale);
  const char* locale = locale_find_code(lang_get_language());
  if (locale != nullptr) std::strncpy(s.exit_report_locale, locale, sizeof s.exit_report_locale - 1);
}

// Step 6: the reporter in the background (codes 0 and 1) or in place of this process (2, 3, 5).
void exit_report_start(diag_state& s, int report_code) {
  const char* args[EXIT_REPORT_ARGS + 1] = {};
  for (int i = 0; i < EXIT_REPORT_ARGS; ++i) args[i] = s.exit_report_args[i] != nullptr ? s.exit_report_args[i] : "";
  const char* program = s.exit_report_program != nullptr ? s.exit_report_program : "";
  if (report_code == 0 || report_code == 1) {
    if (zem_start_background_process("\"%s\" %s %s %s %s %s %s %s %s %s %s", args[0], args[1], args[2], args[3],
                                     args[4], args[5], args[6], args[7], args[8], args[9], args[10]) == 0)
      msg_printf("ERROR starting background %s\n", program);
  } else if (report_code == 2 || report_code == 3 || report_code == 5) {
    btk_execv(args[0], args);
    msg_printf("ERROR execvp %s, errno is %d\n", program, errno);
  }
  exit_report_idle(s);
}

}  // namespace

int crash() {
  diag_state& s = diag_globals;
  if (s.crash_allowed == 0 && btk_getenv("ALLOW_CRASH") != nullptr) {
    s.crash_allowed = 1;
    msg_printf("Allowing Crash: get_auto_traceback_flag()\n");
  }
  if (s.crash_allowed != 0) {
    msg_printf("Allowing crash: crash()\n");
    RaiseException(EXCEPTION_NONCONTINUABLE_EXCEPTION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  }
  if (s.crash_by_signal != 0) {
    raise_signal(11);
    return 0;
  }
  msg_printf("Serious internal error; cannot continue.\n");
  exit_run_callbacks(4);
  app_exit(2);
  // An exit hook took the status and came back; a serious error still must not continue.
  std::exit(2);
}

void app_exit(int status) {
  const diag_state& s = diag_globals;
  const char* expected_text = btk_getenv("ZEM_EXPECTED_EXIT_STATUS");
  if (expected_text != nullptr && expected_text[0] != '\0') {
    errno = 0;
    const int expected = crt::atoi(expected_text);
    if (errno == 0) {
      if (status != 0 || expected != 0) lang_printf("Status - expected: %d, actual: %d\n", expected, status);
      if (status == expected) status = 0;
    }
  }
  if (s.exit_hook != nullptr) {
    s.exit_hook(status);
    return;
  }
  exit_run_callbacks(status == 0 ? 1 : status == 3 ? 3 : 2);
  std::exit(status);
}

void exit_run_callbacks(int code) {
  diag_state& s = diag_globals;
  if (s.callbacks_done != 0) return;
  s.callbacks_done = 1;
  const int n = xar_count(&s.exit_callbacks);
  for (int i = 0; i < n; ++i) s.exit_callbacks[i](code);
  exit_cleanup(code);
}

int exit_report_code(int code) {
  switch (code) {
    case 1:
      return 1;
    case 2:
      return 5;
    case 4:
      return 2;
    default:  // 3 and anything else
      return 3;
  }
}

void exit_cleanup(int code) {
  diag_state& s = diag_globals;
  if (s.cleanup_done != 0) return;
  s.cleanup_done = 1;
  const int report_code = exit_report_code(code);
  if (s.exit_report_gate != 0) exit_report_build(s, report_code);
  SysRemoveDirAsyncSafe();
  if (s.exit_report_gate != 0) exit_report_start(s, report_code);
}

void SysRemoveDirAsyncSafe() {
  diag_state& s = diag_globals;
  // The count is read again for every entry: a removal may run code that registers more.
  for (int i = 0; i < xar_count(&s.temporary_files); ++i) {
    const char16_t* name = s.temporary_files[i];
    if (name == nullptr || name[0] == u'\0' || DeleteFileW(name)) continue;
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL))
      DeleteFileW(name);
  }
  for (int i = xar_count(&s.temporary_directories) - 1; i >= 0; --i) {
    const char16_t* name = s.temporary_directories[i];
    if (!RemoveDirectoryW(name) && GetLastError() == ERROR_DIR_NOT_EMPTY)
      dbg_err_crash("SysRemoveDirAsyncSafe", "dir %ws is not empty", name);
  }
}

void diag_seam_reset() {
  diag_state& s = diag_globals;
  thrMutex* const mutex = s.fatal_mutex;
  xar_free(&s.further_debug_ids);
  xar_free(&s.exit_callbacks);
  xar_free(&s.temporary_files);
  xar_free(&s.temporary_directories);
  s = diag_state{};
  s.fatal_mutex = mutex;
}
