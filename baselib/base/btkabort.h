// The fatal-error handler through which every internal assertion of the library ends, and the
// lookup of hooks named to the process by environment variables.
//
// A hook is named by the variable "BTK_<hook name>:<process id>", whose value is the hook's
// address in "%p" form. The fatal-error hook ("ABORT_HOOK") takes (message, source path, line)
// and returns 0 to dismiss the error.
#pragma once

using btkAbortHook = int (*)(const char* message, const char* source_path, int line);
using btkHookAddress = void (*)();

// The address named by the hook variable of `hook_name`, or null when the variable is absent or
// its value does not parse.
btkHookAddress btk_find_hook(const char* hook_name);

// Ends the process after printing `message` on standard output: with exit status 1, or under
// NOINTERACT with the non-continuable exception. Returns only when a fatal-error hook dismisses
// the error; the caller then goes on with its own fall-back result. The source path and line
// reach only the hook.
void btk_abort(const char* message, const char* source_path, int line);

// Guards the hook lookup only. Built and destroyed by the library's global initialiser and exit
// routine (btkstatic.h); null before and after, when the lookup goes unguarded.
class thrMutex;
extern thrMutex* btk_abort_mutex;
