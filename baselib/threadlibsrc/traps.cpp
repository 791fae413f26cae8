// The trap stack: records per thread, raising, and the arming used by tests (traps.h,
// traps_seams.h).
#include "baselib/threadlibsrc/traps.h"

#include <cstring>
#include <new>

#include "baselib/intinc/btkprintf.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/threadlibsrc/traps_seams.h"

thrLocalObject* thr_trap_stack_object = nullptr;

namespace {

// The record every thread uses before the thread-local object exists (start-up, one thread).
thrTrapStack* shared_stack = nullptr;

thrTrapStack* new_stack() { return new (std::nothrow) thrTrapStack; }

void delete_cleanups(trap* t) {
  while (trapCleanup* c = t->cleanups) {
    t->cleanups = c->next;
    delete c;
  }
}

// Runs the clean-ups of the trap at `index`, head first. The trap is looked up again for each:
// a clean-up may arm traps of its own and move the block.
void run_cleanups(thrTrapStack* s, int index) {
  while (trapCleanup* c = s->stack.At(static_cast<unsigned>(index))->cleanups) {
    s->stack.At(static_cast<unsigned>(index))->cleanups = c->next;
    c->next = nullptr;
    const uintptr_t* a = c->args;
    c->function(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
    delete c;
  }
}

}  // namespace

namespace {

// The calling thread's record when it has one: a raise on a thread without one has no trap to
// find, and must not allocate (it may come from running out of memory).
thrTrapStack* existing_stack() {
  if (thr_trap_stack_object == nullptr) return shared_stack;
  return static_cast<thrTrapStack*>(thr_trap_stack_object->GetValue());
}

}  // namespace

thrTrapStack* thr_get_trap_stack() {
  if (thr_trap_stack_object == nullptr) {
    if (shared_stack == nullptr) shared_stack = new_stack();
    return shared_stack;
  }
  if (void* value = thr_trap_stack_object->GetValue()) return static_cast<thrTrapStack*>(value);
  thrTrapStack* s = new_stack();
  if (s == nullptr) return nullptr;
  thr_trap_stack_object->SetValue(s);
  thr_at_thread_exit(thr_free_trap_stack, s);
  return s;
}

void thr_raise_trap(int code) {
  thrTrapStack* s = existing_stack();
  if (s == nullptr || s->busy || s->stack.IsEmpty() || s->suspended) return;
  if (!s->enabled) {
    s->pending = 1;
    s->pending_code = code;
    return;
  }
  s->busy = 1;
  auto catches = [code](const trap* t) { return (t->mask & static_cast<uint32_t>(code)) != 0; };
  bool caught = false;
  for (int i = 0; i < s->stack.Count() && !caught; ++i) caught = catches(s->stack.At(static_cast<unsigned>(i)));
  // Only a raise that ends in a jump leaves the raiser's frames, and with them its locks.
  if (caught) thr_release_thread_mutexes(GetCurrentThreadId());
  while (int n = s->stack.Count()) {
    run_cleanups(s, n - 1);
    trap t;
    std::memcpy(static_cast<void*>(&t), s->stack.At(static_cast<unsigned>(n - 1)), sizeof t);
    s->stack.Truncate(n - 1);  // passed over: a later raise never jumps into its frame
    if (catches(&t)) {
      s->busy = 0;
      longjmp(t.context, 1);
    }
  }
  btk_printf(" ALL TRAPS EXAUSTED\n");
  s->busy = 0;
}

void thr_free_trap_stack(void* stack) {
  auto* s = static_cast<thrTrapStack*>(stack);
  if (s == nullptr) return;
  for (int i = 0; i < s->stack.Count(); ++i) delete_cleanups(s->stack.At(static_cast<unsigned>(i)));
  delete s;
}

// --- Arming, for tests ---------------------------------------------------------------------------

int thr_push_trap(uint32_t mask, const jmp_buf context) {
  thrTrapStack* s = thr_get_trap_stack();
  if (s == nullptr) return -1;
  trap t;
  t.mask = mask;
  std::memcpy(static_cast<void*>(t.context), context, sizeof(jmp_buf));
  t.cleanups = nullptr;
  int depth = s->stack.Count();
  return s->stack.Append(t) ? depth : -1;
}

void thr_pop_trap(int depth) {
  thrTrapStack* s = thr_get_trap_stack();
  if (s == nullptr || depth < 0) return;
  for (int i = depth; i < s->stack.Count(); ++i) delete_cleanups(s->stack.At(static_cast<unsigned>(i)));
  s->stack.Truncate(depth);
}

bool thr_add_trap_cleanup(trapCleanupFunction function, const uintptr_t (&args)[16]) {
  thrTrapStack* s = thr_get_trap_stack();
  if (s == nullptr || s->stack.IsEmpty()) return false;
  auto* c = new (std::nothrow) trapCleanup;
  if (c == nullptr) return false;
  c->function = function;
  std::memcpy(c->args, args, sizeof c->args);
  c->next = nullptr;
  trapCleanup** tail = &s->stack.At(static_cast<unsigned>(s->stack.Count() - 1))->cleanups;
  while (*tail) tail = &(*tail)->next;
  *tail = c;
  return true;
}
