// Children are started with posix_spawn, whose glibc form reports a failed execve back to the
// caller, so every failure arrives as an errno before the call returns. The model's current
// directory reaches the child through a chdir file action; exec, which has no such action,
// changes directory itself and undoes it when execve fails.
#include "compat/crt/process.h"
#include "compat/crt/process_internal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "compat/crt/spawn_options_internal.h"
#include "compat/crt/environ.h"
#include "compat/base/winerror.h"

// The process's own environment, handed on when a caller gives no envp.
extern char** environ;

namespace {

constexpr const char* DEFAULT_INTERPRETER = "/bin/sh";

// Sets errno and returns false, so a failing check can end in a single return.
bool fail(int error) {
  errno = error;
  return false;
}

// The Linux directory a child starts in: the model's current directory.
bool child_directory(std::string& dir) {
  // "." resolves to the model's current directory, and its Linux path becomes the child's working
  // directory.
  compat_path p;
  DWORD error = 0;
  if (!compat_path_resolve(".", 0, p, error))
    return fail(compat_runtime_errno_from_windows(error));
  dir = p.linux_path;
  return true;
}

// 0 when path is a regular file this process may execute, else the errno execve would give.
int runnable(const std::string& path) {
  struct stat st;
  // A path component that turns out to be a file reports ENOENT, the same as a missing path.
  if (stat(path.c_str(), &st) != 0) return errno == ENOTDIR ? ENOENT : errno;
  // Directories, devices and files without execute permission all give EACCES.
  if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) return EACCES;
  return 0;
}

bool resolve_program(const char* name, std::string& out) {
  compat_path p;
  DWORD error = 0;
  if (!compat_path_resolve(name, 0, p, error))
    return fail(compat_runtime_errno_from_windows(error));
  // Only a file counts; a directory or a missing name gives ENOENT.
  if (p.kind != compat_path_kind::FILE) return fail(ENOENT);
  out = p.linux_path;
  return true;
}

// The program a _p function runs: a name with a separator or a drive is taken as it is;
// a bare name is looked for in the current directory, then along PATH.
bool find_program(const char* name, std::string& out) {
  // A backslash, slash or colon marks a path, which is resolved directly and not searched; whether
  // it can run is left for posix_spawn or execve to report.
  if (strpbrk(name, "\\/:") != nullptr) return resolve_program(name, out);
  int found_error = ENOENT;
  std::string candidate;
  if (resolve_program(name, candidate)) {
    int r = runnable(candidate);
    if (r == 0) {
      out = candidate;
      return true;
    }
    // EACCES is remembered so that a match that could not run is reported as EACCES, not ENOENT,
    // when no later directory has a runnable one.
    if (r == EACCES) found_error = EACCES;
  }
  if (const char* path = crt::getenv("PATH")) {
    for (const std::string& dir : compat_split_search_list(path)) {
      std::string windows_name = dir;
      // A separator is added only when the entry lacks one, so "C:\bin" and "C:\bin\" give the
      // same name.
      if (windows_name.back() != '\\' && windows_name.back() != '/') windows_name += '\\';
      windows_name += name;
      compat_path p;
      DWORD error = 0;
      // compat_resolve_env_name lets PATH entries that are rooted but have no drive resolve on C:.
      if (!compat_resolve_env_name(windows_name.c_str(), p, error) ||
          p.kind != compat_path_kind::FILE)
        continue;
      int r = runnable(p.linux_path);
      if (r == 0) {
        out = p.linux_path;
        return true;
      }
      if (r == EACCES) found_error = EACCES;
    }
  }
  return fail(found_error);
}

bool valid_request(const char* name, const char* const* argv) {
  if (name == nullptr || *name == '\0' || argv == nullptr || argv[0] == nullptr || *argv[0] == '\0')
    return fail(EINVAL);
  return true;
}

char* const* env_or_inherited(const char* const* envp) {
  return envp ? const_cast<char* const*>(envp) : environ;
}


int wait_exit_code(pid_t pid) {
  int status = 0;
  // Retried on EINTR; any other failure gives -1 with waitpid's errno.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return compat_exit_code(status);
}

