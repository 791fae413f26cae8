// The file layer's runtime open, for callers outside the file layer.
//
// This header is the narrow interface through which the platform layer reaches the file
// layer: platform and pfa call each other, and platform sees pfa only through what is
// declared here, so that the libraries' dependency stays one-way at link level
// (platform -> pfa -> baselib).
#pragma once

#include "baselib/srcrtl/btkstreams.h"

// Opens `name` (in the internal encoding, relative names against the current directory) with
// the runtime mode string `mode`, as the runtime's fopen does. Null on failure.
//
// TEMPORARY STAND-IN: until the file layer's directory cache exists, this is the runtime
// library's open (btk_fopen) with no cache bookkeeping.
crt::FILE* pfa_rtl_fopen(const char* name, const char* mode);
