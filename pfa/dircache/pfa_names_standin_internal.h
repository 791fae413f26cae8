// The runtime's view of a stand-in name, shared by the stand-in setters and the access test.
//
// TEMPORARY STAND-IN: goes with the name setters of pfa_names_standin.cpp.
#pragma once

#include "compat/crt/files.h"
#include "pfa/handle/pfa_internal.h"

// The runtime's status of `name`, or false when it does not exist or does not convert.
bool pfa_standin_stat_of(const char* name, struct crt::_stat64& st);
// The runtime's access test of `name` with `mode`.
bool pfa_standin_access_of(const char* name, int mode);
