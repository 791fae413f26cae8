// TEMPORARY STAND-IN for the child-process front end (see diag_internal.h): starts nothing and
// answers 0. The real one, in platform/process, formats the command with lang_vsprintf and
// starts it detached, in the TMP directory; this file goes when that unit is in the tree.
#include "platform/diag/diag_internal.h"

int zem_start_background_process(const char* /*format*/, ...) { return 0; }
