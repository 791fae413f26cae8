// The file layer's runtime open (see pfa/bridge/pfa_bridge.h).
#include "pfa/bridge/pfa_bridge.h"

#include "baselib/srcrtl/btkrtl.h"

crt::FILE* pfa_rtl_fopen(const char* name, const char* mode) { return btk_fopen(name, mode); }
