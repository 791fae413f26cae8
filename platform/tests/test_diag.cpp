// The diagnostics: the reports with every switch at its start value and with the switches a
// client would set (through diag_seams.h), the bounded titles and messages, fatal_error with and
// without its log, the exit steps and the exit report, the removal of temporary files and
// directories on a temporary drive, and how a process ends (crash, app_exit, raise_signal) in
// the small program diag_stop, run as a child process. Whatever changes process-wide state runs
// in a forked child with its output captured.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "baselib/tests/child.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/xar/xar.h"
#include "compat/tests/support.h"
#include "compat/text/utf16.h"
#include "pfa/bridge/pfa_bridge.h"
#include "platform/diag/diag.h"
#include "platform/diag/diag_seams.h"
#include "platform/locale/lang_code.h"
#include "platform/locale/locale_setup.h"

namespace {

namespace fs = std::filesystem;

// ---- the programs ------------------------------------------------------------------------------

// Runs `script` with /bin/sh in a child, with $STOP naming the diag_stop program, no core images
// and the environment changed as given (a null value removes the variable).
ChildResult run_script(const std::string& script, const std::vector<std::pair<const char*, const char*>>& env = {}) {
  // The environment changes and the exec below happen only in the forked child, so the test
  // process keeps its own variables for the next case.
  return run_in_child([&] {
    // A null value removes the variable, which is how UNSET cases run with nothing set, whatever
    // the test's own environment holds.
    for (auto& [name, value] : env) value ? setenv(name, value, 1) : unsetenv(name);
    setenv("STOP", PLATFORM_PROGRAM_DIAG_STOP, 1);
    // Core images are turned off so that the crash and signal cases end without writing one; the
    // script then runs in the same shell.
    const std::string full = "ulimit -c 0; " + script;
    // On success execl does not return: the shell takes over the child, and its exit status or
    // killing signal is what ChildResult reports.
    execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char*>(nullptr));
    // Reached only when /bin/sh could not be started; 127 is the status a shell itself gives for a
    // command it cannot run.
    _exit(127);
  });
}

// Passing this as a value makes run_script remove the variable rather than set it to an empty
// string, which the cases below treat differently.
constexpr const char* UNSET = nullptr;

// Both switches are removed, so the crash takes its plain path: status 2 and the one line on
// standard output.
TEST(DiagStop, CrashEndsWithStatusTwo) {
  ChildResult r = run_script("exec \"$STOP\" crash", {{"ALLOW_CRASH", UNSET}, {"ZEM_EXPECTED_EXIT_STATUS", UNSET}});
  EXPECT_TRUE(r.exited_with(2)) << r.describe();
  EXPECT_EQ(r.out, "Serious internal error; cannot continue.\n");

  // The expected-status mapping applies to the crash's exit too.
  r = run_script("exec \"$STOP\" crash", {{"ALLOW_CRASH", UNSET}, {"ZEM_EXPECTED_EXIT_STATUS", "2"}});
  // With the expected status 2 matching the crash's 2, the process ends with 0 and prints the
  // comparison line after the crash line.
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "Serious internal error; cannot continue.\nStatus - expected: 2, actual: 2\n");
}

TEST(DiagStop, AllowedCrashIsKilledBySigabrt) {
  // An empty ALLOW_CRASH gives the same allowed crash as "1", so only the variable being set
  // counts in these two cases.
  for (const char* value : {"1", ""}) {
    ChildResult r = run_script("exec \"$STOP\" crash", {{"ALLOW_CRASH", value}});
    EXPECT_TRUE(r.killed_by(SIGABRT)) << r.describe();
    EXPECT_EQ(r.out, "Allowing Crash: get_auto_traceback_flag()\nAllowing crash: crash()\n") << "[" << value << "]";
    EXPECT_NE(r.err.find("C0000025"), std::string::npos) << r.err;
  }
}

