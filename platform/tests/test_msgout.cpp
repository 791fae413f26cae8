// The general print and the platform test: where msg_printf and msg_fprintf send their text
// with and without a debugger (compat's debugger seam; OutputDebugString writes to standard
// error), the debugger buffer's cut, the flush, the redirect files in a temporary current
// directory, the cached platform test over compat's version seam, and the computer name over
// compat's host-name seam. Everything that changes process state for good runs in a forked
// child with its standard output and error captured.
#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "baselib/tests/child.h"
#include "baselib/win32aw/btkwin32.h"
#include "compat/paths/path_model.h"
#include "compat/win32/debug.h"
#include "compat/win32/sysinfo.h"
#include "compat/win32/volumes.h"
#include "platform/messages/msgout.h"
#include "platform/messages/msgout_seams.h"
#include "compat/win32/win32_seams.h"

namespace {

using Seam = compat_debugger_seam;

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, so a
// redirect file that was never created compares equal to "".
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- msg_printf -------------------------------------------------------------------------------

struct PrintCase {
  // The seam value the child installs before it prints. It decides whether the library believes a
  // debugger is attached.
  Seam debugger;
  const char* expected_out;
  const char* expected_err;
};

// The expected exit code 9 is the byte count of "id 42-ab\n": 8 visible characters plus the
// newline. Both routes must report that count.
TEST(MsgPrintf, GoesToStandardOutputOrToTheDebugger) {
  const PrintCase cases[] = {
      {Seam::ABSENT, "id 42-ab\n", ""},
      {Seam::PRESENT, "", "id 42-ab\n"},
  };
  for (const PrintCase& c : cases) {
    ChildResult r = run_in_child([&] {
      compat_set_debugger_seam(c.debugger);
      int count = msg_printf("id %d-%s\n", 42, "ab");
      // The count crosses back as the exit code.
      _exit(count);
    });
    EXPECT_TRUE(r.exited_with(9)) << r.describe();
    EXPECT_EQ(r.out, c.expected_out);
    EXPECT_EQ(r.err, c.expected_err);
  }
}

// The real thing once: a child traced by this process prints with msg_printf; the text must
// reach standard error (the debugger's output here) and not standard output.
TEST(MsgPrintf, UnderARealTracerGoesToTheDebugger) {
  // REAL makes IsDebuggerPresent report this process's actual trace status. The child below must
  // be traced by this process, so a test process already under a tracer is skipped.
  compat_set_debugger_seam(compat_debugger_seam::REAL);
  if (IsDebuggerPresent()) GTEST_SKIP() << "this process is traced already";
  int out_pipe[2], err_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  ASSERT_EQ(pipe(err_pipe), 0);
  // The child inherits the stdio buffer. Without this flush, the child's own flush of standard
  // output could push the parent's pending text into the captured pipe.
  fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    // PTRACE_TRACEME makes this test process the child's tracer. A failure exits with 77, which
    // the parent turns into a skip.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(77);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The counter of real status reads is sampled around exactly one msg_printf. A difference of 1
    // exits 0, anything else exits 2.
    const unsigned long checks = compat_debugger_system_checks();
    msg_printf("traced %d", 7);
    _exit(compat_debugger_system_checks() - checks == 1 ? 0 : 2);  // one read of the status
  }
  // The parent drops its write ends, so the reads below end at EOF once the child is gone.
  close(out_pipe[1]);
  close(err_pipe[1]);
  int status = 0;
  // A traced child stops at each signal. Every stop is resumed with PTRACE_CONT, passing the stop
  // signal on, until waitpid reports an exit or a kill instead of a stop.
  for (;;) {
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFSTOPPED(status)) break;
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(WSTOPSIG(status))));
  }
  // Reads until EOF or a read error, then closes the descriptor. Both pipes are drained only after
  // the child has ended.
  auto drain = [](int fd) {
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
  };
  const std::string out = drain(out_pipe[0]);
  const std::string err = drain(err_pipe[0]);
  // The exit status must be checked as a normal exit before its code is read for 77 or 2.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "ptrace is not allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the status was read more than once for one message";
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "traced 7");
}

