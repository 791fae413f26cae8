// The process-wide start-up switches and the exported platform names.
#pragma once

// Three byte flags, false at load, set once at start-up from the environment by a global
// initialiser (btk_static_init_state_flags, btkstatic.h): a variable that exists counts as set,
// whatever its value (empty included).
struct baselibState {
  bool nointeract;    // NOINTERACT: a fatal error raises a non-continuable exception instead of exiting
  bool noexit;        // NOEXIT: stored only
  bool hardmemdebug;  // HARDMEMDEBUG: stored only
};
extern baselibState theCTState;

extern const char* const ZEM_MACHINE_TYPE;  // "i486_nt"
extern const char* const ZEM_OS_TYPE;       // "WIN32"
