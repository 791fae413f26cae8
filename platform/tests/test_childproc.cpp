// Child processes: the quoting of the program's words as a table over a temporary drive with
// executable and non-executable names, and real detached children: a recording script writes
// its arguments and working directory, through the interpreter named by COMSPEC or without it,
// in TMP or not. A started child must not stay a zombie; commands too long start nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "baselib/memory/memmgr.h"
#include "baselib/tests/child.h"
#include "compat/tests/support.h"
#include "compat/win32/win32_seams.h"
#include "platform/process/childproc.h"

namespace {

using compat_test::read_file;
using compat_test::write_file;
using compat_test::write_program;

// A script that writes its process id, working directory and arguments to `record`, by rename
// so that a reader never sees half of it.
std::string recorder(const std::string& record) {
  return "#!/bin/sh\n{ echo \"pid=$$\"; echo \"cwd=$(pwd)\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } > '" + record +
         ".part'\nmv '" + record + ".part' '" + record + "'\n";
}

class ChildProcesses : public compat_test::temp_drive_test {
 protected:
  ChildProcesses() : temp_drive_test("childproc") {}

  void SetUp() override {
    temp_drive_test::SetUp();
    if (HasFatalFailure()) return;
    saved_.keep("COMSPEC", true);
    saved_.keep("TMP", true);
    std::filesystem::create_directories(at("bin/a dir.exe"));
    std::filesystem::create_directories(at("tmp"));
    write_program(at("bin/my rec.exe"), recorder(at("record.txt")));
    write_program(at("bin/rec.exe"), recorder(at("record.txt")));
    write_program(at("bin/cmd.exe"), recorder(at("record.txt")));
    write_program(at("bin/plain"), "#!/bin/sh\n");
    write_file(at("bin/text.txt"), "");
  }
  void TearDown() override {
    saved_.restore();
    temp_drive_test::TearDown();
  }