// Each call is its own debugger message, and they arrive in call order: "one " then "two\n" gives
// "one two\n".
TEST(MsgPrintf, SeveralCallsAreSeveralDebuggerMessages) {
  ChildResult r = run_in_child([] {
    compat_set_debugger_seam(Seam::PRESENT);
    msg_printf("one ");
    msg_printf("%s\n", "two");
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "one two\n");
}

// length is the formatted text size; sent is how many bytes must reach the debugger. For example,
// 4096 bytes keep the first 4095, so the final 'y' is lost. At 4095 the 'y' survives.
TEST(MsgPrintf, DebuggerTextIsCutTo4095Characters) {
  struct Case {
    int length;
    int sent;
  };
  const Case cases[] = {{4094, 4094}, {4095, 4095}, {4096, 4095}, {10000, 4095}};
  for (const Case& c : cases) {
    // Marking the last byte shows whether the cut removed exactly the tail.
    std::string text(static_cast<size_t>(c.length), 'x');
    text.back() = 'y';
    ChildResult r = run_in_child([&] {
      compat_set_debugger_seam(Seam::PRESENT);
      int count = msg_printf("%s", text.c_str());
      // The returned count is the full formatted length, not what was sent: 10000 bytes return
      // 10000 while only 4095 arrive.
      _exit(count == c.length ? 0 : 1);
    });
    EXPECT_TRUE(r.exited_with(0)) << "length " << c.length << ": count differs";
    EXPECT_EQ(r.err, text.substr(0, static_cast<size_t>(c.sent))) << "length " << c.length;
    EXPECT_EQ(r.out, "");
  }
}

// The cut never splits a character, and text that is not valid UTF-8 still reaches the
// debugger, each broken part shown as U+FFFD.
TEST(MsgPrintf, DebuggerTextIsCutAtACharacterAndShownWhole) {
  const std::string x4094(4094, 'x');
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string shown;
  };
  // Each cut case totals 4096 bytes with a multi-byte character across the 4095 limit, so the
  // whole character is dropped. 4094 + 2 keeps 4094, 4093 + 3 keeps 4093, 4092 + 4 keeps 4092.
  // 4091 + 4 is exactly 4095 and fits. In the last case, the stray \xFF and the \xC3 followed by
  // '(' each become the three bytes of U+FFFD.
  const Case cases[] = {
      {x4094 + "\xC3\xA9" "tail", x4094},               // the cut falls inside "é"
      {std::string(4093, 'x') + "\xE2\x82\xAC!", std::string(4093, 'x')},  // inside "€"
      {std::string(4092, 'x') + "\xF0\x9F\x98\x80", std::string(4092, 'x')},  // inside U+1F600
      {std::string(4091, 'x') + "\xF0\x9F\x98\x80", std::string(4091, 'x') + "\xF0\x9F\x98\x80"},  // fits
      {"a\xFF" "b\xC3(", "a" + replacement + "b" + replacement + "("},
  };
  for (const Case& c : cases) {
    ChildResult r = run_in_child([&] {
      compat_set_debugger_seam(Seam::PRESENT);
      // The count is compared with the input size, not with the shorter or replaced text the
      // debugger receives.
      _exit(msg_printf("%s", c.text.c_str()) == static_cast<int>(c.text.size()) ? 0 : 1);
    });
    EXPECT_TRUE(r.exited_with(0)) << "length " << c.text.size() << ": count differs";
    // Compared whole; only the ends are printed.
    EXPECT_TRUE(r.err == c.shown) << "length " << c.text.size() << ": " << r.err.size() << " bytes shown, ending "
                                  << testing::PrintToString(r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 6)));
    EXPECT_EQ(r.out, "");
  }
}

