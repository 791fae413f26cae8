// Arming and disarming traps, for tests (nothing in the tool arms one). The context is saved by
// the caller, in the frame that must stay alive while the trap is armed:
//
//   jmp_buf context;
//   if (setjmp(context) == 0) {
//     int depth = thr_push_trap(mask, context);
//     ...                      // may raise
//     thr_pop_trap(depth);
//   } else {
//     ...                      // resumed by a raise; the trap is already gone
//   }
#pragma once

#include <csetjmp>
#include <cstdint>

// Pushes a trap for `mask` with a copy of `context`; returns the depth to hand to thr_pop_trap,
// or -1 when no trap could be pushed.
int thr_push_trap(uint32_t mask, const jmp_buf context);

// Removes the trap pushed at `depth` and any left above it, deleting their clean-up calls
// without running them; nothing when a raise has already removed it.
void thr_pop_trap(int depth);

// Queues a clean-up call at the end of the top trap's queue; false when there is no trap or no
// memory.
bool thr_add_trap_cleanup(void (*function)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                           uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                           uintptr_t, uintptr_t, uintptr_t, uintptr_t),
                          const uintptr_t (&args)[16]);
