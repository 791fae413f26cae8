// The Microsoft runtime's process functions: the _exec and _spawn families, _cwait and
// system, over posix_spawn and execve. Program names are Windows names (UTF-8) resolved
// through the path model; every child starts in the path model's current directory, which
// the model keeps to itself (it never calls chdir(2)), so each start sets it for the child.
// No state is kept: a child started without waiting is the caller's to _cwait for.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - Arguments reach the child one for one as argv; nothing is joined into a command line and
//   parsed again, so no quoting is needed or applied.
// - The environment: a null array inherits the caller's environment; an explicit array is
//   passed as it is, names unchanged.
// - _P_WAIT returns the child's exit code; a child killed by signal N counts as exit code
//   128 + N (the shell's convention; Windows has no signals). _P_NOWAIT returns the child's
//   process id as the "process handle", for _cwait. _P_NOWAITO starts the child through a
//   short-lived intermediate so that it is adopted by init and never left a zombie; the
//   result is its process id, which cannot be waited for, as on Windows. _P_DETACH does the
//   same in a new session with standard input from /dev/null (no console, no keyboard) and
//   returns 0. _P_OVERLAY replaces the process (execve), where Windows starts a new one and
//   exits.
// - _exec*: the working directory is set with chdir(2) just before execve and put back when
//   execve fails, so a failed exec leaves the process as it was. Stream buffers are not
//   flushed first (the Microsoft runtime asks callers to flush too); descriptors without
//   close-on-exec stay open in the new program, as open files do on Windows.
// - Program search (_execvp, _execvpe, _spawnvp, _spawnvpe): a name with no separator and no
//   drive is tried in the current directory first and then in each PATH entry, as the
//   Microsoft runtime does. No extension (.com, .exe, .bat, .cmd) is ever appended: Linux
//   programs carry none. PATH entries are separated by ';', and by ':' except the colon of a
//   drive letter ("C:\bin"), so both a Windows PATH and the Linux one are read. The first
//   entry holding an executable regular file wins; when none does, ENOENT, or EACCES when a
//   match was found that cannot be run.
// - Names taken from the environment (PATH entries, COMSPEC) are Windows names, except that
//   one rooted without a drive ("/usr/bin") is read on drive C:, where the Linux environment's
//   own paths live, whatever drive is current.
// - The command interpreter (system, _popen) is COMSPEC when it names an executable file,
//   else /bin/sh; either is run as INTERPRETER -c COMMAND. system(NULL) is 1 when that
//   interpreter exists.
// - Errors: a null or empty program name, a null argument vector or a null or empty first
//   argument give EINVAL and -1, as does an unknown mode; a name the path model refuses gives
//   the runtime's errno for it (EINVAL for an invalid name, ENOENT for a missing place); a
//   program that cannot be started gives the errno of the failed start (ENOENT, EACCES,
//   ENOEXEC, E2BIG, ENOMEM).
#pragma once

#include <cstdint>

namespace crt {

constexpr int _P_WAIT = 0;
constexpr int _P_NOWAIT = 1;
constexpr int _P_OVERLAY = 2;
constexpr int _P_NOWAITO = 3;
constexpr int _P_DETACH = 4;

constexpr int _WAIT_CHILD = 0;
constexpr int _WAIT_GRANDCHILD = 1;

// -1 with errno on failure; on success they do not return.
intptr_t _execv(const char* path, const char* const* argv);
intptr_t _execve(const char* path, const char* const* argv, const char* const* envp);
intptr_t _execvp(const char* file, const char* const* argv);
intptr_t _execvpe(const char* file, const char* const* argv, const char* const* envp);

// The result depends on the mode (see above); -1 with errno on failure.
intptr_t _spawnv(int mode, const char* path, const char* const* argv);
intptr_t _spawnve(int mode, const char* path, const char* const* argv, const char* const* envp);
intptr_t _spawnvp(int mode, const char* file, const char* const* argv);
intptr_t _spawnvpe(int mode, const char* file, const char* const* argv, const char* const* envp);

// Waits for a child started with _P_NOWAIT; stores its exit code in termstat (when not null)
// and returns the handle, or -1 with ECHILD. action (_WAIT_CHILD, _WAIT_GRANDCHILD) is
// accepted and has no effect, as on Windows NT.
intptr_t _cwait(int* termstat, intptr_t handle, int action);

// Runs a command through the interpreter and returns its exit code; -1 with errno when it
// cannot be started. A null command asks whether an interpreter exists (1) or not (0).
int system(const char* command);

}  // namespace crt