TEST(MsgPrintf, TextIsOnStandardOutputBeforeTheProcessEnds) {
  // _exit skips every buffer of the process: only what msg_printf flushed itself is seen.
  ChildResult r = run_in_child([] {
    compat_set_debugger_seam(Seam::ABSENT);
    msg_printf("first ");
    msg_printf("second %d", 2);
    _exit(0);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  // Both pieces are present even though _exit ran straight after the second call.
  EXPECT_EQ(r.out, "first second 2");
}

// ---- msg_fprintf ------------------------------------------------------------------------------

struct FprintCase {
  // Chooses between btk_stderr and btk_stdout as the target stream.
  bool on_stderr;
  Seam debugger;
  const char* expected_out;
  const char* expected_err;
};

TEST(MsgFprintf, OnlyStandardErrorIsDiverted) {
  // Without a debugger each stream keeps its text; with one, standard output still does, and
  // standard error's text reaches the debugger (which writes to standard error here).
  const FprintCase cases[] = {
      {false, Seam::ABSENT, "n=7", ""},
      {false, Seam::PRESENT, "n=7", ""},
      {true, Seam::ABSENT, "", "n=7"},
      {true, Seam::PRESENT, "", "n=7"},
  };
  for (const FprintCase& c : cases) {
    ChildResult r = run_in_child([&] {
      compat_set_debugger_seam(c.debugger);
      int count = msg_fprintf(c.on_stderr ? btk_stderr() : btk_stdout(), "n=%d", 7);
      _exit(count);  // no flush of our own: the text must already be out
    });
    // 3 is the length of "n=7". It is returned whichever route the text took.
    EXPECT_TRUE(r.exited_with(3)) << r.describe();
    EXPECT_EQ(r.out, c.expected_out);
    EXPECT_EQ(r.err, c.expected_err);
  }
}

// msg_fprintf to standard error under a debugger shares the 4095-byte cut: 5000 bytes are counted
// but 4095 arrive.
TEST(MsgFprintf, DebuggerTextIsCutTo4095Characters) {
  std::string text(5000, 'e');
  ChildResult r = run_in_child([&] {
    compat_set_debugger_seam(Seam::PRESENT);
    _exit(msg_fprintf(btk_stderr(), "%s", text.c_str()) == 5000 ? 0 : 1);
  });
  EXPECT_TRUE(r.exited_with(0)) << "count differs";
  EXPECT_EQ(r.err, std::string(4095, 'e'));
}

TEST(MsgFprintf, AnotherStreamIsWrittenAndFlushed) {
  // mkstemp fills in the XXXXXX and creates the file. It is closed at once so the child can reopen
  // it by name.
  char name[] = "/tmp/morvik-msg-file-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  ChildResult r = run_in_child([&] {
    compat_set_debugger_seam(Seam::PRESENT);
    // A debugger is present, yet this stream still gets the text, since only standard error is
    // diverted.
    crt::FILE* file = fopen(name, "w");
    // In the library's dialect: "%ld" is 32 bits, "%S" UTF-16.
    int count = msg_fprintf(file, "%s:%03d%ld%S", "file", 5, int32_t{-7}, u"\u00e9");
    _exit(count);  // the stream is neither closed nor flushed by the test
  });
  // 12 bytes: "file:" (5), "005" (3), "-7" (2) and the two UTF-8 bytes of the one UTF-16 unit for
  // é. The count is in output bytes.
  EXPECT_TRUE(r.exited_with(12)) << r.describe();
  // The text is in the file despite _exit, so msg_fprintf flushed it itself.
  EXPECT_EQ(slurp(name), "file:005-7\xC3\xA9");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  unlink(name);
}

// ---- The redirect switch ----------------------------------------------------------------------