  // The record a started child writes, waited for (empty when none comes within 20 s).
  std::string wait_for_record() {
    for (int i = 0; i < 2000; ++i) {
      std::string text = read_file(at("record.txt"));
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

  // True when the process is gone: not listed, or never a zombie once it ended (waited for up
  // to 20 s for the reaper).
  static bool gone(const std::string& pid) {
    for (int i = 0; i < 2000; ++i) {
      std::string stat = read_file("/proc/" + pid + "/stat");
      if (stat.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static std::string pid_in(const std::string& record) {
    size_t at = record.find("pid=");
    return at == std::string::npos ? "" : record.substr(at + 4, record.find('\n', at) - at - 4);
  }

  compat_test::saved_environment saved_;
};

TEST(QuoteIfNeeded, QuotesBlanksUnlessQuotedAlready) {
  struct Case {
    const char* text;
    const char* quoted;
  } cases[] = {{"abc", "abc"}, {"a b", "\"a b\""}, {"\"a b\" c", "\"a b\" c"}, {"", ""},
               {"a\tb", "\"a\tb\""}, {"\t", "\"\t\""}, {"a\tb\"", "a\tb\""}};
  for (const Case& c : cases) {
    char* out = nullptr;
    EXPECT_EQ(quote_if_needed(c.text, &out), 0) << c.text;
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c.quoted);
    memmgr_freemem(out);
  }
  EXPECT_EQ(quote_if_needed("a b", nullptr), 2);
}

TEST_F(ChildProcesses, ProgramWordsAreFoundAndQuoted) {
  struct Case {
    const char* command;
    int answer;
    const char* result;
  } cases[] = {
      {R"(T:\bin\rec.exe)", 1, R"(T:\bin\rec.exe)"},                                 // no blank
      {R"("T:\bin\my rec.exe" x)", 1, R"("T:\bin\my rec.exe" x)"},                   // quoted already
      {R"(T:\bin\my rec.exe one two)", 1, R"("T:\bin\my rec.exe" one two)"},         // two words
      {R"(T:\bin\my rec.exe)", 1, R"("T:\bin\my rec.exe")"},                         // all words
      {R"(T:\bin\rec.exe one two)", 1, R"(T:\bin\rec.exe one two)"},                 // the first word
      {R"(T:\bin\no such.exe x)", 0, R"(T:\bin\no such.exe x)"},                     // none
      {R"(T:\bin\a dir.exe x)", 0, R"(T:\bin\a dir.exe x)"},                         // a directory
      {R"(T:\bin\plain x)", 0, R"(T:\bin\plain x)"},                                 // not a program type
      {R"(T:\bin\text.txt x)", 0, R"(T:\bin\text.txt x)"},
      {R"(T:\bin\my  rec.exe x)", 0, R"(T:\bin\my  rec.exe x)"},                     // two blanks
  };
  for (const Case& c : cases) {
    char* out = nullptr;
    EXPECT_EQ(quote_command_program(c.command, &out), c.answer) << c.command;
    ASSERT_NE(out, nullptr) << c.command;
    EXPECT_STREQ(out, c.result);
    memmgr_freemem(out);
  }
  EXPECT_EQ(is_executable_path(R"(T:\bin\rec.exe)"), 1);
  write_program(at("bin/Up.ExE"), "#!/bin/sh\n");
  EXPECT_EQ(is_executable_path(R"(T:\bin\Up.ExE)"), 1);  // the type in any case
  EXPECT_EQ(is_executable_path(R"(T:\bin\a dir.exe)"), 0);
  EXPECT_EQ(is_executable_path(R"(T:\bin\missing.exe)"), 0);
}

TEST_F(ChildProcesses, DetachedChildRunsInTmpAndIsNotLeftAZombie) {
  ASSERT_EQ(crt::_putenv(R"(TMP=T:\tmp)"), 0);
  ASSERT_NE(run_command_line(R"(T:\bin\my rec.exe first second)", 0, 1), 0);
  std::string record = wait_for_record();
  EXPECT_NE(record.find("cwd=" + at("tmp") + "\n"), std::string::npos) << record;
  EXPECT_NE(record.find("arg=first\narg=second\n"), std::string::npos) << record;
  ASSERT_FALSE(pid_in(record).empty()) << record;
  EXPECT_TRUE(gone(pid_in(record))) << "the child stays a zombie";
}

TEST_F(ChildProcesses, WorkingDirectoryIsInheritedWithoutUsableTmp) {
  for (const char* tmp : {static_cast<const char*>("TMP="), R"(TMP=T:\missing)", static_cast<const char*>(nullptr)}) {
    std::filesystem::remove(at("record.txt"));
    if (tmp) {
      ASSERT_EQ(crt::_putenv(tmp), 0);
    }
    ASSERT_NE(run_command_line(R"(T:\bin\rec.exe x)", 0, tmp != nullptr), 0);
    std::string record = wait_for_record();
    EXPECT_NE(record.find("cwd=" + root_ + "\n"), std::string::npos) << record;
  }
}

// In a child process each: the platform test caches the Windows version for the process on
// its first call. The interpreter is a Linux program and takes "-c" on every version.
TEST_F(ChildProcesses, InterpreterFromComspecRunsTheQuotedCommand) {
  const compat_version_seam versions[] = {{5, 1, 2600, VER_PLATFORM_WIN32_NT, nullptr, false, false},
                                          {4, 0, 950, 1, nullptr, false, false}};  // Windows 95
  for (const compat_version_seam& version : versions) {
    std::filesystem::remove(at("record.txt"));
    ChildResult r = run_in_child([&] {
      compat_set_version_seam(&version);
      if (run_command_line(R"(T:\bin\my rec.exe x)", 1, 0) != 0) _exit(2);  // COMSPEC unset
      if (crt::_putenv(R"(COMSPEC=T:\bin\cmd.exe)") != 0) _exit(3);
      _exit(run_command_line(R"(T:\bin\my rec.exe x y)", 1, 0) != 0 ? 0 : 4);
    });
    ASSERT_TRUE(r.exited_with(0)) << r.describe();
    std::string record = wait_for_record();
    EXPECT_NE(record.find("\narg=-c\narg=\"T:\\bin\\my rec.exe\" x y\n"), std::string::npos)
        << version.platform_id << "\n" << record;
  }
}

// A real shell runs the whole command: it gets the command as the one argument after "-c",
// quotes, backslashes and all.
TEST_F(ChildProcesses, ARealShellRunsTheWholeCommand) {
  const std::string command = at("bin/rec.exe") + R"( x "two words" back\slash)";
  ChildResult r = run_in_child([&] {
    if (crt::_putenv(R"(COMSPEC=C:\bin\sh)") != 0) _exit(3);
    _exit(run_command_line(command.c_str(), 1, 0) != 0 ? 0 : 4);
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  std::string record = wait_for_record();
  EXPECT_NE(record.find("\narg=x\narg=two words\narg=backslash\n"), std::string::npos) << record;
}

TEST_F(ChildProcesses, CommandsTooLongStartNothing) {
  std::string words = R"(T:\bin\rec.exe )" + std::string(2100, 'x');
  EXPECT_EQ(run_command_line(words.c_str(), 0, 0), 0);
  EXPECT_EQ(zem_start_background_process("%s", words.c_str()), 0);
  EXPECT_EQ(zem_start_background_process(nullptr), 0);
  std::string near = R"(T:\bin\rec.exe )" + std::string(2060, 'x');  // fits alone, not with the interpreter
  ChildResult r = run_in_child([&] {
    if (crt::_putenv(R"(COMSPEC=T:\bin\cmd.exe)") != 0) _exit(3);
    _exit(run_command_line(near.c_str(), 1, 0));
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(read_file(at("record.txt")), "");
}

TEST_F(ChildProcesses, FormattedCommandStarts) {
  ASSERT_EQ(crt::_putenv(R"(TMP=T:\tmp)"), 0);
  ASSERT_NE(zem_start_background_process(R"(T:\bin\rec.exe %s %d)", "word", 42), 0);
  std::string record = wait_for_record();
  EXPECT_NE(record.find("arg=word\narg=42\n"), std::string::npos) << record;
}

}  // namespace
