// TEMPORARY STAND-IN for the trap stack (see traps.h).
#include "baselib/threadlibsrc/traps.h"

thrLocalObject* thr_trap_stack_object = nullptr;

void thr_raise_trap(int) {}