TEST(DiagStop, SeriousErrorWithADebugIdCrashesOut) {
  // The argument 5 reaches dbg_err_crash as the "%d" of diag_stop's report, which also sets the
  // gate and a debug id, so the report prints and crashes out.
  ChildResult r = run_script("exec \"$STOP\" report 5", {{"ALLOW_CRASH", UNSET}, {"ZEM_EXPECTED_EXIT_STATUS", UNSET}});
  EXPECT_TRUE(r.exited_with(2)) << r.describe();
  EXPECT_EQ(r.out,
            "main:  value 5\n"
            "dbg_err_crash() -- crashing out in ORDER_DEBUG ONLY.\n"
            "Serious internal error; cannot continue.\n");
}

TEST(DiagStop, AppExitMapsTheExpectedStatus) {
  const struct {
    int status;
    const char* expected;  // ZEM_EXPECTED_EXIT_STATUS, or UNSET
    int exit_status;
    const char* out;
  } cases[] = {
      {0, UNSET, 0, ""},
      {4, "4", 0, "Status - expected: 4, actual: 4\n"},
      {3, "4", 3, "Status - expected: 4, actual: 3\n"},
      {0, "0", 0, ""},
      {0, "3", 0, "Status - expected: 3, actual: 0\n"},
      {5, "", 5, ""},                        // set but empty: ignored
      {5, "99999999999", 5, ""},             // out of range: errno set, ignored
      {7, "abc", 7, "Status - expected: 0, actual: 7\n"},
      {9, "  9xyz", 0, "Status - expected: 9, actual: 9\n"},
  };
  for (const auto& c : cases) {
    // Each case runs diag_stop in its own shell child, so one case's variable cannot carry into
    // the next.
    ChildResult r = run_script("exec \"$STOP\" exit " + std::to_string(c.status), {{"ZEM_EXPECTED_EXIT_STATUS", c.expected}});
    EXPECT_TRUE(r.exited_with(c.exit_status)) << c.status << " [" << (c.expected ? c.expected : "unset") << "] " << r.describe();
    EXPECT_EQ(r.out, c.out) << c.status;
  }
}

TEST(DiagStop, RaiseSignalAgainstTheShellsNumbering) {
  // The shell reports a child killed by signal N as status 128 + N; kill -l names it.
  const struct {
    int windows;
    const char* name;
  } cases[] = {{2, "INT"}, {4, "ILL"}, {8, "FPE"}, {11, "SEGV"}, {15, "TERM"}, {21, "QUIT"}, {22, "ABRT"}};
  for (const auto& c : cases) {
    const std::string n = std::to_string(c.windows);
    // Without exec the shell outlives the killed program: $? is 128 plus the signal, kill -l turns
    // it into the name, and the script itself ends with 0.
    ChildResult r = run_script("\"$STOP\" raise " + n + "; kill -l $?", {{"ZEM_EXPECTED_EXIT_STATUS", UNSET}});
    EXPECT_TRUE(r.exited_with(0)) << r.describe();
    EXPECT_EQ(r.out, std::string(c.name) + "\n") << c.windows << " " << r.describe();
    // The shell may add its own line about the killed child; raise_signal had no chance to.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "RAISING SIGNAL : Signal number : " + n + "\n") << c.windows;
    // The process dies inside raise_signal, so the "Raised" line that a returning call prints
    // never appears.
    EXPECT_EQ(r.err.find("Raised"), std::string::npos) << c.windows;
  }
}

TEST(DiagStop, RaiseSignalOfAnUnknownNumberSaysSo) {
  // 3 is not in the table above: raise_signal prints its first line and "APPLICATION ERROR", then
  // answers 0 and the program ends normally.
  ChildResult r = run_script("exec \"$STOP\" raise 3");
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "raise_signal answered 0\n");
  EXPECT_EQ(r.err, "RAISING SIGNAL : Signal number : 3\nAPPLICATION ERROR\n");

  // A negative number answers 0 as well, but prints nothing at all on standard error, not even the
  // RAISING line.
  r = run_script("exec \"$STOP\" raise -1");
  EXPECT_EQ(r.out, "raise_signal answered 0\n");
  EXPECT_EQ(r.err, "");
}

