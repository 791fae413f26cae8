// The services of the file layer that naming relies on: the home directory, the local-host test
// and the parent of a record.
//
// TEMPORARY STAND-IN: see pfa_services_standin.cpp; the file layer's services replace both files.
#pragma once

#include "pfa/handle/pfa_handle.h"

// out becomes a copy of the home directory: 0, or 1 when none can be determined.
int pfa_home_dir(pfa* out);
// 1 when the name is on this machine, 0 when on another host, -1 for an invalid pfa.
int pfa_is_local_host(pfa* p);
// parent becomes the directory that contains source: 0, 11 invalid pfas, 14 no parent.
int pfa_make_parent(pfa* source, pfa* parent);
