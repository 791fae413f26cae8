// CreateProcess over posix_spawn. The wide form converts its text to UTF-8 and both forms meet
// in one start routine. A child's record is shared by its two handles and its reaper thread;
// the reaper waits without reaping (WNOWAIT), marks the record under its lock and only then
// reaps, so TerminateProcess, which signals under the same lock, never reaches a recycled pid.
#include "compat/win32/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "compat/crt/spawn_options_internal.h"
#include "compat/crt/environ.h"
#include "compat/crt/process.h"
#include "compat/crt/process_internal.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/paths/path_model.h"
#include "compat/text/utf16.h"
#include "compat/win32/process_internal.h"
#include "compat/base/winerror.h"

// The caller's own environment, handed to posix_spawn when the request carries no block of its own
// (has_environment false).
extern char** environ;

namespace {

// Sets the thread's last error and returns false, so a BOOL function can end with return
// fail(code) and give FALSE.
bool fail(DWORD code) {
  SetLastError(code);
  return false;
}

// --- Children and their handles ---

struct child_record {
  // Stays the child's pid for signalling until the reaper's waitpid, which runs under lock, so a
  // holder of lock that sees exited false may still kill it.
  pid_t pid;
  // Guards exited, exit_code, terminated and terminate_code, and is held across the reaping
  // waitpid.
  std::mutex lock;
  // Notified once, after exited is set, waking the waiters of both handles.
  std::condition_variable ended;
  bool exited = false;
  // STILL_ACTIVE until the reaper stores the real code; GetExitCode* read it under lock.
  DWORD exit_code = STILL_ACTIVE;
  bool terminated = false;  // TerminateProcess signalled it
  // Only the first TerminateProcess call's code is kept; later calls signal again but leave it.
  DWORD terminate_code = 0;
  explicit child_record(pid_t p) : pid(p) {}
};

// The process handle and the thread handle are two of these over one record; is_thread only
// decides which API accepts the handle, and both become signalled together.
struct child_handle final : compat_kernel_object {
  std::shared_ptr<child_record> child;
  bool is_thread;
  child_handle(std::shared_ptr<child_record> c, bool thread) : child(std::move(c)), is_thread(thread) {}

