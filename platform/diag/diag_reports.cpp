// The reports (dbg_err_crash, dbg_info_message, dbg_order_debug), the debug-id queries,
// fatal_error and msg_pfa_fprintf. The process-wide values live in diag_globals
// (diag_seams.h); this unit also makes dbg_err_crash the reporter of the thread library's
// MT-safe statics check when it is linked in.
#include <cstdarg>
#include <optional>

#include "baselib/srcrtl/btkrtl.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/xar/xar.h"
#include "pfa/bridge/pfa_bridge.h"
#include "platform/diag/diag.h"
#include "platform/diag/diag_internal.h"
#include "platform/diag/diag_seams.h"
#include "platform/langtext/langconv.h"
#include "platform/messages/msgout.h"

// The one process-wide diagnostics state that every unit of the module reads and writes;
// diag_seam_reset puts it back to these start values.
diag_state diag_globals;

namespace {

// Passed as the second argument of every crash-hook call.
constexpr int CRASH_HOOK_CODE = 69;
// With the negative value below, one of the two debug ids for which decide_ask_mode gives 0 in UI
// mode 1.
constexpr int SILENT_DEBUG_ID = 0x2345;
constexpr int SILENT_DEBUG_ID_NEGATIVE = -151;
constexpr char CRASHING_OUT[] = "dbg_err_crash() -- crashing out in ORDER_DEBUG ONLY.";
constexpr char16_t CRASHING_OUT_WIDE[] = u"dbg_err_crash() -- crashing out in ORDER_DEBUG ONLY.";

void report_mt_safe_misuse(const char* who, const char* format, ...) {
  va_list args;
  va_start(args, format);
  dbg_err_crash_v(who, format, args);
  va_end(args);
}

// Initialising this constant calls the install during this unit's static initialisation, so the
// reporter is set without any explicit call.
const bool mt_safe_reporter_installed = (dbg_install_mt_safe_reporter(), true);

// The ask rule of the first serious-error report: no asking in UI mode 1 when the debug id is
// one of the two silent ones or the dialog is not asked for.
int decide_ask_mode(const diag_state& s) {
  // Example: with UI mode 1, debug id 5 and DBG_ERR_SHOW_DIALOG set, the result is 1; with any
  // other UI mode it is always 1.
  if (s.ui_mode == 1 && (s.debug_id == SILENT_DEBUG_ID || s.debug_id == SILENT_DEBUG_ID_NEGATIVE ||
                         btk_getenv("DBG_ERR_SHOW_DIALOG") == nullptr))
    return 0;
  return 1;
}

}  // namespace

void dbg_install_mt_safe_reporter() {
  thr_set_mt_safe_reporter(report_mt_safe_misuse);
}

int dbg_err_crash_v(const char* who, const char* format, va_list args) {
  diag_state& s = diag_globals;
  // A report that starts while another is running, for example from code that the crash or the
  // output reaches, returns 0 and does nothing.
  if (s.report_gate == 0 || s.report_reentry != 0) return 0;
  s.report_reentry = 1;
  // Both modes are decided at the first report that passes the gate and are then kept; with no
  // debug id the crash mode becomes 0, so the report continues.
  if (s.crash_mode == -1) s.crash_mode = s.debug_id != 0 ? 1 : 0;
  if (s.ask_mode == -1) s.ask_mode = decide_ask_mode(s);

  // The title and message are filled only when a debug id is set and a name is given; otherwise
  // the ask hook gets an empty message.
  char title[260] = "";
  std::optional<diag_message> message;
  if (s.debug_id != 0 && who != nullptr) {
    diag_append_cut(title, sizeof title, who);
    diag_append_cut(title, sizeof title, "  :");
    if (format == nullptr) {
      msg_printf("%s:  \n", who);
    } else {
      // The message is copied out of the format ring before msg_printf formats again and
      // overwrites it.
      message.emplace(format, args);
      msg_printf("%s:  %s\n", who, message->text());
      diag_append_cut(title, sizeof title, message->text());
    }
  }

  bool crash_out = s.crash_mode != 0;
  // The ask hook is consulted only when both the crash mode and the ask mode are 1; a return of 0
  // turns the crash into a continue.
  if (crash_out && s.ask_mode == 1 && s.ask_hook != nullptr)
    crash_out = s.ask_hook(who, message ? message->text() : "") != 0;
  if (crash_out) {
    if (s.crash_hook != nullptr) {
      if (who != nullptr) {
        // The title holds at most 259 bytes, and no character takes more UTF-16 units than bytes.
        char16_t wide[sizeof title] = u"";
        // A failed conversion still calls the hook, with an empty text.
        if (local_to_wide(wide, title) == nullptr) wide[0] = u'\0';
        s.crash_hook(wide, CRASH_HOOK_CODE);
      }
      s.crash_hook(CRASHING_OUT_WIDE, CRASH_HOOK_CODE);
    }
    msg_printf("%s\n", CRASHING_OUT);
    crash();  // returns only when it raised a signal instead
  } else {
    msg_printf("dbg_err_crash() -- continuing from serious error (%s).\n", "ORDER_DEBUG");
    if (s.continue_hook != nullptr)
      s.continue_hook("dummy message", "dbg_err_crash() - continuing from serious error (ORDER_DEBUG).");
  }
  // Reached only when continuing or when crash returned after raising a signal.
  s.report_reentry = 0;
  return 1;
}