// _P_NOWAITO and _P_DETACH: an intermediate process starts the child and ends at once, so
// the child is adopted by init and nobody has to reap it.
pid_t spawn_orphan(const std::string& program, compat_spawn_options& options, char* const* argv,
                   char* const* envp) {
  int channel[2];
  // O_CLOEXEC keeps the pipe from reaching the spawned program; only the intermediate's write uses
  // it.
  if (pipe2(channel, O_CLOEXEC) != 0) return -1;
  pid_t intermediate = fork();
  if (intermediate < 0) {
    int error = errno;
    close(channel[0]);
    close(channel[1]);
    errno = error;
    return -1;
  }
  if (intermediate == 0) {
    struct {
      int error;
      pid_t pid;
    } report = {0, -1};
    // The intermediate sends posix_spawn's error and the child's pid through the pipe, then exits,
    // which leaves the child to init.
    report.error = posix_spawn(&report.pid, program.c_str(), &options.actions, &options.attributes,
                               argv, envp);
    ssize_t written = write(channel[1], &report, sizeof report);
    _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
  }
  close(channel[1]);
  struct {
    int error;
    pid_t pid;
  } report = {EAGAIN, -1};
  ssize_t got;
  do {
    got = read(channel[0], &report, sizeof report);
  } while (got < 0 && errno == EINTR);
  close(channel[0]);
  // The intermediate is reaped here, so it leaves no zombie.
  wait_exit_code(intermediate);
  if (got != static_cast<ssize_t>(sizeof report)) report.error = EAGAIN;
  if (report.error != 0) {
    errno = report.error;
    return -1;
  }
  return report.pid;
}

