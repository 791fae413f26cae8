// The per-thread trap stack: the library's non-local error exit.
//
// Each thread has a stack of traps; a trap holds a mask of trap codes, the context saved where
// it was armed and a queue of clean-up calls. Raising a code runs the clean-ups of the traps from
// the top outward, removing each trap as it is passed, and jumps back into the context of the
// first whose mask holds the code (that trap is removed too: the code at its context runs
// disarmed). A raise no trap catches returns, its traps gone. The thread's mutexes are released
// only when the raise ends in a jump, before any clean-up runs; a raise that returns leaves its
// raiser holding its locks.
//
// Before the memory manager makes the trap-stack thread-local object, every thread shares one
// record; afterwards each thread gets its own on first use. Nothing in the tool arms a trap, so
// its raises (the memory manager's code 2 on running out of memory) find an empty stack and
// return. traps_seams.h arms and disarms traps for tests.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "baselib/containers/dsdatcol.h"

class thrLocalObject;

// A clean-up call: the function is called with its 16 argument words in order.
using trapCleanupFunction = void (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                     uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                     uintptr_t, uintptr_t);
struct trapCleanup {  // allocated with operator new
  trapCleanupFunction function;
  uintptr_t args[16];
  trapCleanup* next;
};

// One trap; copied as a whole.
struct trap {
  uint32_t mask;  // catches a code when mask & code is non-zero
  jmp_buf context;
  trapCleanup* cleanups;  // head of the queue
};

struct thrTrapStack {
  dsXArray<trap> stack;  // the top is the last element
  int enabled = 1;       // while 0 a raise only records its code as pending
  int pending = 0;
  int pending_code = 0;
  int suspended = 0;  // while set a raise does nothing
  int busy = 0;       // set while a raise runs: a nested raise returns at once
};

// The thread-local object whose value is each thread's trap stack; made by the memory
// manager's thread set-up.
extern thrLocalObject* thr_trap_stack_object;

// The calling thread's trap stack, made on first use; null only when it cannot be allocated.
thrTrapStack* thr_get_trap_stack();

// Raises a trap code; returns only when no trap catches it (after printing
// " ALL TRAPS EXAUSTED\n" when there were traps), or at once when the stack is empty, busy or
// suspended, or records the code as pending when the stack is disabled.
void thr_raise_trap(int code);

// Thread-exit clean-up of a stack from thr_get_trap_stack: deletes its traps' clean-up calls
// without running them, its collection and the record.
void thr_free_trap_stack(void* stack);
