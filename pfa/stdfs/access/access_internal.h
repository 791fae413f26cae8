// Shared by the units of the access module: composing a method's operating-system path, and
// cutting the trailing separator of a directory text.
#pragma once

#include "pfa/handle/pfa_handle.h"

// The operating-system path of p into out (PFA_NAME_SIZE bytes), composed the way `how` says
// (PFAFS_MIXED_CASE or PFAFS_FULL_NAME) by pfafs_os_path: 0; 11 for an invalid pfa; `elsewhere`
// for a name of another machine; 4 when it cannot be composed (out is then empty).
int pfafs_access_os_path(int how, pfa* p, char* out, int elsewhere);

// Removes one trailing '\' of `text` unless it follows a colon ("C:\" stays); 1 when removed.
int pfafs_cut_backslash(char* text);