int dbg_err_crash(const char* who, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = dbg_err_crash_v(who, format, args);
  va_end(args);
  return result;
}

int dbg_order_debug(const char* who, const char* format, ...) {
  const diag_state& s = diag_globals;
  if (s.report_gate == 0) return 0;
  // Returns 1 whenever the gate is open, even when nothing is printed.
  if (s.debug_id == 0 || who == nullptr) return 1;
  if (format == nullptr) {
    msg_printf("%s:   (ORDER_DEBUG)\n", who);
    return 1;
  }
  va_list args;
  va_start(args, format);
  const diag_message message(format, args);
  va_end(args);
  msg_printf("%s:  %s (ORDER_DEBUG)\n", who, message.text());
  return 1;
}

int dbg_info_message(const char* who, const char* format, ...) {
  // Gated only by the debug id, not by report_gate.
  if (diag_globals.debug_id == 0) return 0;
  if (who != nullptr) msg_printf("%s:  ", who);
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    const diag_message message(format, args);
    va_end(args);
    msg_printf("%s", message.text());
  }
  msg_printf(who != nullptr ? " (INFO MESSAGE)\n" : "\n");
  return 1;
}

int dbg_get_debug_id() { return diag_globals.debug_id; }
int dbg_debug_id_unset() { return diag_globals.debug_id == 0 ? 1 : 0; }
int dbg_debug_id_on(int id) {
  // With no debug id set, an id of 0 matches.
  return id == diag_globals.debug_id || pfa_xar_find_int(id, diag_globals.further_debug_ids) >= 0 ? 1 : 0;
}
int diag_ui_mode() { return diag_globals.ui_mode; }

int msg_pfa_fprintf(pfa* p, const char* format, ...) {
  // A longer text is cut at a character boundary; a null p writes to standard error.
  char buffer[1000];
  va_list args;
  va_start(args, format);
  diag_vformat_cut(buffer, sizeof buffer, format, args);
  va_end(args);
  return pfa_printf(p != nullptr ? p : pfa_stderr(), "%s", buffer);
}

void fatal_error(const char* who, const char* format, ...) {
  diag_state& s = diag_globals;
  if (s.fatal_reentry != 0) return;
  bool crash_wanted;
  {
    // Held through the output only; the crash happens after the guard is released.
    thrLazyMutexGuard hold(&s.fatal_mutex, true);
    s.fatal_reentry = 1;
    // Decided before any output; a veto hook that returns 0 prevents the crash but not the
    // printing.
    crash_wanted = s.fatal_crash != 0 && (s.fatal_veto_hook == nullptr || s.fatal_veto_hook(who) != 0);
    if (s.fatal_output != 0) {
      // With no log name, log stays null and both lines go to standard error.
      pfa* log = s.fatal_log_name[0] != '\0' ? pfa_open_name(s.fatal_log_name, s.fatal_first_open ? "w" : "a", 0)
                                             : nullptr;
      msg_pfa_fprintf(log, "\n*** FATAL ERROR in %s : ***\n\t", who);
      // One byte short of msg_pfa_fprintf's buffer, so that the newline after it always fits.
      char message[999];
      va_list args;
      va_start(args, format);
      diag_vformat_cut(message, sizeof message, format, args);
      va_end(args);
      msg_pfa_fprintf(log, "%s\n", message);
      if (log != nullptr) {
        pfa_dispose(&log);
        // Switched to append only once a log has actually been opened.
        s.fatal_first_open = 0;
      }
    }
    s.fatal_reentry = 0;
  }
  if (crash_wanted) crash();
}