// ---- in-process --------------------------------------------------------------------------------

// A new extensible array holding `items`.
template <class T, size_t N>
T* xar_of(T (&items)[N]) {
  auto* array = static_cast<T*>(xar_create(0, sizeof(T), 8));
  // The array goes by address, so `array` holds whatever pointer xar_append leaves after adding
  // all N items.
  xar_append(&array, static_cast<int>(N), items);
  return array;
}

// Runs `body` in a forked child with the diagnostics' values at their start.
ChildResult in_child(const std::function<void()>& body) {
  return run_in_child([&] {
    // The fork copies the parent's diagnostics state; resetting it here gives each body the start
    // values whatever an earlier test left.
    diag_seam_reset();
    body();
  });
}

TEST(DiagReports, SilentWithEverySwitchAtItsStart) {
  ChildResult r = in_child([] {
    // With every switch at its start, the five reports answer 0 and only dbg_debug_id_unset
    // answers 1, which gives the expected "0 0 0 0 1 0".
    std::printf("%d %d %d %d %d %d|", dbg_err_crash("who", "x %d", 1), dbg_order_debug("who", "x"),
                dbg_info_message("who", "x"), dbg_debug_id_on(9998), dbg_debug_id_unset(), diag_ui_mode());
    // Cleared so that fatal_error returns and "after" prints; with fatal_output at its start the
    // error writes nothing to standard error.
    diag_globals.fatal_crash = 0;
    fatal_error("who", "nothing %d", 2);
    std::printf("after");
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "0 0 0 0 1 0|after");
  EXPECT_EQ(r.err, "");
}

TEST(DiagReports, TracesAndInformation) {
  ChildResult r = in_child([] {
    diag_globals.report_gate = 1;
    // The gate is open but no debug id is set: the report answers 1 and prints nothing, as the
    // first "[1]" with no line after it shows.
    std::printf("[%d]", dbg_order_debug("f", "x"));  // no debug id: 1, silent
    // Flushed so the bracketed answer lands in the captured output before the report lines that
    // follow it.
    std::fflush(stdout);
    diag_globals.debug_id = 12;
    dbg_order_debug("f", "n=%d s=%s", 3, "ab");
    // A null format prints the name with an empty message and the suffix, "f:   (ORDER_DEBUG)".
    dbg_order_debug("f", nullptr);
    // A null name makes dbg_order_debug print nothing while still answering 1.
    std::printf("[%d]", dbg_order_debug(nullptr, "x"));
    std::fflush(stdout);
    dbg_info_message("g", "i=%d", 4);
    // Unlike dbg_order_debug, dbg_info_message with a null name prints the bare message without
    // name or suffix.
    dbg_info_message(nullptr, "bare");
    dbg_info_message("h", nullptr);
    diag_globals.report_gate = 0;
    // With the gate closed again the same call answers 0.
    std::printf("[%d]", dbg_order_debug("f", "x"));
  });
  EXPECT_EQ(r.out,
            "[1]f:  n=3 s=ab (ORDER_DEBUG)\n"
            "f:   (ORDER_DEBUG)\n"
            "[1]g:  i=4 (INFO MESSAGE)\n"
            "bare\n"
            "h:   (INFO MESSAGE)\n"
            "[0]");
}

TEST(DiagReports, DebugIdQueries) {
  ChildResult r = in_child([] {
    diag_globals.debug_id = 5;
    int further[] = {9998, 40};
    diag_globals.further_debug_ids = xar_of(further);
    // Traced: 5 is the debug id, 9998 and 40 are in the further list, 41 is in neither, and
    // dbg_get_debug_id gives 5, hence "11105".
    std::printf("%d%d%d%d%d", dbg_debug_id_on(5), dbg_debug_id_on(9998), dbg_debug_id_on(40), dbg_debug_id_on(41),
                dbg_get_debug_id());
  });
  EXPECT_EQ(r.out, "11105");
}

// What the hooks of a serious-error report saw.
std::string seen;

TEST(DiagSeriousError, ContinuesWithoutADebugId) {
  ChildResult r = in_child([] {
    diag_globals.report_gate = 1;
    diag_globals.continue_hook = [](const char* a, const char* b) { seen += std::string(a) + "|" + b + "\n"; };
    // With no debug id the first report continues without printing the who line, only the
    // continuing line.
    int result = dbg_err_crash("who", "bad %d", 1);
    std::printf("[%d]", result);
    std::fflush(stdout);
    // The crash mode was decided by the first report and is kept.
    diag_globals.debug_id = 3;
    // Setting a debug id now prints the who line, yet the report still continues because the first
    // report fixed the crash mode.
    result = dbg_err_crash("who", "bad %d", 2);
    std::printf("[%d]%s", result, seen.c_str());
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out,
            "dbg_err_crash() -- continuing from serious error (ORDER_DEBUG).\n"
            "[1]who:  bad 2\n"
            "dbg_err_crash() -- continuing from serious error (ORDER_DEBUG).\n"
            "[1]dummy message|dbg_err_crash() - continuing from serious error (ORDER_DEBUG).\n"
            "dummy message|dbg_err_crash() - continuing from serious error (ORDER_DEBUG).\n");
}

TEST(DiagSeriousError, TheAskHookMayContinueAndReentryIsRefused) {
  ChildResult r = in_child([] {
    diag_globals.report_gate = 1;
    diag_globals.debug_id = 3;
    diag_globals.ask_hook = [](const char* who, const char* message) {
      // The nested dbg_err_crash, called while the report is asking, answers 0 and prints nothing;
      // the outer report then continues because the hook returned 0.
      seen += std::string(who) + "|" + message + "|" + std::to_string(dbg_err_crash("inner", "x")) + "\n";
      return 0;
    };
    const int result = dbg_err_crash("who", "bad %s", "thing");
    std::printf("[%d]\n%s", result, seen.c_str());
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out,
            "who:  bad thing\n"
            "dbg_err_crash() -- continuing from serious error (ORDER_DEBUG).\n"
            "[1]\nwho|bad thing|0\n");
}

TEST(DiagSeriousError, UiModeOneDoesNotAskForTheSilentIds) {
  const struct {
    int debug_id;
    const char* dialog;  // DBG_ERR_SHOW_DIALOG
    bool asked;
  } cases[] = {{0x2345, "1", false}, {-151, "1", false}, {8, nullptr, false}, {8, "1", true}, {8, "", true}};
  for (const auto& c : cases) {
    ChildResult r = in_child([&] {
      c.dialog ? setenv("DBG_ERR_SHOW_DIALOG", c.dialog, 1) : unsetenv("DBG_ERR_SHOW_DIALOG");
      diag_globals.report_gate = 1;
      diag_globals.debug_id = c.debug_id;
      diag_globals.ui_mode = 1;
      diag_globals.ask_hook = [](const char*, const char*) { return 0; };
      // Together with the handler below, a crash ends the child with 99, told apart from the 0 of
      // a report that asked and continued.
      diag_globals.crash_by_signal = 1;  // a crash shows as SIGSEGV
      std::signal(SIGSEGV, [](int) { _exit(99); });
      dbg_err_crash("who", "m");
    });
    EXPECT_TRUE(r.exited_with(c.asked ? 0 : 99)) << c.debug_id << " " << r.describe();
  }
}

TEST(DiagSeriousError, CrashHookGetsTheTitleInUtf16) {
  ChildResult r = in_child([] {
    diag_globals.report_gate = 1;
    diag_globals.debug_id = 3;
    diag_globals.crash_hook = [](const char16_t* text, int code) {
      std::string narrow;
      // Non-ASCII units become '?', so the one UTF-16 unit of "é" shows as "caf?" in the title.
      for (; *text; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
      std::printf("hook %d [%s]\n", code, narrow.c_str());
    };
    // The hook is called twice, first with the title (name, two blanks, colon, message), then with
    // the crash line, before the child ends with 2.
    dbg_err_crash("who", "caf\xC3\xA9 %d", 7);
  });
  EXPECT_TRUE(r.exited_with(2)) << r.describe();
  EXPECT_EQ(r.out,
            "who:  caf\xC3\xA9 7\n"
            "hook 69 [who  :caf? 7]\n"
            "hook 69 [dbg_err_crash() -- crashing out in ORDER_DEBUG ONLY.]\n"
            "dbg_err_crash() -- crashing out in ORDER_DEBUG ONLY.\n"
            "Serious internal error; cannot continue.\n");
}

// The longest prefix of whole UTF-8 characters of `text` (valid UTF-8) that takes at most
// `limit` bytes.
std::string whole_prefix(const std::string& text, size_t limit) {
  // The limit is clipped to the text's length; compat_utf8_whole_prefix answers a byte count that
  // ends on a character boundary.
  return text.substr(0, compat_utf8_whole_prefix(text.data(), std::min(limit, text.size())));
}

TEST(DiagSeriousError, TheTitleIsCutAtACharacterBoundary) {
  // "€" takes three bytes: 259 is not a multiple of them after the title's head.
  std::string message;
  // 150 euros are 450 bytes, far beyond the title's 259, so the cut must fall inside the message.
  for (int i = 0; i < 150; ++i) message += "\xE2\x82\xAC";
  std::string who(41, 'w');
  ChildResult r = in_child([&] {
    diag_globals.report_gate = 1;
    diag_globals.debug_id = 3;
    diag_globals.crash_hook = [](const char16_t* text, int) {
      // Counted so that only the first call, the title, prints its length; the second call with
      // the crash line prints nothing.
      static int calls = 0;
      if (calls++ == 0) std::printf("<%zu>", std::u16string(text).size());
    };
    diag_globals.crash_by_signal = 1;
    // The crash shows as SIGSEGV here, so the child ends with 0 once the title was seen.
    std::signal(SIGSEGV, [](int) { _exit(0); });
    dbg_err_crash(who.c_str(), "%s", message.c_str());
  });
  // 41 + 3 bytes of head, then whole euros within 259 bytes: 71 of them.
  const std::string title = whole_prefix(who + "  :" + message, 259);
  // After the 44-byte head 215 bytes remain: 71 euros take 213, and the 72nd would need 3 more
  // than the 2 left.
  EXPECT_EQ(title.size(), 44u + 71 * 3);
  EXPECT_NE(r.out.find("<115>"), std::string::npos) << r.out.size();  // 44 + 71 UTF-16 units
}

TEST(DiagSeriousError, MtSafeStaticsMisuseIsReported) {
  ChildResult r = in_child([] {
    diag_globals.report_gate = 1;
    diag_globals.debug_id = 3;
    diag_globals.ask_hook = [](const char*, const char*) { return 0; };
    // The name is registered first, so that the check below finds it in the set and reports.
    thr_mt_safe_static_add("diag_test_static");
    // The report continues through the ask hook; only its first line is compared below.
    AbortIfInMTSafeSet("diag_test_static");
  });
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "AbortIfInMTSafeSet:  The program uses static/global data (diag_test_static) in an unproper way")
      << r.describe();
}

// ---- fatal_error and msg_pfa_fprintf -----------------------------------------------------------

class DiagFiles : public compat_test::temp_drive_test {
 protected:
  // Paths starting with "T:\" in the tests below name files under root_ on this temporary drive.
  DiagFiles() : temp_drive_test("morvik-diag") {}
};

TEST_F(DiagFiles, FatalErrorGoesToStandardErrorOrItsLog) {
  const std::string log = root_ + "/fatal.log";
  // The old content lets the test prove that the log's first open replaces the file rather than
  // appending.
  compat_test::write_file(log, "old\n");
  ChildResult r = in_child([&] {
    diag_globals.fatal_output = 1;
    fatal_error("first", "to stderr %d", 1);
    std::snprintf(diag_globals.fatal_log_name, sizeof diag_globals.fatal_log_name, "T:\\fatal.log");
    fatal_error("second", "n=%d", 2);  // "w": the old content goes
    fatal_error("third", "n=%d", 3);   // "a"
    std::snprintf(diag_globals.fatal_log_name, sizeof diag_globals.fatal_log_name, "T:\\no\\such\\x.log");
    // The log cannot be opened, so this report falls back to standard error, as the expected text
    // shows.
    fatal_error("fourth", "unopenable log");
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.err,
            "\n*** FATAL ERROR in first : ***\n\tto stderr 1\n"
            "\n*** FATAL ERROR in fourth : ***\n\tunopenable log\n");
  // A new log is a UTF-8 file and starts with its byte-order mark.
  EXPECT_EQ(compat_test::read_file(log),
            "\xEF\xBB\xBF"
            "\n*** FATAL ERROR in second : ***\n\tn=2\n"
            "\n*** FATAL ERROR in third : ***\n\tn=3\n");
}

TEST(DiagFatal, NullNamesAndFormatsPrintAsEmpty) {
  ChildResult r = in_child([] {
    diag_globals.fatal_output = 1;
    // A null name prints as "(null)" and a null format as an empty message line; msg_pfa_fprintf
    // with both null adds nothing.
    fatal_error(nullptr, nullptr);
    msg_pfa_fprintf(nullptr, nullptr);
    diag_globals.report_gate = 1;
    diag_globals.debug_id = 1;
    // The lone "\n" on standard output comes from this bare info message; the order trace with a
    // null name prints nothing.
    dbg_info_message(nullptr, nullptr);
    dbg_order_debug(nullptr, nullptr);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.err, "\n*** FATAL ERROR in (null) : ***\n\t\n");
  EXPECT_EQ(r.out, "\n");
}

TEST_F(DiagFiles, FatalErrorCrashesUnlessVetoedAndIsNotReentered) {
  ChildResult r = in_child([] {
    diag_globals.fatal_output = 1;
    diag_globals.fatal_crash = 1;
    diag_globals.fatal_veto_hook = [](const char* who) {
      // Called while fatal_error is already running, this nested call prints nothing, as the
      // expected standard error shows.
      fatal_error("nested", "never printed");
      return std::strcmp(who, "vetoed") == 0 ? 0 : 1;
    };
    // The veto hook answers 0 for "vetoed", so this error returns; "crashing" gets 1 and the
    // process crashes with status 2.
    fatal_error("vetoed", "a");
    fatal_error("crashing", "b");
  });
  EXPECT_TRUE(r.exited_with(2)) << r.describe();
  EXPECT_EQ(r.err, "\n*** FATAL ERROR in vetoed : ***\n\ta\n\n*** FATAL ERROR in crashing : ***\n\tb\n");
  EXPECT_EQ(r.out, "Serious internal error; cannot continue.\n");
}

TEST_F(DiagFiles, LongMessagesAreCutAtACharacterBoundary) {
  std::string message;
  // 500 pairs of 5 bytes make 2500 bytes; within 999 or 998 bytes both cuts keep 199 pairs and one
  // "é", 997 bytes, since the next euro would reach 1000.
  for (int i = 0; i < 500; ++i) message += "\xC3\xA9\xE2\x82\xAC";  // 2 + 3 bytes
  const std::string log = root_ + "/long.log";
  ChildResult r = in_child([&] {
    diag_globals.fatal_output = 1;
    std::snprintf(diag_globals.fatal_log_name, sizeof diag_globals.fatal_log_name, "T:\\long.log");
    fatal_error("w", "%s", message.c_str());
    // With a null stream msg_pfa_fprintf writes to standard error, which is all r.err holds here.
    msg_pfa_fprintf(nullptr, "%s", message.c_str());
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  // msg_pfa_fprintf keeps 999 bytes; the message of fatal_error one fewer, for its newline.
  // Compared as booleans: a failure must not print kilobytes of text.
  EXPECT_TRUE(r.err == whole_prefix(message, 999)) << r.err.size();
  const std::string logged = compat_test::read_file(log);
  EXPECT_TRUE(logged == "\xEF\xBB\xBF\n*** FATAL ERROR in w : ***\n\t" + whole_prefix(message, 998) + "\n")
      << logged.size();
}

// ---- the exit steps ----------------------------------------------------------------------------

TEST(DiagExit, CallbacksRunOnceInOrderThenTheCleanUp) {
  ChildResult r = in_child([] {
    // Captureless lambdas convert to the plain function pointers the callback array holds.
    void (*callbacks[])(int) = {[](int code) { std::printf("a%d ", code); }, [](int code) { std::printf("b%d ", code); }};
    diag_globals.exit_callbacks = xar_of(callbacks);
    exit_run_callbacks(4);
    // The second call runs no callback: both done flags are already 1 after the first, so only "a4
    // b4" is printed.
    exit_run_callbacks(1);
    std::printf("%d %d", diag_globals.callbacks_done, diag_globals.cleanup_done);
  });
  EXPECT_EQ(r.out, "a4 b4 1 1");
}

TEST(DiagExit, AnExitHookTakesTheStatus) {
  ChildResult r = in_child([] {
    // Removed so the expected-status mapping cannot change the 6 the hook receives.
    unsetenv("ZEM_EXPECTED_EXIT_STATUS");
    diag_globals.exit_hook = [](int status) { std::printf("hook %d\n", status); };
    // With an exit hook app_exit returns after calling it; callbacks_done still 0 shows no exit
    // step ran.
    app_exit(6);
    std::printf("back %d\n", diag_globals.callbacks_done);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "hook 6\nback 0\n");
}

TEST(DiagExit, ReportCodes) {
  // Pairs of status and report code: 1, 2, 3 and 4 give 1, 5, 3 and 2; any other status, 0, 5 and
  // -1 included, gives 3.
  const int cases[][2] = {{1, 1}, {2, 5}, {3, 3}, {4, 2}, {0, 3}, {5, 3}, {-1, 3}};
  for (const auto& c : cases) EXPECT_EQ(c[1], exit_report_code(c[0])) << c[0];
}

TEST(DiagExit, TheExitReportReplacesTheProcess) {
  ChildResult r = in_child([] {
    diag_state& s = diag_globals;
    s.exit_report_gate = 1;
    const int flags[] = {1, 1, 1, 0, 1};
    std::memcpy(s.exit_report_flags, flags, sizeof flags);
    // echo prints exactly the arguments exit_cleanup filled in, so its line proves the process was
    // replaced and that the status buffer was written.
    const char* args[] = {"/bin/echo", s.exit_report_status, "a", "b", "c", "d", "e", "f", "g"};
    std::memcpy(s.exit_report_args, args, sizeof args);
    s.exit_report_program = "reporter";
    exit_cleanup(3);  // report code 3: in place of this process
    std::printf("not replaced\n");
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  // Status 0 is echo's; "not replaced" never printed because the exec did not return.
  EXPECT_EQ(r.out, "10103 a b c d e f g \"trail=\" \"trace=\"\n");
}

TEST(DiagExit, TheExitReportSaysWhenItCannotStart) {
  ChildResult r = in_child([] {
    diag_state& s = diag_globals;
    s.exit_report_gate = 1;
    s.exit_report_args[0] = "/no/such/reporter";
    s.exit_report_program = "reporter";
    // The exec of a missing program fails with ENOENT; exit_cleanup prints the error and returns,
    // leaving the status and locale buffers filled.
    exit_cleanup(2);  // report code 5: exec
    std::printf("[%s] [%s]\n", s.exit_report_status, s.exit_report_locale);
    // Cleared because exit_cleanup does its work once per process; without this the second call
    // would do nothing.
    s.cleanup_done = 0;
    exit_cleanup(1);  // report code 1: in the background
  });
  const std::string locale = locale_find_code(lang_get_language());
  EXPECT_EQ(r.out, "ERROR execvp reporter, errno is " + std::to_string(ENOENT) + "\n[00003] [" + locale +
                       "]\nERROR starting background reporter\n");
}

TEST_F(DiagFiles, TemporaryFilesAndDirectoriesAreRemoved) {
  compat_test::write_file(root_ + "/plain.tmp", "x");
  compat_test::write_file(root_ + "/ro.tmp", "x");
  // Read-only, so the removal must still delete a file the owner cannot write.
  chmod((root_ + "/ro.tmp").c_str(), 0444);
  fs::create_directories(root_ + "/outer/inner");
  fs::create_directory(root_ + "/full");
  compat_test::write_file(root_ + "/full/keep", "x");
  ChildResult r = in_child([] {
    diag_state& s = diag_globals;
    // The null and empty entries are skipped and the missing file is passed over without any
    // report.
    char16_t* files[] = {const_cast<char16_t*>(u"T:\\plain.tmp"), nullptr, const_cast<char16_t*>(u""),
                         const_cast<char16_t*>(u"T:\\ro.tmp"), const_cast<char16_t*>(u"T:\\missing.tmp")};
    s.temporary_files = xar_of(files);
    // Removed last first: inner before outer.
    char16_t* dirs[] = {const_cast<char16_t*>(u"T:\\outer"), const_cast<char16_t*>(u"T:\\full"),
                        const_cast<char16_t*>(u"T:\\outer\\inner")};
    s.temporary_directories = xar_of(dirs);
    s.report_gate = 1;
    s.debug_id = 3;
    s.ask_hook = [](const char*, const char*) { return 0; };
    // Only the non-empty "full" is reported, through a serious-error report the ask hook
    // continues; "outer" goes once "inner" is gone.
    SysRemoveDirAsyncSafe();
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_FALSE(fs::exists(root_ + "/plain.tmp"));
  EXPECT_FALSE(fs::exists(root_ + "/ro.tmp"));
  EXPECT_FALSE(fs::exists(root_ + "/outer"));
  EXPECT_TRUE(fs::exists(root_ + "/full/keep"));
  EXPECT_EQ(r.out,
            "SysRemoveDirAsyncSafe:  dir T:\\full is not empty\n"
            "dbg_err_crash() -- continuing from serious error (ORDER_DEBUG).\n");
}

// ---- signals in-process ------------------------------------------------------------------------

TEST(DiagSignals, StatusesAndMessages) {
  ChildResult r = in_child([] {
    // A handler that returns lets raise_signal(15) come back and print its "Raised" line.
    std::signal(SIGTERM, [](int) {});
    // Traced: 15 answers 1 with both lines, -1 answers 0 silently, raise_signal_status(-1) answers
    // 4, and 99 answers 0 with "APPLICATION ERROR".
    const int results[] = {raise_signal(15), raise_signal(-1), raise_signal_status(-1), raise_signal(99)};
    std::printf("%d %d %d %d", results[0], results[1], results[2], results[3]);
  });
  EXPECT_EQ(r.out, "1 0 4 0");
  EXPECT_EQ(r.err,
            "RAISING SIGNAL : Signal number : 15\nRaised Signal number : 15\n"
            "RAISING SIGNAL : Signal number : 99\nAPPLICATION ERROR\n");
}

// ---- the file layer's stand-ins ----------------------------------------------------------------

TEST(DiagFileLayer, IntSearchAndHandles) {
  EXPECT_EQ(-1, pfa_xar_find_int(5, nullptr));
  int three[] = {3, 7, 7};
  int* values = xar_of(three);
  // 7 is at both 1 and 2; the search answers the first index.
  EXPECT_EQ(1, pfa_xar_find_int(7, values));
  EXPECT_EQ(-1, pfa_xar_find_int(5, values));
  xar_free(&values);

  EXPECT_EQ(nullptr, pfa_open_name("/no/such/dir/file", "r", 0));
  EXPECT_EQ(11, pfa_printf(nullptr, "x"));
  pfa* none = nullptr;
  // Disposing a null handle answers 0 without touching anything else.
  EXPECT_EQ(0, pfa_dispose(&none));
  // Two calls give the same non-null handle, so callers can compare it.
  EXPECT_EQ(pfa_stderr(), pfa_stderr());
  EXPECT_NE(nullptr, pfa_stderr());
}

}  // namespace
