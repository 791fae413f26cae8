// CreateProcess with real children: the command-line rules as a table, exit codes through
// WaitForSingleObject and GetExitCodeProcess, the current directory, environment blocks and
// standard handles reaching the child (which writes what it sees to a file), program search,
// sessions and process groups, termination, and the errors for programs that cannot run.
#include "compat/win32/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "compat/crt/environ.h"
#include "compat/paths/path_model.h"
#include "compat/tests/support.h"
#include "compat/win32/console.h"
#include "compat/win32/files.h"
#include "compat/win32/handles.h"
#include "compat/base/winerror.h"

namespace {

namespace fs = std::filesystem;
using compat_test::read_file;
using compat_test::write_program;
using compat_test::write_file;

TEST(CommandLine, SplitsByWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"prog", {"prog"}},
      {"prog a b", {"prog", "a", "b"}},
      {"  prog \t a   b  ", {"prog", "a", "b"}},
      // The program: quotes delimit it, backslashes are plain, the next argument may follow
      // its closing quote at once; unquoted, a quote inside it is a plain character.
      {R"("C:\Program Files\tool" x)", {R"(C:\Program Files\tool)", "x"}},
      {R"("C:\dir\"  a)", {R"(C:\dir\)", "a"}},
      {R"("two words"rest z)", {"two words", "rest", "z"}},
      {R"(pro"g a)", {R"(pro"g)", "a"}},
      {R"("unterminated program)", {"unterminated program"}},
      // Quoting in the other arguments.
      {R"(p "a b" c)", {"p", "a b", "c"}},
      {R"(p a"b c"d)", {"p", "ab cd"}},
      {R"(p "a b)", {"p", "a b"}},
      {"p \"a\tb\"", {"p", "a\tb"}},
      // Empty arguments.
      {R"(p "" x)", {"p", "", "x"}},
      {R"(p "")", {"p", ""}},
      {R"(p a""b)", {"p", "ab"}},
      // Backslashes: plain unless a quote follows them.
      {R"(p a\b c\\d)", {"p", R"(a\b)", R"(c\\d)"}},
      {R"(p \\\\)", {"p", R"(\\\\)"}},
      {R"(p a\"b)", {"p", R"(a"b)"}},            // 1: a literal quote
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},      // 2: one backslash, the quote opens
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},         // 3: one backslash and a literal quote
      {R"(p a\\\\"b c")", {"p", R"(a\\b c)"}},   // 4: two backslashes, the quote opens
      {R"(p "a\\")", {"p", R"(a\)"}},            // a quoted path ending in a backslash
      {R"(p "C:\dir\x y")", {"p", R"(C:\dir\x y)"}},
      // Doubled quotes inside quotes: a literal quote, and the quoting ends.
      {R"(p "a""b")", {"p", R"(a"b)"}},
      {R"(p "a""b c")", {"p", R"(a"b)", "c"}},
      {R"(p """)", {"p", R"(")"}},
      {R"(p """")", {"p", R"(")"}},
      {R"(p """ x)", {"p", R"(")", "x"}},
      {R"(p """" x)", {"p", R"(" x)"}},
      // Microsoft's published examples of argument parsing, after a program name. For the last
      // one the published answer is the single argument ab" c d: the C runtime's rule since 2008
      // keeps the quoting open after a doubled quote, while CommandLineToArgvW's rule, which
      // this splitter follows (the cases above), ends it there.
      {R"(p "abc" d e)", {"p", "abc", "d", "e"}},
      {R"(p a\\b d"e f"g h)", {"p", R"(a\\b)", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
      {R"(p "ab\"c" "\\" d)", {"p", R"(ab"c)", R"(\)", "d"}},
      {R"(p a"b"" c d)", {"p", R"(ab")", "c", "d"}},
  };
  for (const Case& c : cases) EXPECT_EQ(compat_split_command_line(c.line), c.args) << "line: " << c.line;
}



// A table object standing on a pipe, which the layer has no call to make.
struct descriptor_object final : compat_kernel_object {
  int fd;
  explicit descriptor_object(int d) : fd(d) {}
  ~descriptor_object() override { close(fd); }
  int descriptor() const override { return fd; }
};

// T: is a fresh temporary directory and the current directory is T:\. PATH is put back after
// the test. Every test checks that it leaves no handle open.
class Win32Process : public compat_test::temp_drive_test {
 protected:
  Win32Process() : temp_drive_test("morvik-w32proc") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    if (HasFatalFailure()) return;
    saved_path_.keep("PATH");
    handles_before_ = compat_handle_count();
  }
  void TearDown() override {
    EXPECT_EQ(compat_handle_count(), handles_before_);
    saved_path_.restore();
    temp_drive_test::TearDown();
  }

  // Starts a child (A form) and fills pi; the test fails when it cannot be started.
  bool start(const char* application, std::string command, PROCESS_INFORMATION& pi, DWORD flags = 0,
             void* environment = nullptr, const char* directory = nullptr, STARTUPINFOA* startup = nullptr) {
    STARTUPINFOA plain{};
    plain.cb = sizeof plain;
    bool ok = CreateProcessA(application, command.empty() ? nullptr : command.data(), nullptr, nullptr, FALSE,
                             flags, environment, directory, startup ? startup : &plain, &pi);
    EXPECT_TRUE(ok) << "command: " << command << " error " << GetLastError();
    return ok;
  }

  // Waits for the child, closes its handles and answers its exit code (-1 on failure).
  static int finish(PROCESS_INFORMATION& pi) {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    return static_cast<int>(code);
  }

  int run(const char* application, const std::string& command, DWORD flags = 0, void* environment = nullptr,
          const char* directory = nullptr, STARTUPINFOA* startup = nullptr) {
    PROCESS_INFORMATION pi{};
    if (!start(application, command, pi, flags, environment, directory, startup)) return -1;
    return finish(pi);
  }

  // The error of a start that must fail.
  DWORD refused(const char* application, std::string command, DWORD flags = 0, void* environment = nullptr,
                const char* directory = nullptr, STARTUPINFOA* startup = nullptr) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    SetLastError(0);
    BOOL ok = CreateProcessA(application, command.empty() ? nullptr : command.data(), nullptr, nullptr, FALSE,
                             flags, environment, directory, startup ? startup : &si, &pi);
    if (ok) {
      finish(pi);
      return ERROR_SUCCESS;
    }
    return GetLastError();
  }

  compat_test::saved_environment saved_path_;
  size_t handles_before_ = 0;
};

TEST_F(Win32Process, ExitCodesComeThroughWaitAndGetExitCode) {
  struct Case {
    const char* application;
    const char* command;
    int code;
  };
  const Case cases[] = {
      {nullptr, R"(C:\bin\true)", 0},
      {nullptr, R"(C:\bin\false)", 1},
      {nullptr, R"(C:\bin\sh -c "exit 7")", 7},
      {nullptr, R"("C:\bin\sh" -c "exit 255")", 255},
      {nullptr, R"(C:\bin\sh -c "kill -TERM $$")", 128 + SIGTERM},
      // The application name is the program; the command line is only the arguments.
      {R"(C:\bin\sh)", R"(anything -c "exit 3")", 3},
      {R"(C:\bin\false)", "", 1},
      {"C:/bin/true", nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.application, c.command ? c.command : ""), c.code) << c.command;
}

TEST_F(Win32Process, ThreadHandleIsASecondWaitableHandle) {
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(start(nullptr, R"(C:\bin\sh -c "exit 4")", pi));
  EXPECT_NE(pi.hProcess, pi.hThread);
  EXPECT_GT(pi.dwProcessId, 0u);
  EXPECT_EQ(pi.dwThreadId, pi.dwProcessId);
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(pi.hThread, &code));
  EXPECT_EQ(code, 4u);
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeProcess(pi.hThread, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(TerminateProcess(pi.hThread, 1));
  EXPECT_EQ(finish(pi), 4);
}

TEST_F(Win32Process, RunningChildIsStillActiveUntilTerminated) {
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(start(nullptr, R"(C:\bin\sleep 30)", pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 42));
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 10000), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 43));  // it has ended
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(finish(pi), 42);
}

TEST_F(Win32Process, ChildWithClosedHandlesIsReaped) {
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(start(nullptr, R"(C:\bin\true)", pi));
  pid_t pid = static_cast<pid_t>(pi.dwProcessId);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // A zombie still answers kill(pid, 0); a reaped child does not.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = kill(pid, 0) != 0 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// The probe script writes its arguments, working directory and two variables to the file
// named by its first argument.
constexpr const char* PROBE = R"sh(#!/bin/sh
out="$1"; shift
{
  printf 'argc=%s\n' "$#"
  for a in "$@"; do printf 'arg=[%s]\n' "$a"; done
  printf 'pwd=%s\n' "$(pwd -P)"
  printf 'A=%s\n' "${MORVIK_A-unset}"
  printf 'W=%s\n' "${MORVIK_W-unset}"
  printf 'P=%s\n' "${MORVIK_PARENT-unset}"
} > "$out"
)sh";

TEST_F(Win32Process, ArgumentsReachTheChildSplitByTheRules) {
  write_program(at("probe"), PROBE);
  std::string out = at("out.txt");
  ASSERT_EQ(run(nullptr, "probe " + out + R"( "a b" c\"d "" e\\f "g\\" x""y)"), 0);
  EXPECT_EQ(read_file(out),
            "argc=6\narg=[a b]\narg=[c\"d]\narg=[]\narg=[e\\\\f]\narg=[g\\]\narg=[xy]\n"
            "pwd=" + root_ + "\nA=unset\nW=unset\nP=unset\n");
}

TEST_F(Win32Process, CurrentDirectoryGoesThroughThePathModel) {
  write_program(at("probe"), PROBE);
  fs::create_directories(at("sub/deeper"));
  DWORD error;
  ASSERT_TRUE(compat_path_map_drive('U', at("sub").c_str(), error));
  struct Case {
    const char* directory;
    std::string linux_dir;
  };
  const Case cases[] = {
      {nullptr, root_},                       // the model's current directory
      {"T:\\sub", at("sub")},
      {"sub\\deeper", at("sub/deeper")},      // relative to the model's current directory
      {"T:/sub/deeper/..", at("sub")},
      {"U:\\deeper", at("sub/deeper")},
  };
  std::string out = at("out.txt");
  for (const Case& c : cases) {
    ASSERT_EQ(run(nullptr, "T:\\probe " + out, 0, nullptr, c.directory), 0);
    EXPECT_NE(read_file(out).find("pwd=" + c.linux_dir + "\n"), std::string::npos)
        << (c.directory ? c.directory : "null") << ": " << read_file(out);
  }
  // The model's current directory moves; the child follows it.
  ASSERT_TRUE(compat_path_set_current("U:\\deeper", error));
  ASSERT_EQ(run(nullptr, "T:\\probe " + out), 0);
  EXPECT_NE(read_file(out).find("pwd=" + at("sub/deeper") + "\n"), std::string::npos);
}

TEST_F(Win32Process, EnvironmentBlockReplacesOrInherits) {
  write_program(at("probe"), PROBE);
  std::string out = at("out.txt");
  ASSERT_EQ(crt::_putenv("MORVIK_PARENT=from parent"), 0);

  // Null: the caller's environment.
  ASSERT_EQ(run(nullptr, "probe " + out), 0);
  EXPECT_NE(read_file(out).find("A=unset\nW=unset\nP=from parent\n"), std::string::npos) << read_file(out);

  // A narrow block (UTF-8): exactly its entries.
  static const char narrow[] = "MORVIK_A=one two\0MORVIK_W=caf\xC3\xA9\0";
  std::string block(narrow, sizeof narrow);  // ends in the array's 0 after the last entry's 0
  ASSERT_EQ(run(nullptr, "probe " + out, 0, block.data()), 0);
  EXPECT_NE(read_file(out).find("A=one two\nW=caf\xC3\xA9\nP=unset\n"), std::string::npos) << read_file(out);

  // A UTF-16 block.
  std::u16string wide = u"MORVIK_W=wide \u00E9\u4E2D";
  wide.push_back(0);
  wide += u"MORVIK_A=";
  wide.push_back(0);
  wide.push_back(0);
  ASSERT_EQ(run(nullptr, "probe " + out, CREATE_UNICODE_ENVIRONMENT, wide.data()), 0);
  EXPECT_NE(read_file(out).find("A=\nW=wide \xC3\xA9\xE4\xB8\xAD\nP=unset\n"), std::string::npos)
      << read_file(out);

  // An empty block: no variables at all.
  char empty[2] = {0, 0};
  ASSERT_EQ(run(nullptr, "probe " + out, 0, empty), 0);
  EXPECT_NE(read_file(out).find("A=unset\nW=unset\nP=unset\n"), std::string::npos);

  // Text that is not valid in its form.
  std::u16string unpaired = u"MORVIK_W=x";
  unpaired.push_back(0xD800);
  unpaired.push_back(0);
  unpaired.push_back(0);
  EXPECT_EQ(refused(nullptr, "probe " + out, CREATE_UNICODE_ENVIRONMENT, unpaired.data()), ERROR_INVALID_PARAMETER);
  char bad_utf8[] = "MORVIK_A=\xFF\0";
  EXPECT_EQ(refused(nullptr, "probe " + out, 0, bad_utf8), ERROR_INVALID_PARAMETER);
  crt::_putenv("MORVIK_PARENT=");
}

TEST_F(Win32Process, WideFormConvertsItsText) {
  write_program(at("probe"), PROBE);
  fs::create_directories(at("d\xC3\xA9j\xC3\xA0"));
  std::u16string out = u"out.txt";
  std::u16string line = u"T:\\probe " + std::u16string(root_.begin(), root_.end()) + u"/" + out +
                        u" \"\u00FC ber\" \u4E2D";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.lpTitle = const_cast<char16_t*>(u"ignored");
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, u"T:\\d\u00E9j\u00E0", &si, &pi))
      << GetLastError();
  ASSERT_EQ(finish(pi), 0);
  std::string expected = "argc=2\narg=[\xC3\xBC ber]\narg=[\xE4\xB8\xAD]\npwd=" + root_ + "/d\xC3\xA9j\xC3\xA0\n";
  EXPECT_EQ(read_file(at("out.txt")).substr(0, expected.size()), expected);

  std::u16string exit5 = u"x -c \"exit 5\"";
  ASSERT_TRUE(CreateProcessW(u"C:\\bin\\sh", exit5.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(finish(pi), 5);

  std::u16string missing = u"T:\\missing";
  SetLastError(0);
  EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32Process, BareProgramIsSearchedInCurrentDirectoryThenPath) {
  fs::create_directories(at("bin"));
  fs::create_directories(at("other"));
  write_program(at("bin/tool"), "#!/bin/sh\nexit 21\n");
  write_program(at("other/tool"), "#!/bin/sh\nexit 22\n");
  write_program(at("other/plain"), "#!/bin/sh\nexit 23\n", 0644);
  write_program(at("bin/plain"), "#!/bin/sh\nexit 24\n");
  struct Case {
    std::string path;
    const char* command;
    int code;
  };
  const Case cases[] = {
      {"T:\\bin", "tool", 21},
      {"T:\\nowhere;T:\\other;T:\\bin", "tool", 22},
      {root_ + "/nowhere:" + root_ + "/bin", "tool", 21},      // a Linux PATH, read on C:
      {"T:\\other\\;" + root_ + "/bin/", "tool x y", 22},
      {"T:\\other;T:\\bin", "plain", 24},                        // not executable: skipped
      {"T:\\bin", "\"tool\" arg", 21},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(crt::_putenv(("PATH=" + c.path).c_str()), 0);
    EXPECT_EQ(run(nullptr, c.command), c.code) << c.path << " / " << c.command;
  }
  // The current directory comes before PATH.
  write_program(at("tool"), "#!/bin/sh\nexit 20\n");
  ASSERT_EQ(crt::_putenv("PATH=T:\\bin"), 0);
  EXPECT_EQ(run(nullptr, "tool"), 20);
  // Found only where it cannot run.
  ASSERT_EQ(crt::_putenv("PATH=T:\\other"), 0);
  EXPECT_EQ(refused(nullptr, "plain"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(refused(nullptr, "nothing_by_that_name"), ERROR_FILE_NOT_FOUND);
  // An application name is never searched for.
  write_program(at("bin/only_in_path"), "#!/bin/sh\nexit 25\n");
  ASSERT_EQ(crt::_putenv("PATH=T:\\bin"), 0);
  EXPECT_EQ(run(nullptr, "only_in_path"), 25);
  EXPECT_EQ(refused("only_in_path", "only_in_path"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32Process, ProgramsThatCannotRunAreRefusedWithWindowsCodes) {
  fs::create_directories(at("sub"));
  write_program(at("plain.txt"), "#!/bin/sh\nexit 0\n", 0644);
  write_program(at("garbage"), "this is not a program\n");
  write_program(at("file"), "x");
  char environment[] = "A=1\0";
  struct Case {
    const char* application;
    const char* command;
    DWORD flags;
    const char* directory;
    DWORD error;
  };
  const Case cases[] = {
      {"T:\\missing", nullptr, 0, nullptr, ERROR_FILE_NOT_FOUND},
      {nullptr, "T:\\missing arg", 0, nullptr, ERROR_FILE_NOT_FOUND},
      {nullptr, "missing_program arg", 0, nullptr, ERROR_FILE_NOT_FOUND},
      {nullptr, "T:\\nodir\\prog", 0, nullptr, ERROR_PATH_NOT_FOUND},
      {nullptr, "T:\\plain.txt", 0, nullptr, ERROR_ACCESS_DENIED},
      {nullptr, "plain.txt", 0, nullptr, ERROR_ACCESS_DENIED},
      {"T:\\sub", nullptr, 0, nullptr, ERROR_ACCESS_DENIED},
      {nullptr, "T:\\garbage", 0, nullptr, ERROR_BAD_EXE_FORMAT},
      {nullptr, "T:\\bad|name", 0, nullptr, ERROR_INVALID_NAME},
      {nullptr, nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
      {nullptr, "   ", 0, nullptr, ERROR_INVALID_PARAMETER},
      {nullptr, "C:\\bin\\true", CREATE_SUSPENDED, nullptr, ERROR_INVALID_PARAMETER},
      {nullptr, "C:\\bin\\true", DETACHED_PROCESS | CREATE_NEW_CONSOLE, nullptr, ERROR_INVALID_PARAMETER},
      {nullptr, "C:\\bin\\true", 0x2 /* DEBUG_ONLY_THIS_PROCESS */, nullptr, ERROR_INVALID_PARAMETER},
      {nullptr, "C:\\bin\\true", 0, "T:\\nowhere", ERROR_DIRECTORY},
      {nullptr, "C:\\bin\\true", 0, "T:\\file", ERROR_DIRECTORY},
      {nullptr, "C:\\bin\\true", 0, "\\\\.\\eth0", ERROR_DIRECTORY},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refused(c.application, c.command ? c.command : "", c.flags, nullptr, c.directory), c.error)
        << (c.application ? c.application : "-") << " / " << (c.command ? c.command : "-");

  PROCESS_INFORMATION pi{};
  std::string line = "C:\\bin\\true";
  SetLastError(0);
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, environment, nullptr, nullptr, &pi));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  STARTUPINFOA si{};
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Win32Process, StandardHandlesFromDescriptorObjects) {
  int out_pipe[2], in_pipe[2];
  ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
  HANDLE child_out = compat_handle_insert(new descriptor_object(out_pipe[1]));
  HANDLE child_in = compat_handle_insert(new descriptor_object(in_pipe[0]));
  ASSERT_EQ(write(in_pipe[1], "typed line\n", 11), 11);
  close(in_pipe[1]);

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in;
  si.hStdOutput = child_out;
  si.hStdError = INVALID_HANDLE_VALUE;  // the caller's own
  EXPECT_EQ(run(nullptr, R"(C:\bin\sh -c "read l; echo got: $l")", 0, nullptr, nullptr, &si), 0);
  CloseHandle(child_out);  // the parent's write end, so the read below ends
  CloseHandle(child_in);
  std::string got;
  char buffer[64];
  for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  close(out_pipe[0]);
  EXPECT_EQ(got, "got: typed line\n");

  // Without the flag the handles are not looked at; with it, a handle that stands on no
  // descriptor is refused.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  si.hStdOutput = event;
  si.hStdInput = nullptr;
  si.dwFlags = 0;
  EXPECT_EQ(run(nullptr, R"(C:\bin\true)", 0, nullptr, nullptr, &si), 0);
  si.dwFlags = STARTF_USESTDHANDLES;
  EXPECT_EQ(refused(nullptr, R"(C:\bin\true)", 0, nullptr, nullptr, &si), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

// Handles from CreateFile are a child's standard handles: it reads one file and writes both
// output streams into another, which the parent then reads back.
TEST_F(Win32Process, StandardHandlesFromCreateFile) {
  write_file(at("in.txt"), "typed line\n");
  HANDLE in = CreateFileA("T:\\in.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileA("T:\\out.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = out;
  EXPECT_EQ(run(nullptr, R"(C:\bin\sh -c "read l; echo got: $l; echo to error >&2")", 0, nullptr, nullptr, &si), 0);
  // The child's writes moved the position the two share: the parent's next write follows them.
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(out, "parent\n", 7, &written, nullptr));
  EXPECT_TRUE(CloseHandle(in));
  EXPECT_TRUE(CloseHandle(out));
  EXPECT_EQ(read_file(at("out.txt")), "got: typed line\nto error\nparent\n");

  // A directory handle stands on no stream: refused.
  HANDLE dir = CreateFileA("T:\\", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
  ASSERT_NE(dir, INVALID_HANDLE_VALUE);
  si.hStdInput = dir;
  EXPECT_EQ(refused(nullptr, R"(C:\bin\true)", 0, nullptr, nullptr, &si), ERROR_INVALID_HANDLE);
  CloseHandle(dir);
}

TEST_F(Win32Process, DetachedAndNewGroupChildren) {
  struct Case {
    DWORD flags;
    bool own_session;
    bool own_group;
    bool null_input;
  };
  const Case cases[] = {
      {0, false, false, false},
      {CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS, false, false, false},
      {CREATE_NEW_PROCESS_GROUP, false, true, false},
      {DETACHED_PROCESS, true, true, true},
      {DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, true, true, true},
      {CREATE_NEW_CONSOLE, true, true, true},
  };
  std::error_code ec;
  std::string own_input = fs::read_symlink("/proc/self/fd/0", ec).string();
  for (const Case& c : cases) {
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(start(nullptr, R"(C:\bin\sleep 30)", pi, c.flags));
    pid_t pid = static_cast<pid_t>(pi.dwProcessId);
    EXPECT_EQ(getsid(pid) == pid, c.own_session) << c.flags;
    EXPECT_EQ(getpgid(pid) == pid, c.own_group) << c.flags;
    if (!c.own_session) {
      EXPECT_EQ(getsid(pid), getsid(0));
    }
    std::string input = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", ec).string();
    EXPECT_EQ(input, c.null_input ? std::string("/dev/null") : own_input) << c.flags;
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
    EXPECT_EQ(finish(pi), 9);
  }
}

}  // namespace

namespace {

// Descriptor `fd` pointed at a file for the life of the object.
struct redirected_descriptor {
  int fd;
  int saved;
  redirected_descriptor(int descriptor, const std::string& path) : fd(descriptor), saved(dup(descriptor)) {
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, fd);
    close(file);
  }
  ~redirected_descriptor() {
    dup2(saved, fd);
    close(saved);
  }
};

}  // namespace

// The process's standard handles stand on descriptors 0-2: one handle per stream while it is
// open, usable with WriteFile and as a child's standard handle; closing one closes the handle
// only. A closed descriptor has no handle; other numbers are refused.
TEST_F(Win32Process, StandardHandlesOfTheProcess) {
  {
    redirected_descriptor out(2, at("err.txt"));
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), h);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "parent\n", 7, &written, nullptr));
    EXPECT_EQ(written, 7u);
    STARTUPINFOA si{};
    si.cb = 68;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = h;
    si.hStdError = h;
    EXPECT_EQ(run(nullptr, R"(C:\bin\sh -c "echo child")", DETACHED_PROCESS, nullptr, nullptr, &si), 0);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(CloseHandle(si.hStdInput));
    HANDLE again = GetStdHandle(STD_ERROR_HANDLE);  // a new handle on the same descriptor
    EXPECT_TRUE(WriteFile(again, "again\n", 6, &written, nullptr));
    EXPECT_TRUE(CloseHandle(again));
  }
  EXPECT_EQ(read_file(at("err.txt")), "parent\nchild\nagain\n");

  int saved = dup(0);
  close(0);
  EXPECT_EQ(GetStdHandle(STD_INPUT_HANDLE), nullptr);
  dup2(saved, 0);
  close(saved);

  SetLastError(0);
  EXPECT_EQ(GetStdHandle(5), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The process already has its console: allocating one is refused, leaving it succeeds.
TEST(Console, AllocateIsRefusedFreeSucceeds) {
  SetLastError(0);
  EXPECT_FALSE(AllocConsole());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(FreeConsole());
}
