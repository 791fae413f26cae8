// Shared by the units of the access module: composing a method's operating-system path, and
// cutting the trailing separator of a directory text.
#pragma once

#include "pfa/handle/pfa_handle.h"

// The operating-system path of p into out (PFA_NAME_SIZE bytes), composed the way `how` says
// (PFAFS_MIXED_CASE or PFAFS_FULL_NAME). 0; 11 for an invalid pfa; 4 when it cannot be
// composed (out is then empty). A share's path never carries the private part: it names no
// file of the system.
int pfafs_access_os_path(int how, pfa* p, char* out);

// Removes one trailing '\' of `text` unless it follows a colon ("C:\" stays); 1 when removed.
int pfafs_cut_backslash(char* text);
