// The start-up switches and the exported platform names.
#include "baselib/base/btkstate.h"

constinit baselibState theCTState = {false, false, false};

const char* const ZEM_MACHINE_TYPE = "i486_nt";
const char* const ZEM_OS_TYPE = "WIN32";
