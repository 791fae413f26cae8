// The runtime's process functions with real children run by /bin/sh: exit codes, the
// working directory the path model gives them, environments, program search, the wait modes
// and exec (in a forked child, so the test process survives).
#include "compat/crt/process.h"
#include "compat/crt/process_internal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "compat/crt/environ.h"
#include "compat/paths/path_model.h"
#include "compat/tests/support.h"

namespace {

namespace fs = std::filesystem;

// /bin/sh by its Windows name: the current drive is T:, so "/bin/sh" would mean T:\bin\sh.
constexpr const char* SH = "C:\\bin\\sh";



using compat_test::read_file;
using compat_test::write_program;

// Waits (a few seconds at most) for a file a detached child writes.
bool wait_for_file(const std::string& path) {
  // 500 checks 10 ms apart come to about five seconds. A file must also be non-empty, so a file
  // that exists but has not yet been written does not count.
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// T: is a fresh temporary directory and the current directory is T:\. PATH and COMSPEC are
// put back after the test.
class CrtProcess : public compat_test::temp_drive_test {
 protected:
  CrtProcess() : temp_drive_test("morvik-process") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    // When the base fixture's SetUp failed, the environment is left alone.
    if (HasFatalFailure()) return;
    saved_env_.keep("PATH");
    saved_env_.keep("COMSPEC", true);
  }
  void TearDown() override {
    saved_env_.restore();
    temp_drive_test::TearDown();
  }

  compat_test::saved_environment saved_env_;
};

// Runs the script through /bin/sh under its C: name and waits for it. The result is the child's
// exit code or -1.
intptr_t sh_wait(const char* script) {
  const char* argv[] = {"sh", "-c", script, nullptr};
  return crt::_spawnv(crt::_P_WAIT, SH, argv);
}

TEST_F(CrtProcess, WaitReturnsTheExitCode) {
  struct Case {
    const char* script;
    intptr_t code;
  } const cases[] = {
      {"exit 0", 0},     {"exit 3", 3},
      {"exit 255", 255}, {"true", 0},
      {"false", 1},      {"kill -KILL $$", 128 + SIGKILL},  // a signal counts as 128 + its number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(sh_wait(c.script), c.code);
  }
}

TEST_F(CrtProcess, BadRequestsGiveEinval) {
  const char* good[] = {"sh", "-c", "exit 0", nullptr};
  const char* null_first[] = {nullptr};
  const char* empty_first[] = {"", "-c", "exit 0", nullptr};
  struct Case {
    const char* label;
    const char* path;
    const char* const* argv;
  } const cases[] = {
      {"null path", nullptr, good},
      {"empty path", "", good},
      {"null argv", SH, nullptr},
      {"null first argument", SH, null_first},
      {"empty first argument", SH, empty_first},
  };
  using args = const char* const*;
  // Each lambda captures nothing, so it converts to a plain function pointer. _spawnvp is given
  // _P_NOWAIT so that the argument checks are shown to refuse before any child would be started,
  // even in a mode that does not wait.
  const std::pair<const char*, intptr_t (*)(const char*, args)> calls[] = {
      {"_spawnv", [](const char* p, args a) { return crt::_spawnv(crt::_P_WAIT, p, a); }},
      {"_spawnve", [](const char* p, args a) { return crt::_spawnve(crt::_P_WAIT, p, a, nullptr); }},
      {"_spawnvp", [](const char* p, args a) { return crt::_spawnvp(crt::_P_NOWAIT, p, a); }},
      {"_spawnvpe", [](const char* p, args a) { return crt::_spawnvpe(crt::_P_WAIT, p, a, nullptr); }},
      {"_execv", [](const char* p, args a) { return crt::_execv(p, a); }},
      {"_execve", [](const char* p, args a) { return crt::_execve(p, a, nullptr); }},
      {"_execvp", [](const char* p, args a) { return crt::_execvp(p, a); }},
      {"_execvpe", [](const char* p, args a) { return crt::_execvpe(p, a, nullptr); }},
  };

  // Every function meets every bad request: 8 × 5 pairs, each expecting -1 and EINVAL.
  for (const auto& [name, fn] : calls) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.label);
      errno = 0;
      EXPECT_EQ(fn(c.path, c.argv), -1);
      EXPECT_EQ(errno, EINVAL);
    }
  }
  // Numbers that are not among the accepted spawn modes are refused with EINVAL before anything is
  // run.
  for (int mode : {-1, 5, 100}) {
    errno = 0;
    EXPECT_EQ(crt::_spawnv(mode, SH, good), -1) << mode;
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST_F(CrtProcess, ProgramsThatCannotStart) {
  // Mode 0644 makes the file unexecutable, which gives EACCES. The next file is executable but is
  // neither a valid program image nor a "#!" script, which gives ENOEXEC.
  write_program(at("plain.txt"), "not a program", 0644);
  write_program(at("noshebang"), "\177ELF garbage", 0755);
  fs::create_directory(at("dir"));
  const char* argv[] = {"x", nullptr};
  struct Case {
    const char* path;
    int error;
  } const cases[] = {
      {"T:\\missing", ENOENT},    {"T:\\nodir\\missing", ENOENT},
      {"T:\\plain.txt", EACCES},  {"T:\\dir", EACCES},
      {"T:\\noshebang", ENOEXEC}, {"T:\\a|b", EINVAL},
      {"T:\\con", EINVAL},        {"Q:\\x", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    EXPECT_EQ(crt::_spawnv(crt::_P_WAIT, c.path, argv), -1);
    EXPECT_EQ(errno, c.error);
  }
}

// The child must run in the directory of the path model, T:\sub, which maps to root_/sub. This
// holds for _spawnv and for system. The relative output names land there only if the child really
// started in that directory.
TEST_F(CrtProcess, ChildrenStartInTheModelsCurrentDirectory) {
  fs::create_directory(at("sub"));
  DWORD error;
  ASSERT_TRUE(compat_path_set_current("T:\\sub", error));
  char before[PATH_MAX], after[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  EXPECT_EQ(sh_wait("pwd -P > where.txt"), 0);
  EXPECT_EQ(read_file(at("sub/where.txt")), root_ + "/sub\n");
  EXPECT_EQ(crt::system("pwd -P > sys.txt"), 0);
  EXPECT_EQ(read_file(at("sub/sys.txt")), root_ + "/sub\n");
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);  // the parent's own directory never moves
}

TEST_F(CrtProcess, EnvironmentIsInheritedOrGivenAsItIs) {
  ASSERT_EQ(crt::_putenv("MORVIK_CHILD_PROBE=inherited"), 0);
  // The variable set with _putenv reaches the child of a spawn that is given no environment.
  EXPECT_EQ(sh_wait("printf %s \"$MORVIK_CHILD_PROBE\" > inherited.txt"), 0);
  EXPECT_EQ(read_file(at("inherited.txt")), "inherited");
  // An empty value removes the variable again (see the environment test below), so later tests do
  // not see it.
  crt::_putenv("MORVIK_CHILD_PROBE=");

  const char* argv[] = {"sh", "-c", "env > env.txt", nullptr};
  // Names keep their case, and everything after the first '=' is the value, so "A=B=C" arrives
  // whole. The test then checks that neither the MORVIK probe nor HOME reached env.txt.
  const char* envp[] = {"MixedCase=1", "lower=two", "A=B=C", nullptr};
  EXPECT_EQ(crt::_spawnve(crt::_P_WAIT, SH, argv, envp), 0);
  std::string env = read_file(at("env.txt"));
  for (const char* line : {"MixedCase=1\n", "lower=two\n", "A=B=C\n"})
    EXPECT_NE(env.find(line), std::string::npos) << line;
  EXPECT_EQ(env.find("MORVIK"), std::string::npos);
  EXPECT_EQ(env.find("\nHOME="), std::string::npos);
}

// A plain TEST without the fixture: nothing restores the environment afterwards, so the test
// removes its own variables at the end.
TEST(CrtEnvironment, NamesMatchWithoutAsciiCase) {
  ASSERT_EQ(crt::_putenv("MorvikEnvProbe=1"), 0);
  ASSERT_EQ(crt::_putenv("_morvik_env_probe=u"), 0);
  struct Case {
    const char* name;
    const char* value;  // null: not found
  } cases[] = {
      {"MorvikEnvProbe", "1"},   {"MORVIKENVPROBE", "1"},  {"morvikenvprobe", "1"},
      {"mORVIKeNVpROBE", "1"},   {"NorvikEnvProbe", nullptr}, {"MorvikEnvProb", nullptr},
      {"MorvikEnvProbeX", nullptr}, {"_MORVIK_ENV_PROBE", "u"}, {"=MorvikEnvProbe", nullptr},
  };
  for (const Case& c : cases) {
    const char* got = crt::getenv(c.name);
    if (c.value == nullptr)
      EXPECT_EQ(got, nullptr) << c.name;
    else
      EXPECT_STREQ(got, c.value) << c.name;
  }
  // Setting under another spelling replaces the one entry.
  ASSERT_EQ(crt::_putenv("MORVIKENVPROBE=2"), 0);
  // Lookup ignores case, but the Linux environment underneath holds only the newest spelling: the
  // old name is gone and "MORVIKENVPROBE" holds "2".
  EXPECT_STREQ(crt::getenv("morvikEnvProbe"), "2");
  EXPECT_EQ(::getenv("MorvikEnvProbe"), nullptr);
  EXPECT_STREQ(::getenv("MORVIKENVPROBE"), "2");
  crt::_putenv("MORVIKENVPROBE=");
  crt::_putenv("_morvik_env_probe=");
  // Setting an empty value removed the entry under every spelling.
  EXPECT_EQ(crt::getenv("MorvikEnvProbe"), nullptr);
}

// The search order is the current directory T:\, then each PATH entry. /nonexistent is skipped.
// T:\blocked holds a file that is not executable. T:\tools holds probe, and /bin holds sh.
TEST_F(CrtProcess, SearchUsesTheCurrentDirectoryThenPath) {
  fs::create_directory(at("tools"));
  fs::create_directory(at("blocked"));
  write_program(at("tools/probe"), "#!/bin/sh\nexit 42\n");
  write_program(at("here"), "#!/bin/sh\nexit 7\n");
  write_program(at("blocked/stuck"), "#!/bin/sh\nexit 1\n", 0644);
  // Both separators: ';' and ':' (but not the colon of a drive letter), and a rooted entry
  // read on C: although T: is current.
  ASSERT_EQ(crt::_putenv("PATH=/nonexistent:T:\\blocked;T:\\tools:/bin"), 0);
  struct Case {
    const char* file;
    intptr_t result;
    int error;
  } const cases[] = {
      {"probe", 42, 0},
      {"here", 7, 0},         // the current directory comes first
      {"sh", 0, 0},           // found in /bin, that is C:\bin
      {"stuck", -1, EACCES},  // found but not executable
      {"nothing", -1, ENOENT},
      {"T:\\tools\\probe", 42, 0},  // a name with a path is not searched for
      {"tools\\probe", 42, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // argv[0] is the searched name itself. "-c exit 0" matters only for sh, which then returns 0.
    const char* argv[] = {c.file, "-c", "exit 0", nullptr};
    errno = 0;
    EXPECT_EQ(crt::_spawnvp(crt::_P_WAIT, c.file, argv), c.result);
    if (c.error) {
      EXPECT_EQ(errno, c.error);
    }
  }
  const char* argv[] = {"probe", nullptr};
  const char* envp[] = {"X=1", nullptr};
  // envp holds no PATH, yet probe is still found through the caller's PATH in T:\tools and returns
  // 42.
  EXPECT_EQ(crt::_spawnvpe(crt::_P_WAIT, "probe", argv, envp), 42);  // PATH of the caller
}

TEST_F(CrtProcess, NowaitGivesAHandleForCwait) {
  const char* argv[] = {"sh", "-c", "exit 5", nullptr};
  // _P_NOWAIT returns at once with a positive handle for the running child.
  intptr_t handle = crt::_spawnv(crt::_P_NOWAIT, SH, argv);
  ASSERT_GT(handle, 0);
  int code = -1;
  // _cwait returns the handle and stores the child's exit code. The child is then gone, so a
  // second wait on it fails with ECHILD.
  EXPECT_EQ(crt::_cwait(&code, handle, crt::_WAIT_CHILD), handle);
  EXPECT_EQ(code, 5);
  errno = 0;
  EXPECT_EQ(crt::_cwait(&code, handle, crt::_WAIT_CHILD), -1);  // already waited for
  EXPECT_EQ(errno, ECHILD);
  // A null code pointer with handle 0 is refused.
  EXPECT_EQ(crt::_cwait(nullptr, 0, crt::_WAIT_CHILD), -1);
}

TEST_F(CrtProcess, NowaitoAndDetachLeaveNoChildToWaitFor) {
  const char* argv[] = {"sh", "-c", "echo $$ > o.txt", nullptr};
  intptr_t handle = crt::_spawnv(crt::_P_NOWAITO, SH, argv);
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(wait_for_file(at("o.txt")));
  // The handle that _P_NOWAITO returns equals the pid that the child printed as $$. Yet _cwait
  // cannot reap the child.
  EXPECT_EQ(read_file(at("o.txt")), std::to_string(handle) + "\n");
  errno = 0;
  EXPECT_EQ(crt::_cwait(nullptr, handle, crt::_WAIT_CHILD), -1);
  EXPECT_EQ(errno, ECHILD);

  // Detached: a session of its own, no keyboard.
  const char* detached[] = {
      "sh", "-c",
      "cat > in.txt; echo \"$$ $(cut -d' ' -f6 /proc/$$/stat)\" > d.tmp && mv d.tmp d.txt",
      nullptr};
  EXPECT_EQ(crt::_spawnv(crt::_P_DETACH, SH, detached), 0);
  ASSERT_TRUE(wait_for_file(at("d.txt")));
  std::string pid_and_session = read_file(at("d.txt"));
  size_t space = pid_and_session.find(' ');
  ASSERT_NE(space, std::string::npos);
  EXPECT_EQ(pid_and_session.substr(0, space) + "\n", pid_and_session.substr(space + 1));
  // The empty in.txt shows that cat met end of input at once: the detached child has no keyboard
  // to read.
  EXPECT_EQ(read_file(at("in.txt")), "");
  errno = 0;
  // A missing program under _P_DETACH fails at the call with ENOENT, not later in a child.
  EXPECT_EQ(crt::_spawnv(crt::_P_DETACH, "T:\\missing", argv), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Runs fn in a forked child and returns the child's exit code. The child reports a failed
// exec as 200 + errno (errno values in question are small).
int in_child(const std::function<intptr_t()>& fn) {
  // The child runs fn. An exec that succeeds never returns. If fn returns, errno holds the
  // failure, and _exit reports it as 200 + errno without running exit handlers or test teardown in
  // the child.
  pid_t pid = fork();
  if (pid == 0) {
    fn();
    _exit(200 + errno);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no case expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CrtProcess, ExecReplacesTheProcess) {
  fs::create_directory(at("sub"));
  DWORD error;
  ASSERT_TRUE(compat_path_set_current("T:\\sub", error));
  // PATH is reduced to /bin so that the p variants find sh there.
  ASSERT_EQ(crt::_putenv("PATH=/bin"), 0);
  // CODE is unset in the inherited environment, so the script exits 9. An envp holding CODE=17
  // makes it exit 17. This tells the ve variants from the others.
  const char* argv[] = {"sh", "-c", "pwd -P > exec.txt; exit ${CODE:-9}", nullptr};
  const char* envp[] = {"CODE=17", nullptr};
  struct Case {
    const char* label;
    std::function<intptr_t()> fn;
    int code;
  } const cases[] = {
      {"_execv", [&] { return crt::_execv(SH, argv); }, 9},
      {"_execve", [&] { return crt::_execve(SH, argv, envp); }, 17},
      {"_execvp", [&] { return crt::_execvp("sh", argv); }, 9},
      {"_execvpe", [&] { return crt::_execvpe("sh", argv, envp); }, 17},
      {"_spawnv overlay", [&] { return crt::_spawnv(crt::_P_OVERLAY, SH, argv); }, 9},
      {"missing", [&] { return crt::_execv("T:\\missing", argv); }, 200 + ENOENT},
      {"not found on PATH", [&] { return crt::_execvp("nothing-here", argv); }, 200 + ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(at("sub/exec.txt"));
    EXPECT_EQ(in_child(c.fn), c.code);
    // Only an exec that ran the script wrote exec.txt, and its contents show the model's directory
    // T:\sub.
    if (c.code < 200) {
      EXPECT_EQ(read_file(at("sub/exec.txt")), root_ + "/sub\n");
    }
  }
  // A failed exec in this process changes nothing, its working directory included.
  char before[PATH_MAX], after[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  write_program(at("sub/plain"), "data", 0644);
  errno = 0;
  // Here the exec runs in the test process itself. A file of mode 0644 fails with EACCES, the call
  // returns, and the test goes on.
  EXPECT_EQ(crt::_execv("T:\\sub\\plain", argv), -1);
  EXPECT_EQ(errno, EACCES);
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
}

TEST_F(CrtProcess, SystemRunsThroughTheInterpreter) {
  // A null command only asks whether an interpreter is available; 1 means one is.
  EXPECT_EQ(crt::system(nullptr), 1);
  struct Case {
    const char* command;
    int code;
  } const cases[] = {{"exit 4", 4},
                     {"true", 0},
                     {"echo hi > sys.txt", 0},
                     {"no-such-command-here 2>/dev/null", 127}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(crt::system(c.command), c.code);
  }
  EXPECT_EQ(read_file(at("sys.txt")), "hi\n");

  // COMSPEC, when it names a program, is the interpreter, given "-c".
  write_program(at("fakesh"), "#!/bin/sh\nprintf '%s|' \"$@\" > args.txt\nexec /bin/sh \"$@\"\n");
  ASSERT_EQ(crt::_putenv("COMSPEC=T:\\fakesh"), 0);
  EXPECT_EQ(crt::system("exit 6"), 6);
  EXPECT_EQ(read_file(at("args.txt")), "-c|exit 6|");
  EXPECT_EQ(crt::system(nullptr), 1);
  // A COMSPEC that names nothing runnable falls back to /bin/sh.
  ASSERT_EQ(crt::_putenv("COMSPEC=T:\\missing.exe"), 0);
  EXPECT_EQ(crt::system("exit 8"), 8);
  std::string interpreter;
  // compat_command_interpreter reports the interpreter that system would use now: /bin/sh, after
  // the fallback.
  ASSERT_TRUE(compat_command_interpreter(interpreter));
  EXPECT_EQ(interpreter, "/bin/sh");
}

}  // namespace
