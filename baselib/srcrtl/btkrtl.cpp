// TEMPORARY STAND-IN for the dispatch table's environment entries (see btkrtl.h).
#include "baselib/srcrtl/btkrtl.h"

#include "compat/crt/environ.h"

char* btk_getenv(const char* name) { return crt::getenv(name); }
int btk_putenv(const char* text) { return crt::_putenv(text); }
