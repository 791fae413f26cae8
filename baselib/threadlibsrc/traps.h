// The per-thread trap stack: the library's non-local error exit.
//
// TEMPORARY STAND-IN: nothing in this program pushes a trap, so a raise finds an empty stack
// and returns. The full trap stack with its collections replaces this file.
#pragma once

class thrLocalObject;

// The thread-local object whose value is each thread's trap stack; made by the memory
// manager's thread set-up.
extern thrLocalObject* thr_trap_stack_object;

// Raises a trap code; returns when no trap catches it.
void thr_raise_trap(int code);