// A temporary folder made the path model's current directory inside the child.
class MsgRedirect : public ::testing::Test {
 protected:
  // mkdtemp creates a fresh directory on the host; its name is kept for the children and TearDown.
  void SetUp() override {
    char name[] = "/tmp/morvik-msg-redirect-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  // Removes the directory recursively, including any std.out and std.err the children left.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Runs inside the child. Exit code 90 marks a directory the path model refused.
  void enter_dir() const {
    DWORD error = 0;
    if (!compat_path_set_current(dir_.c_str(), error)) _exit(90);
  }
  // A file the child never created reads as empty.
  std::string file(const char* leaf) const { return slurp(dir_ + "/" + leaf); }

  std::string dir_;
};

// While redirected, msg_printf writes std.out and msg_fprintf to standard error writes std.err in
// the current directory. msg_fprintf to btk_stdout still reaches the console. Each count is the
// text length, e.g. "out 1;" is 6.
TEST_F(MsgRedirect, ConsoleTextGoesToStdOutAndStdErr) {
  // The debugger does not matter while redirected.
  for (Seam debugger : {Seam::ABSENT, Seam::PRESENT}) {
    ChildResult r = run_in_child([&] {
      compat_set_debugger_seam(debugger);
      enter_dir();
      msg_set_redirect(1);
      if (msg_printf("out %d;", 1) != 6) _exit(1);
      if (msg_fprintf(btk_stderr(), "err %d;", 2) != 6) _exit(2);
      if (msg_fprintf(btk_stdout(), "console;") != 8) _exit(3);
      if (msg_printf("out %d;", 3) != 6) _exit(4);
      if (msg_fprintf(btk_stderr(), "err %d;", 4) != 6) _exit(5);
      _exit(0);  // what the files hold was flushed by each call
    });
    EXPECT_TRUE(r.exited_with(0)) << r.describe();
    EXPECT_EQ(file("std.out"), "out 1;out 3;");
    EXPECT_EQ(file("std.err"), "err 2;err 4;");
    EXPECT_EQ(r.out, "console;");
    EXPECT_EQ(r.err, "");
    // Deleting both files lets the second pass be judged only on what it wrote.
    unlink((dir_ + "/std.out").c_str());
    unlink((dir_ + "/std.err").c_str());
  }
}

// The old content is longer than "new", so any leftover bytes would show that the file was
// overwritten in place rather than truncated.
TEST_F(MsgRedirect, FilesAreTruncatedOnFirstUse) {
  std::ofstream(dir_ + "/std.out") << "old text that is longer";
  ChildResult r = run_in_child([&] {
    enter_dir();
    msg_set_redirect(1);
    msg_printf("new");
    _exit(0);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(file("std.out"), "new");
}

// rmdir succeeds only because nothing has been created in the directory yet. The same path is made
// again afterwards.
TEST_F(MsgRedirect, OpenFailureGivesMinusOneAndIsRetried) {
  ChildResult r = run_in_child([&] {
    enter_dir();
    msg_set_redirect(1);
    // The current directory vanishes: the files cannot be created there.
    if (rmdir(dir_.c_str()) != 0) _exit(91);
    // A failed open returns -1 and drops the text instead of falling back to the console, as the
    // empty out and err below confirm.
    if (msg_printf("lost") != -1) _exit(1);
    if (msg_fprintf(btk_stderr(), "lost") != -1) _exit(2);
    if (mkdir(dir_.c_str(), 0700) != 0) _exit(92);
    // The open is attempted again on the next call, so a past failure is not remembered.
    if (msg_printf("kept") != 4) _exit(3);
    if (msg_fprintf(btk_stderr(), "kept too") != 8) _exit(4);
    _exit(0);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(file("std.out"), "kept");
  EXPECT_EQ(file("std.err"), "kept too");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(MsgRedirect, SwitchedOffAgainTheConsoleIsUsed) {
  ChildResult r = run_in_child([&] {
    compat_set_debugger_seam(Seam::ABSENT);
    enter_dir();
    msg_set_redirect(1);
    // msg_redirect reads back the value just set.
    if (msg_redirect() != 1) _exit(1);
    msg_printf("file;");
    msg_set_redirect(0);
    msg_printf("console;");
    msg_fprintf(btk_stderr(), "error;");
    _exit(0);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(file("std.out"), "file;");
  EXPECT_EQ(r.out, "console;");
  EXPECT_EQ(r.err, "error;");
}

// Every test that sets the switch does so in a child, so this process still holds the starting
// value.
TEST(MsgRedirectSwitch, IsOffAtStart) { EXPECT_EQ(msg_redirect(), 0); }

// ---- is_not_nt_platform -----------------------------------------------------------------------

struct PlatformCase {
  // what labels failures, seam feeds compat's version query, and not_nt is the expected answer,
  // used as the child's exit code.
  const char* what;
  compat_version_seam seam;
  int not_nt;
};

// Only NT's platform id answers 0. Ids 1 and 0 answer 1, and so does the failing query even though
// it carries NT's numbers.
TEST(IsNotNtPlatform, TellsWindowsNtFromTheRest) {
  const PlatformCase cases[] = {
      {"NT 5.1", {5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 2", true, false}, 0},
      {"NT 4.0", {4, 0, 1381, VER_PLATFORM_WIN32_NT, nullptr, false, false}, 0},
      {"NT 3.51", {3, 51, 1057, VER_PLATFORM_WIN32_NT, nullptr, false, false}, 0},
      {"Windows 95", {4, 0, 950, 1, nullptr, false, false}, 1},
      {"Win32s", {3, 10, 0, 0, nullptr, false, false}, 1},
      {"failing query", {5, 1, 2600, VER_PLATFORM_WIN32_NT, nullptr, true, true}, 1},
  };
  for (const PlatformCase& c : cases) {
    ChildResult r = run_in_child([&] {
      // Clears any cached answer, so the seam installed next is the one actually queried.
      msgout_forget_platform();
      compat_set_version_seam(&c.seam);
      _exit(is_not_nt_platform());
    });
    EXPECT_TRUE(r.exited_with(c.not_nt)) << c.what << ": " << r.describe();
  }
}

// After the first answer, a different seam no longer changes it. Exit code 9 means the two calls
// disagreed.
TEST(IsNotNtPlatform, QueriesOnce) {
  const compat_version_seam nt = {5, 1, 2600, VER_PLATFORM_WIN32_NT, nullptr, true, false};
  const compat_version_seam win95 = {4, 0, 950, 1, nullptr, false, false};
  struct Case {
    const compat_version_seam* first;
    const compat_version_seam* then;
    int answer;
  };
  const Case cases[] = {{&nt, &win95, 0}, {&win95, &nt, 1}};
  for (const Case& c : cases) {
    ChildResult r = run_in_child([&] {
      msgout_forget_platform();
      compat_set_version_seam(c.first);
      int first = is_not_nt_platform();
      compat_set_version_seam(c.then);
      int second = is_not_nt_platform();
      _exit(first == second ? first : 9);
    });
    EXPECT_TRUE(r.exited_with(c.answer)) << r.describe();
  }
}

// No seam is installed in the child, so the host's own answer is checked.
TEST(IsNotNtPlatform, TheMachineIsWindowsNt) {
  ChildResult r = run_in_child([] { _exit(is_not_nt_platform()); });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
}

// ---- sys_get_computer_name --------------------------------------------------------------------

class ComputerName : public ::testing::Test {
 protected:
  // These tests run in the test process itself, so the host-name seam must be cleared for
  // everything that runs later.
  void TearDown() override { compat_set_host_name_seam(nullptr); }
};

// compat's GetComputerNameA is checked first against the expected names, then
// sys_get_computer_name must agree. The names show the part after the first dot dropped, letters
// upper-cased and a cut to 15 characters: "AVERYVERYVERYLO" is 15.
TEST_F(ComputerName, IsCompatsComputerName) {
  struct Case {
    const char* host;
    const char* name;
  };
  const Case cases[] = {
      {"buildhost.example.com", "BUILDHOST"},
      {"Mixed-Case", "MIXED-CASE"},
      {"averyveryverylonghostname", "AVERYVERYVERYLO"},
  };
  for (const Case& c : cases) {
    compat_set_host_name_seam(c.host);
    char expected[64] = {};
    DWORD expected_size = sizeof expected;
    ASSERT_TRUE(GetComputerNameA(expected, &expected_size)) << c.host;
    EXPECT_STREQ(expected, c.name);

    // The prefill makes a call that writes nothing fail the comparison.
    char name[64] = "unchanged";
    EXPECT_NE(sys_get_computer_name(name, 63), 0) << c.host;
    EXPECT_STREQ(name, c.name);
  }
}

// "buildhost" is 9 characters. Sizes 10, 9 and below straddle the room needed for the name and its
// terminator, and the result and contents must match btk_GetComputerName at every size.
TEST_F(ComputerName, SmallBufferAnswersAsTheWrapper) {
  compat_set_host_name_seam("buildhost");
  for (int size : {63, 16, 10, 9, 4, 1}) {
    char expected[64] = {};
    DWORD expected_size = static_cast<DWORD>(size);
    BOOL expected_result = btk_GetComputerName(expected, &expected_size);

    char name[64] = {};
    int result = sys_get_computer_name(name, size);
    EXPECT_EQ(result != 0, expected_result != 0) << "size " << size;
    EXPECT_STREQ(name, expected) << "size " << size;
  }
}

TEST_F(ComputerName, TheMachinesOwnName) {
  // A null seam means the real host name is used on both sides.
  compat_set_host_name_seam(nullptr);
  char expected[64] = {};
  DWORD expected_size = sizeof expected;
  ASSERT_TRUE(GetComputerNameA(expected, &expected_size));
  char name[64] = {};
  EXPECT_NE(sys_get_computer_name(name, 63), 0);
  EXPECT_STREQ(name, expected);
}

}  // namespace