  // A 0 timeout polls: wait_for with a predicate checks it before waiting and returns its value at
  // the deadline, so spurious wakes never report WAIT_TIMEOUT early.
  DWORD wait(DWORD ms) override {
    std::unique_lock<std::mutex> guard(child->lock);
    auto done = [this] { return child->exited; };
    if (ms == INFINITE)
      child->ended.wait(guard, done);
    else if (!child->ended.wait_for(guard, std::chrono::milliseconds(ms), done))
      return WAIT_TIMEOUT;
    return WAIT_OBJECT_0;
  }
};

// Runs on a detached thread holding its own shared_ptr, so the record outlives every handle the
// caller closes.
void reap(std::shared_ptr<child_record> child) {
  siginfo_t info{};
  // WNOWAIT blocks until the child has ended but leaves it a zombie, so its pid cannot be reused
  // yet; retried while interrupted by a signal.
  while (waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  int status = 0;
  {
    std::lock_guard<std::mutex> guard(child->lock);
    // The real reap happens under lock, and exited is set before the lock is released, so
    // TerminateProcess either signals before the pid is freed or sees exited and does not signal.
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The TerminateProcess code replaces the status only when the child really died of SIGKILL; a
    // child that exited on its own before the signal landed keeps its own status, e.g. exit(3)
    // then TerminateProcess(h, 7) still gives 3.
    bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (child->terminated && killed)
      child->exit_code = child->terminate_code;
    else
      child->exit_code = static_cast<DWORD>(compat_exit_code(status));
    child->exited = true;
  }
  // Notified after the lock is released; every waiter on either handle wakes and rechecks exited.
  child->ended.notify_all();
}

// A thread handle given where a process handle is wanted (or the reverse), or a handle of another
// kind, gives ERROR_INVALID_HANDLE.
child_handle* as_child(HANDLE h, bool thread) {
  auto* c = dynamic_cast<child_handle*>(compat_handle_lookup(h));
  if (c == nullptr || c->is_thread != thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return c;
}

// --- Finding the program ---

// ERROR_SUCCESS when path is a regular file this process may execute.
DWORD runnable(const std::string& path) {
  struct stat st;
  // A stat failure becomes the error compat_fs_missing_error picks for this path and errno.
  if (compat_fs_sys().stat(path.c_str(), &st) != 0) return compat_fs_missing_error(path, errno);
  // A directory or a file failing access(X_OK), which checks the real user and group ids, is
  // ERROR_ACCESS_DENIED.
  if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// A Windows program name, resolved and checked; error is set when false.
bool resolve_program(const std::string& name, bool from_environment, std::string& out, DWORD& error) {
  compat_path p;
  // PATH entries go through compat_resolve_env_name, everything else through the plain path model.
  bool ok = from_environment ? compat_resolve_env_name(name.c_str(), p, error)
                             : compat_path_resolve(name.c_str(), 0, p, error);
  if (!ok) return false;
  // A name that resolves to anything but a file path is ERROR_FILE_NOT_FOUND.
  if (p.kind != compat_path_kind::FILE) {
    error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  error = runnable(p.linux_path);
  if (error != ERROR_SUCCESS) return false;
  out = p.linux_path;
  return true;
}

// A bare name: the current directory, then PATH. A found file that cannot be run makes the
// answer ERROR_ACCESS_DENIED when nothing runnable comes after it.
bool search_program(const std::string& name, std::string& out, DWORD& error) {
  // A backslash, slash or colon means a path, e.g. "bin\\tool" or "C:tool", resolved once and
  // never searched.
  if (name.find_first_of("\\/:") != std::string::npos) return resolve_program(name, false, out, error);
  // The answer stays ERROR_FILE_NOT_FOUND unless some candidate existed but could not be run; e.g.
  // PATH "A;B" with A\tool not executable and no B\tool gives ERROR_ACCESS_DENIED, while an
  // executable B\tool would still win.
  DWORD answer = ERROR_FILE_NOT_FOUND;
  if (resolve_program(name, false, out, error)) return true;
  if (error == ERROR_ACCESS_DENIED) answer = error;
  if (const char* path = crt::getenv("PATH")) {
    for (std::string dir : compat_split_search_list(path)) {
      // A separator is added so the entry and name join, e.g. "C:\\bin" and "tool" give
      // "C:\\bin\\tool".
      if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
      if (resolve_program(dir + name, true, out, error)) return true;
      if (error == ERROR_ACCESS_DENIED) answer = error;
    }
  }
  error = answer;
  return false;
}

// --- The request, in UTF-8 ---

struct start_request {
  // The text pointers are borrowed, from the caller (A form) or from locals holding converted text
  // (W form), and must stay valid until start returns.
  const char* application = nullptr;
  const char* command_line = nullptr;
  const char* directory = nullptr;
  DWORD flags = 0;
  // Entries in UTF-8; has_environment separates an empty block (child gets no variables) from no
  // block (child inherits environ).
  std::vector<std::string> environment;
  bool has_environment = false;
  DWORD startup_flags = 0;
  // In the order hStdInput, hStdOutput, hStdError, matching descriptors 0, 1 and 2.
  HANDLE std_handles[3] = {nullptr, nullptr, nullptr};
};

// Any bit outside this set, e.g. CREATE_SUSPENDED, makes start fail with ERROR_INVALID_PARAMETER.
constexpr DWORD ACCEPTED_FLAGS = DETACHED_PROCESS | CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP |
                                 CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS |
                                 IDLE_PRIORITY_CLASS | HIGH_PRIORITY_CLASS |
                                 BELOW_NORMAL_PRIORITY_CLASS | ABOVE_NORMAL_PRIORITY_CLASS;

// Reads entries until an empty one, e.g. "A=1\0B=2\0\0" gives {"A=1", "B=2"} and a block starting
// with 0 gives none. Narrow entries are only checked by converting to UTF-16 and discarding the
// result; on a bad entry it returns false with earlier entries already appended.
template <typename Unit>
bool read_environment(const Unit* block, std::vector<std::string>& out) {
  for (const Unit* entry = block; *entry != 0;) {
    size_t n = 0;
    while (entry[n] != 0) ++n;
    std::string text;
    if constexpr (sizeof(Unit) == 1) {
      text.assign(reinterpret_cast<const char*>(entry), n);
      std::u16string check;
      if (!compat_utf8_to_utf16(text.data(), text.size(), check)) return false;
    } else {
      if (!compat_utf16_to_utf8(entry, n, text)) return false;
    }
    out.push_back(std::move(text));
    // Steps past the entry and its terminating 0.
    entry += n + 1;
  }
  return true;
}

// A null block leaves has_environment false, so the child inherits the caller's environment.
bool take_environment(LPVOID block, DWORD flags, start_request& r) {
  if (block == nullptr) return true;
  r.has_environment = true;
  bool ok = (flags & CREATE_UNICODE_ENVIRONMENT)
                ? read_environment(static_cast<const char16_t*>(block), r.environment)
                : read_environment(static_cast<const unsigned char*>(block), r.environment);
  // True on success, else sets ERROR_INVALID_PARAMETER and gives false.
  return ok || fail(ERROR_INVALID_PARAMETER);
}

// The Linux descriptor for one standard handle: -1 keeps the caller's.
bool std_descriptor(HANDLE h, int& fd) {
  fd = -1;
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return true;
  const compat_kernel_object* source = compat_handle_lookup(h);
  // Table objects that do not stand on a Linux descriptor, and unknown handles, are rejected.
  if (source == nullptr || source->descriptor() < 0) return fail(ERROR_INVALID_HANDLE);
  fd = source->descriptor();
  return true;
}


// Every check (flags, program, directory, handles) comes before posix_spawn, so a failure up to
// there leaves nothing started and no handle made.
bool start(const start_request& r, LPPROCESS_INFORMATION info) {
  // Rejects unknown bits and the pair DETACHED_PROCESS with CREATE_NEW_CONSOLE together.
  if ((r.flags & ~ACCEPTED_FLAGS) != 0 ||
      (r.flags & (DETACHED_PROCESS | CREATE_NEW_CONSOLE)) == (DETACHED_PROCESS | CREATE_NEW_CONSOLE))
    return fail(ERROR_INVALID_PARAMETER);

  std::vector<std::string> args;
  if (r.command_line != nullptr) args = compat_split_command_line(r.command_line);
  std::string program;
  DWORD error = ERROR_SUCCESS;
  // An empty application name counts as none, so the command line supplies the program.
  if (r.application != nullptr && *r.application != '\0') {
    if (!resolve_program(r.application, false, program, error)) return fail(error);
    // With no command line the child's argv[0] is the application name as given, not its resolved
    // path.
    if (args.empty()) args.push_back(r.application);
  } else {
    // No application and an empty or all-blank command line leave no program.
    if (args.empty()) return fail(ERROR_INVALID_PARAMETER);
    if (!search_program(args[0], program, error)) return fail(error);
  }

  compat_path dir;
  if (!compat_path_resolve(r.directory != nullptr ? r.directory : ".", 0, dir, error))
    return fail(error == ERROR_INVALID_NAME ? ERROR_INVALID_NAME : ERROR_DIRECTORY);
  struct stat st;
  if (dir.kind != compat_path_kind::FILE || stat(dir.linux_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(ERROR_DIRECTORY);

  int fds[3] = {-1, -1, -1};
  // Without STARTF_USESTDHANDLES all three handles are ignored and the child inherits descriptors
  // 0 to 2.
  if (r.startup_flags & STARTF_USESTDHANDLES) {
    for (int i = 0; i < 3; ++i)
      if (!std_descriptor(r.std_handles[i], fds[i])) return false;
  }

  compat_spawn_options options;
  posix_spawn_file_actions_addchdir_np(&options.actions, dir.linux_path.c_str());
  short spawn_flags = 0;
  // A new session has no controlling terminal; /dev/null is opened for input only when no input
  // handle was given, so it never competes with the dup2 added below.
  if (r.flags & (DETACHED_PROCESS | CREATE_NEW_CONSOLE)) {
    spawn_flags |= POSIX_SPAWN_SETSID;
    if (fds[0] < 0) posix_spawn_file_actions_addopen(&options.actions, 0, "/dev/null", O_RDONLY, 0);
  } else if (r.flags & CREATE_NEW_PROCESS_GROUP) {
    spawn_flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child's own pid its group id.
    posix_spawnattr_setpgroup(&options.attributes, 0);
  }
  posix_spawnattr_setflags(&options.attributes, spawn_flags);
  for (int i = 0; i < 3; ++i)
    if (fds[i] >= 0) posix_spawn_file_actions_adddup2(&options.actions, fds[i], i);

  std::vector<char*> argv;
  // The pointers point into args and r.environment, which live past posix_spawn.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : r.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int e = posix_spawn(&pid, program.c_str(), &options.actions, &options.attributes, argv.data(),
                      r.has_environment ? envp.data() : environ);
  // The errno posix_spawn returns, e.g. for a file the kernel cannot execute, is mapped to a
  // Windows code.
  if (e != 0) return fail(compat_win32_error_from_errno(e));

  auto child = std::make_shared<child_record>(pid);
  try {
    // The thread takes its own copy of the shared_ptr.
    std::thread(reap, child).detach();
  } catch (const std::system_error&) {
    // Without a reaper the child could be neither waited for nor reaped later: undo it.
    kill(pid, SIGKILL);
    // Reaped here because no reaper thread exists to do it.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  auto* process_object = new child_handle(child, false);
  auto* thread_object = new child_handle(child, true);
  HANDLE process = compat_handle_insert(process_object);
  // The thread handle is inserted only when the process handle was.
  HANDLE thread = process ? compat_handle_insert(thread_object) : nullptr;
  if (thread == nullptr) {
    // The child runs on, as it would on Windows had the caller closed its handles.
    if (process) CloseHandle(process);
    else delete process_object;
    delete thread_object;
    return fail(ERROR_TOO_MANY_OPEN_FILES);
  }
  info->hProcess = process;
  info->hThread = thread;
  info->dwProcessId = static_cast<DWORD>(pid);
  // Both ids are the pid, as the child's main thread carries it.
  info->dwThreadId = static_cast<DWORD>(pid);
  // Success clears the last error.
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

// The same reader CreateProcess uses, for checking it outside this unit.
bool compat_read_environment_block(const void* block, bool unicode, std::vector<std::string>& entries) {
  return unicode ? read_environment(static_cast<const char16_t*>(block), entries)
                 : read_environment(static_cast<const unsigned char*>(block), entries);
}

// The first argument is taken by the program rules, then each loop pass takes one more; e.g. x "a
// b" c\"d gives {x, a b, c"d}.
std::vector<std::string> compat_split_command_line(const std::string& line) {
  std::vector<std::string> args;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t i = 0, n = line.size();
  while (i < n && blank(line[i])) ++i;
  // An empty or all-blank line gives no arguments.
  if (i == n) return args;

  std::string arg;
  if (line[i] == '"') {
    size_t end = line.find('"', i + 1);
    if (end == std::string::npos) end = n;
    args.push_back(line.substr(i + 1, end - i - 1));
    // Resumes right after the closing quote with no blank needed, so "a"b gives {a, b}.
    i = end < n ? end + 1 : n;
  } else {
    size_t end = i;
    while (end < n && !blank(line[end])) ++end;
    args.push_back(line.substr(i, end - i));
    i = end;
  }

  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (i == n) return args;
    arg.clear();
    // Quoting is per argument; while quoted, blanks are kept as part of it.
    bool quoted = false;
    while (i < n && (quoted || !blank(line[i]))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          // Halves the run, e.g. four backslashes then a quote give two backslashes and the quote
          // toggles quoting; three give one backslash and a literal quote.
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        // A doubled quote inside quotes adds one quote and then the toggle ends quoting, e.g.
        // "a""b" gives a"b, the last quote reopening quoting to the end.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          ++i;
        }
        quoted = !quoted;
        ++i;
      } else {
        arg += line[i++];
      }
    }
    // Pushed even when empty, so "" alone yields an empty argument.
    args.push_back(arg);
  }
}

namespace {
// The rest of a request is the same in both forms: flags, environment, standard handles.
template <typename StartupInfo>
BOOL start_with(start_request& r, DWORD creation_flags, LPVOID environment, const StartupInfo& startup,
                LPPROCESS_INFORMATION process_information) {
  r.flags = creation_flags;
  r.startup_flags = startup.dwFlags;
  r.std_handles[0] = startup.hStdInput;
  r.std_handles[1] = startup.hStdOutput;
  r.std_handles[2] = startup.hStdError;
  // A bad environment block fails before anything is resolved or started.
  if (!take_environment(environment, creation_flags, r)) return FALSE;
  return start(r, process_information) ? TRUE : FALSE;
}
}  // namespace

// Security attributes and bInheritHandles are unnamed and unused.
BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creation_flags, LPVOID environment,
                    LPCSTR current_directory, LPSTARTUPINFOA startup_info,
                    LPPROCESS_INFORMATION process_information) {
  // Checked before any other input is read.
  if (startup_info == nullptr || process_information == nullptr) return fail(ERROR_INVALID_PARAMETER);
  start_request r;
  r.application = application_name;
  r.command_line = command_line;
  r.directory = current_directory;
  return start_with(r, creation_flags, environment, *startup_info, process_information);
}

BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creation_flags, LPVOID environment,
                    LPCWSTR current_directory, LPSTARTUPINFOW startup_info,
                    LPPROCESS_INFORMATION process_information) {
  if (startup_info == nullptr || process_information == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // Hold the converted UTF-8 text until start_with returns.
  std::string application, line, directory;
  start_request r;
  if (!compat_utf16_arg(application_name, application, r.application) ||
      !compat_utf16_arg(command_line, line, r.command_line) ||
      !compat_utf16_arg(current_directory, directory, r.directory))
    return fail(ERROR_INVALID_PARAMETER);
  return start_with(r, creation_flags, environment, *startup_info, process_information);
}

namespace {

BOOL exit_code_of(HANDLE h, bool thread, LPDWORD exit_code) {
  child_handle* c = as_child(h, thread);
  if (c == nullptr) return FALSE;
  // The handle is checked first, so a bad handle reports ERROR_INVALID_HANDLE even when exit_code
  // is null.
  if (exit_code == nullptr) return fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> guard(c->child->lock);
  *exit_code = c->child->exit_code;
  return TRUE;
}

}  // namespace

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) { return exit_code_of(process, false, exit_code); }
// A thread handle reports the same code as its process handle.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) { return exit_code_of(thread, true, exit_code); }

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  child_handle* c = as_child(process, false);
  if (c == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(c->child->lock);
  // Once reaped the pid may belong to another process, so it is never signalled.
  if (c->child->exited) return fail(ERROR_ACCESS_DENIED);
  // Not yet reaped, so the pid is still this child's, even if it has just ended.
  if (!c->child->terminated) {
    // Example: TerminateProcess(h, 5) then TerminateProcess(h, 9) leaves 5.
    c->child->terminated = true;
    c->child->terminate_code = exit_code;
  }
  // The result of kill is not checked; a child that ended before the signal keeps its own status,
  // as the reaper decides.
  kill(c->child->pid, SIGKILL);
  return TRUE;
}
