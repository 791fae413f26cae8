// The start-up switches and the exported platform names.
#include "baselib/base/btkstate.h"

#include "baselib/srcrtl/btkrtl.h"

constinit baselibState theCTState = {false, false, false};

const char* const ZEM_MACHINE_TYPE = "i486_nt";
const char* const ZEM_OS_TYPE = "WIN32";

void btk_static_init_state_flags() {
  theCTState.nointeract = btk_getenv("NOINTERACT") != nullptr;
  theCTState.hardmemdebug = btk_getenv("HARDMEMDEBUG") != nullptr;
  theCTState.noexit = btk_getenv("NOEXIT") != nullptr;
}