intptr_t spawn_program(int mode, const std::string& program, const char* const* argv,
                       const char* const* envp) {
  std::string dir;
  if (!child_directory(dir)) return -1;
  compat_spawn_options options;
  // The chdir action runs only in the child, so the caller's own directory stays as it is.
  posix_spawn_file_actions_addchdir_np(&options.actions, dir.c_str());
  if (mode == crt::_P_DETACH) {
    // A detached child gets its own session and reads stdin from /dev/null.
    posix_spawnattr_setflags(&options.attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&options.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  char* const* args = const_cast<char* const*>(argv);
  char* const* env = env_or_inherited(envp);
  if (mode == crt::_P_NOWAITO || mode == crt::_P_DETACH) {
    pid_t pid = spawn_orphan(program, options, args, env);
    if (pid < 0) return -1;
    // _P_DETACH answers 0; _P_NOWAITO answers the pid, although that child is not this process's
    // to wait for.
    return mode == crt::_P_DETACH ? 0 : pid;
  }
  pid_t pid = -1;
  int error = posix_spawn(&pid, program.c_str(), &options.actions, &options.attributes, args, env);
  if (error != 0) {
    errno = error;
    return -1;
  }
  // With _P_NOWAIT the caller gets the pid and collects it with _cwait; _P_WAIT waits here and
  // returns the exit code.
  if (mode == crt::_P_NOWAIT) return pid;
  int code = wait_exit_code(pid);
  if (code == -1 && errno == ECHILD) return -1;
  return code;
}

intptr_t exec_program(const std::string& program, const char* const* argv,
                      const char* const* envp) {
  std::string dir;
  if (!child_directory(dir)) return -1;
  // The current Linux directory is kept as an O_PATH handle so it can be restored if execve fails;
  // if it cannot be opened, a failed execve leaves the process in the new directory.
  int saved = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (chdir(dir.c_str()) != 0) {
    int error = errno;
    if (saved >= 0) close(saved);
    errno = error == ENOTDIR ? ENOENT : error;
    return -1;
  }
  // execve returns only on failure; on success the process image is replaced.
  execve(program.c_str(), const_cast<char* const*>(argv), env_or_inherited(envp));
  int error = errno;
  if (saved >= 0) {
    if (fchdir(saved) != 0) {
      // The old directory is gone; the process stays where the model's directory is.
    }
    close(saved);
  }
  errno = error;
  return -1;
}

// The range check takes the mode constants to be numbered contiguously from _P_WAIT to _P_DETACH.
bool valid_mode(int mode) { return mode >= crt::_P_WAIT && mode <= crt::_P_DETACH; }

intptr_t run(int mode, const char* name, const char* const* argv, const char* const* envp,
             bool search) {
  if (!valid_request(name, argv)) return -1;
  if (!valid_mode(mode)) {
    errno = EINVAL;
    return -1;
  }
  std::string program;
  // The _p functions search the current directory and then PATH; the others resolve the name as
  // given.
  if (!(search ? find_program(name, program) : resolve_program(name, program))) return -1;
  if (mode == crt::_P_OVERLAY) return exec_program(program, argv, envp);
  return spawn_program(mode, program, argv, envp);
}

}  // namespace

bool compat_resolve_env_name(const char* value, compat_path& out, DWORD& error) {
  // A path rooted with one slash or backslash and no drive, such as "\Windows\cmd.exe", is placed
  // on drive C:; a name starting with two separators goes through unchanged.
  if (value != nullptr && (value[0] == '/' || value[0] == '\\') && value[1] != '/' &&
      value[1] != '\\') {
    std::string on_c = std::string("C:") + value;
    return compat_path_resolve(on_c.c_str(), 0, out, error);
  }
  return compat_path_resolve(value, 0, out, error);
}

bool compat_command_interpreter(std::string& linux_path) {
  const char* comspec = crt::getenv("COMSPEC");
  // COMSPEC is used only when it names a runnable file; otherwise /bin/sh is used, and false means
  // neither can run.
  if (comspec != nullptr && *comspec != '\0') {
    compat_path p;
    DWORD error = 0;
    if (compat_resolve_env_name(comspec, p, error) && p.kind == compat_path_kind::FILE &&
        runnable(p.linux_path) == 0) {
      linux_path = p.linux_path;
      return true;
    }
  }
  if (runnable(DEFAULT_INTERPRETER) != 0) return false;
  linux_path = DEFAULT_INTERPRETER;
  return true;
}

pid_t compat_start_command(const char* command, int child_fd, int parent_fd) {
  std::string interpreter, dir;
  if (!compat_command_interpreter(interpreter)) {
    errno = ENOENT;
    return -1;
  }
  if (!child_directory(dir)) return -1;
  compat_spawn_options options;
  posix_spawn_file_actions_addchdir_np(&options.actions, dir.c_str());
  // The child sees parent_fd as its child_fd (for example, a pipe end as its stdout) before the
  // interpreter runs the command with -c.
  posix_spawn_file_actions_adddup2(&options.actions, parent_fd, child_fd);
  const char* argv[] = {interpreter.c_str(), "-c", command, nullptr};
  pid_t pid = -1;
  int error = posix_spawn(&pid, interpreter.c_str(), &options.actions, &options.attributes,
                          const_cast<char* const*>(argv), environ);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

int compat_exit_code(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  // A death by signal maps above 128, as a shell reports it: SIGKILL (9) gives 137. Any other
  // status gives -1.
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

namespace crt {

intptr_t _execv(const char* path, const char* const* argv) {
  return run(_P_OVERLAY, path, argv, nullptr, false);
}
intptr_t _execve(const char* path, const char* const* argv, const char* const* envp) {
  return run(_P_OVERLAY, path, argv, envp, false);
}
intptr_t _execvp(const char* file, const char* const* argv) {
  return run(_P_OVERLAY, file, argv, nullptr, true);
}
intptr_t _execvpe(const char* file, const char* const* argv, const char* const* envp) {
  return run(_P_OVERLAY, file, argv, envp, true);
}

intptr_t _spawnv(int mode, const char* path, const char* const* argv) {
  return run(mode, path, argv, nullptr, false);
}
intptr_t _spawnve(int mode, const char* path, const char* const* argv, const char* const* envp) {
  return run(mode, path, argv, envp, false);
}
intptr_t _spawnvp(int mode, const char* file, const char* const* argv) {
  return run(mode, file, argv, nullptr, true);
}
intptr_t _spawnvpe(int mode, const char* file, const char* const* argv, const char* const* envp) {
  return run(mode, file, argv, envp, true);
}

intptr_t _cwait(int* termstat, intptr_t handle, int /*action*/) {
  // Spawned pids are positive, so the 0 returned for _P_DETACH and the -1 of a failure are
  // refused.
  if (handle <= 0) {
    errno = ECHILD;
    return -1;
  }
  int status = 0;
  while (waitpid(static_cast<pid_t>(handle), &status, 0) < 0) {
    // Every waitpid failure other than EINTR is reported as ECHILD; action is ignored, since the
    // handle names one process.
    if (errno != EINTR) {
      errno = ECHILD;
      return -1;
    }
  }
  if (termstat) *termstat = compat_exit_code(status);
  return handle;
}

int system(const char* command) {
  std::string interpreter;
  // A null command only asks whether an interpreter exists, answering 1 or 0.
  if (command == nullptr) return compat_command_interpreter(interpreter) ? 1 : 0;
  if (!compat_command_interpreter(interpreter)) {
    errno = ENOENT;
    return -1;
  }
  const char* argv[] = {interpreter.c_str(), "-c", command, nullptr};
  // Goes through spawn_program with _P_WAIT, so the result is the interpreter's exit code or -1;
  // the command line reaches the interpreter unchanged after -c.
  return static_cast<int>(spawn_program(_P_WAIT, interpreter, argv, nullptr));
}

}  // namespace crt

std::vector<std::string> compat_split_search_list(const char* list) {
  std::vector<std::string> entries;
  std::string entry;
  for (const char* c = list;; ++c) {
    // A colon right after a single letter is a drive colon and stays in the entry; every other ':'
    // or ';' separates entries. Example: "C:\bin;/usr/bin:/opt" gives "C:\bin", "/usr/bin" and
    // "/opt".
    bool drive_colon =
        *c == ':' && entry.size() == 1 && isalpha(static_cast<unsigned char>(entry[0]));
    if (*c == '\0' || *c == ';' || (*c == ':' && !drive_colon)) {
      // Empty entries, from doubled or trailing separators, are dropped.
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
      if (*c == '\0') return entries;
    } else {
      entry += *c;
    }
  }
}
