// Test seams of the services: the parent hook that nothing in the system installs, and a way back
// to the state of a fresh process. Only the file layer and its tests include this header.
#pragma once

#include "pfa/services/pfa_services.h"

// Installs the hook asked first for the parent of a directory (null: none).
void pfa_services_set_parent_hook(pfa_parent_hook hook);

// Forgets what the services made on first use: the current-directory record (released), the
// home record, the standard-error pfa and its tried flag, the "ctpfa" row (as after a reset of
// the notifications) and the two machine names. The parent hook is removed too.
void pfa_services_test_reset();
