// Child processes the Windows way: CreateProcessA/W, GetExitCodeProcess/Thread and
// TerminateProcess. A child is a Linux process started with posix_spawn; its process handle
// and its thread handle are two entries of the kernel handle table over one shared record,
// and both are signalled (WaitForSingleObject) when the child ends. Each child has a reaper
// thread that waits for it, so a child whose handles are closed early never stays a zombie.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - The command line is split into argv by CommandLineToArgvW's rules (compat_split_command_line
//   below); nothing else re-quotes it, so the child sees exactly those arguments.
// - The program: the application name when one is given, resolved through the path model and
//   never searched for (as on Windows). Otherwise the first token of the command line; a token
//   with a separator or a drive is resolved as it is, a bare one is looked for in the model's
//   current directory and then along PATH (entries split on ';', and on ':' except a drive
//   letter's; entries rooted without a drive are read on C:), as the runtime's _spawnvp does.
//   No extension is ever appended. Windows's retry of a blank-containing unquoted name one
//   word at a time is not done: callers quote program names that hold blanks.
// - Errors: ERROR_FILE_NOT_FOUND when the program does not exist, ERROR_PATH_NOT_FOUND when
//   its directory does not, ERROR_ACCESS_DENIED for a directory or a file without execute
//   permission, ERROR_BAD_EXE_FORMAT when the kernel cannot run it (no "#!" and not ELF),
//   ERROR_DIRECTORY for a current directory that is missing or not a directory,
//   ERROR_INVALID_PARAMETER for no program at all, a missing startup or information record,
//   an environment block that is not valid text, or an unsupported creation flag.
// - Creation flags: DETACHED_PROCESS and CREATE_NEW_CONSOLE start the child in a new session
//   (no controlling terminal) with standard input from /dev/null unless standard handles are
//   given; asking for both is ERROR_INVALID_PARAMETER, as on Windows. CREATE_NEW_PROCESS_GROUP
//   makes the child lead a process group of its own. CREATE_NO_WINDOW and the priority classes
//   are accepted and change nothing (no windows; the child keeps the caller's nice value).
//   CREATE_SUSPENDED, the debug flags and any other flag are ERROR_INVALID_PARAMETER.
// - Standard handles: with STARTF_USESTDHANDLES, each of hStdInput/hStdOutput/hStdError that
//   names a table object standing on a Linux descriptor (a file from CreateFile; see
//   compat_kernel_object::descriptor) becomes the child's descriptor 0/1/2, sharing its
//   position with the caller's handle as an inherited handle does; null or
//   INVALID_HANDLE_VALUE leaves the caller's descriptor in place; any other value (an event,
//   a directory) is ERROR_INVALID_HANDLE. bInheritHandles is accepted and has no
//   effect: descriptors without close-on-exec reach the child, as inheritable handles do.
// - The environment block: "NAME=value" strings each ended by a 0, the block by a second 0;
//   narrow text is UTF-8, CREATE_UNICODE_ENVIRONMENT makes it UTF-16 for both A and W. Entries
//   are passed as they are (names keep their case). Null inherits the caller's environment.
// - The startup record's desktop, title, position, size, fill and show-window fields are
//   accepted and ignored; cb is not checked (callers sized for 32 bits pass 68).
// - dwThreadId is the child's process id: the main thread of a Linux process carries it.
// - Exit codes: a child that exits gives its status (0..255); one killed by signal N gives
//   128 + N, as the runtime's functions do; one ended by TerminateProcess gives the code that
//   call passed. STILL_ACTIVE (259) while it runs. TerminateProcess sends SIGKILL to the child
//   only (not to its group); on a child that has already ended it fails with
//   ERROR_ACCESS_DENIED, as on Windows.
// - The caller must not reap children itself (waitpid(-1, ...)); the reaper threads do.
#pragma once

#include <string>
#include <vector>

#include "compat/win32/handles.h"
#include "compat/base/wintypes.h"

// The startup records. They hold pointers, so their sizes are those of 64-bit Windows (104).
struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

static_assert(sizeof(STARTUPINFOA) == 104 && sizeof(STARTUPINFOW) == 104);
static_assert(sizeof(PROCESS_INFORMATION) == 24);

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

constexpr DWORD STILL_ACTIVE = 259;

BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line,
                    LPSECURITY_ATTRIBUTES process_attributes, LPSECURITY_ATTRIBUTES thread_attributes,
                    BOOL inherit_handles, DWORD creation_flags, LPVOID environment,
                    LPCSTR current_directory, LPSTARTUPINFOA startup_info,
                    LPPROCESS_INFORMATION process_information);
BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line,
                    LPSECURITY_ATTRIBUTES process_attributes, LPSECURITY_ATTRIBUTES thread_attributes,
                    BOOL inherit_handles, DWORD creation_flags, LPVOID environment,
                    LPCWSTR current_directory, LPSTARTUPINFOW startup_info,
                    LPPROCESS_INFORMATION process_information);

// STILL_ACTIVE while the child runs, then its exit code. ERROR_INVALID_HANDLE for a handle
// that is not a process handle (resp. thread handle).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
BOOL TerminateProcess(HANDLE process, UINT exit_code);

// Splits a command line as CommandLineToArgvW does:
// - Arguments are separated by runs of blanks (space, tab) outside quotes; leading blanks are
//   skipped.
// - The first argument (the program) is special: when it starts with '"' it runs to the next
//   '"' (or the end) and may hold blanks; otherwise to the first blank. Backslashes are plain
//   characters in it, and the text right after its closing quote starts the next argument.
// - In the others, 2n backslashes before a '"' give n backslashes and the '"' opens or closes
//   quoting; 2n+1 backslashes before a '"' give n backslashes and a literal '"'; backslashes
//   not before a '"' are plain. Inside quotes, '""' gives a literal '"' and ends the quoting
//   (so three quotes in a row outside quotes make one literal quote). A '""' pair alone is an
//   empty argument; quoting left open runs to the end of the line.
// An empty or all-blank line gives no arguments.
std::vector<std::string> compat_split_command_line(const std::string& command_line);
