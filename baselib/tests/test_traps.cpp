// The trap stack and its ds collections: clean-ups from the top outward, the context a raise
// resumes, the traps a raise removes, the mutexes it releases (only when it jumps), the pending,
// suspended and busy states; the collection family's operations and fatal paths. Raises run in
// forked children: they jump, print and change the thread's records for good.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "baselib/tests/abort_hook.h"
#include "baselib/base/btkstate.h"
#include "baselib/containers/dsdatcol.h"
#include "baselib/tests/child.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/threadlibsrc/traps.h"
#include "baselib/threadlibsrc/traps_seams.h"

namespace {

std::string trace;

void note(uintptr_t a0, uintptr_t a1, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
          uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t a15) {
  char text[80];
  std::snprintf(text, sizeof text, "[%ju,%ju,%ju]", static_cast<uintmax_t>(a0), static_cast<uintmax_t>(a1),
                static_cast<uintmax_t>(a15));
  trace += text;
}

// A clean-up that raises again: the busy stack makes the nested raise return at once.
void raise_again(uintptr_t code, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                 uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  trace += "[again]";
  thr_raise_trap(static_cast<int>(code));
  trace += "[back]";
}

void add_note(uintptr_t first, uintptr_t second) {
  const uintptr_t args[16] = {first, second, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99};
  ASSERT_TRUE(thr_add_trap_cleanup(note, args));
}

int depth() { return thr_get_trap_stack()->stack.Count(); }

thrMutex* held;  // locked by the raiser, with locking on
bool held_after() { return held->Owner() == GetCurrentThreadId(); }
void hold_a_mutex() {
  thr_set_locking(true, GetCurrentThreadId());
  held = thr_new_mutex();
  held->Lock();
}

// Arms an outer trap (mask 1) and an inner one (mask 4), two clean-ups each, raises `code` from
// inside the inner one and prints what ran, where it resumed and what is left.
void outer_and_inner(int code) {
  hold_a_mutex();
  trace.clear();
  static jmp_buf outer, inner;
  if (setjmp(outer) == 0) {
    int outer_depth = thr_push_trap(1, outer);
    add_note(1, 1);
    add_note(1, 2);
    if (setjmp(inner) == 0) {
      int inner_depth = thr_push_trap(4, inner);
      add_note(2, 1);
      add_note(2, 2);
      trace += "raise;";
      thr_raise_trap(code);
      trace += ";returned";
      thr_pop_trap(inner_depth);
    } else {
      trace += ";inner resumed";
    }
    thr_pop_trap(outer_depth);
  } else {
    trace += ";outer resumed";
  }
  std::printf("%s|depth %d|held %d\n", trace.c_str(), depth(), held_after());
}

TEST(Traps, ARaiseOnAnEmptyStackReturnsSilentlyHoldingItsLocks) {
  ChildResult r = run_in_child([] {
    hold_a_mutex();
    thr_raise_trap(2);
    std::printf("returned|held %d\n", held_after());
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "returned|held 1\n");
}

TEST(Traps, CleanUpsRunFromTheTopOutwardAndTheCatchingContextResumes) {
  struct Row {
    int code;
    const char* expected;
  };
  const Row rows[] = {
      // Caught by the outer trap: both queues run, inner first, each in its order; the raise
      // jumps, so the mutex is released; both traps are gone.
      {1, "raise;[2,1,99][2,2,99][1,1,99][1,2,99];outer resumed|depth 0|held 0\n"},
      // Caught by the inner trap: only its queue runs; the outer trap stays armed.
      {4, "raise;[2,1,99][2,2,99];inner resumed|depth 0|held 0\n"},
      {5, "raise;[2,1,99][2,2,99];inner resumed|depth 0|held 0\n"},
      // Caught by none: every queue runs, the traps are gone, the raiser keeps its lock.
      {8, " ALL TRAPS EXAUSTED\nraise;[2,1,99][2,2,99][1,1,99][1,2,99];returned|depth 0|held 1\n"},
  };
  for (const Row& row : rows) {
    ChildResult r = run_in_child([&row] { outer_and_inner(row.code); });
    EXPECT_TRUE(r.exited_with(0)) << row.code << r.describe();
    EXPECT_EQ(r.out, row.expected) << row.code;
  }
}

// A raise caught further out removes the traps it passes over: a later raise of their code goes
// to a trap whose frame is alive, never into the frame that is gone.
[[gnu::noinline]] void arm_and_raise(int code) {
  static jmp_buf gone;
  if (setjmp(gone) == 0) {
    thr_push_trap(4, gone);
    thr_raise_trap(code);
  }
  std::printf("resumed in a frame that is gone\n");
  std::fflush(stdout);
  _exit(3);
}

TEST(Traps, ALaterRaiseNeverJumpsIntoAFrameThatIsGone) {
  ChildResult r = run_in_child([] {
    static jmp_buf fours, ones;
    if (setjmp(fours) == 0) {
      thr_push_trap(4, fours);
      if (setjmp(ones) == 0) {
        thr_push_trap(1, ones);
        arm_and_raise(1);
      }
      std::printf("ones resumed, depth %d;", depth());
      thr_raise_trap(4);
      std::printf("not caught\n");
    } else {
      std::printf("fours resumed, depth %d\n", depth());
    }
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "ones resumed, depth 1;fours resumed, depth 0\n");
}

TEST(Traps, DisabledSuspendedAndBusyStacks) {
  ChildResult r = run_in_child([] {
    static jmp_buf context;
    if (setjmp(context) == 0) {
      int armed = thr_push_trap(2, context);
      add_note(7, 7);
      thrTrapStack* s = thr_get_trap_stack();
      s->enabled = 0;
      thr_raise_trap(2);
      std::printf("disabled: pending %d code %d depth %d trace [%s]\n", s->pending, s->pending_code, depth(),
                  trace.c_str());
      s->enabled = 1;
      s->suspended = 1;
      thr_raise_trap(2);
      std::printf("suspended: depth %d trace [%s]\n", depth(), trace.c_str());
      s->suspended = 0;
      const uintptr_t args[16] = {2};
      thr_add_trap_cleanup(raise_again, args);
      thr_raise_trap(2);
      thr_pop_trap(armed);
      std::printf("not caught\n");
    } else {
      std::printf("resumed: %s busy %d\n", trace.c_str(), thr_get_trap_stack()->busy);
    }
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out,
            "disabled: pending 1 code 2 depth 1 trace []\n"
            "suspended: depth 1 trace []\n"
            "resumed: [7,7,99][again][back] busy 0\n");
}

TEST(Traps, PoppingDropsTheQueueWithoutRunningIt) {
  ChildResult r = run_in_child([] {
    jmp_buf context;
    if (setjmp(context) != 0) return;
    int first = thr_push_trap(1, context);
    add_note(1, 1);
    int second = thr_push_trap(2, context);
    add_note(2, 2);
    thr_pop_trap(first);  // and the one left above it
    thr_pop_trap(second);  // already gone: nothing
    std::printf("depth %d trace [%s] %d\n", depth(), trace.c_str(), thr_add_trap_cleanup(note, {}));
    // The thread-exit clean-up deletes a record with armed traps and queued calls.
    thr_push_trap(1, context);
    add_note(3, 3);
    thrTrapStack* s = thr_get_trap_stack();
    thr_local_set(thr_trap_stack_object, nullptr);
    thr_free_trap_stack(s);
    std::printf("fresh depth %d trace [%s]\n", depth(), trace.c_str());
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "depth 0 trace [] 0\nfresh depth 0 trace []\n");
}

// --- The ds collections ------------------------------------------------------------------------

struct Item {
  int value;
};

TEST(DsCollections, XArrayGrowsContainsAndIterates) {
  dsXArray<Item> plain;
  EXPECT_TRUE(plain.IsEmpty());
  EXPECT_EQ(plain.Data(), nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(plain.Append(Item{i * i}));
  EXPECT_EQ(plain.Count(), 10);
  EXPECT_FALSE(plain.IsEmpty());
  EXPECT_TRUE(plain.Contains(9));
  EXPECT_FALSE(plain.Contains(10));  // the count itself
  EXPECT_EQ(plain.At(3)->value, 9);
  EXPECT_EQ(plain.At(3), plain.Data() + 3);

  dsBaseIter<Item>* it = plain.NewIterator();
  ASSERT_NE(it, nullptr);
  std::string walked;
  for (; !it->IsDone(); it->Next()) walked += std::to_string(it->Current()->value) + " ";
  EXPECT_EQ(walked, "0 1 4 9 16 25 36 49 64 81 ");
  it->Reset();
  it->Next();
  dsBaseIter<Item>* copy = it->Clone();
  copy->Next();
  EXPECT_EQ(it->Current()->value, 1);
  EXPECT_EQ(copy->Current()->value, 4);
  delete copy;
  delete it;

  plain.Truncate(4);
  EXPECT_EQ(plain.Count(), 4);
  EXPECT_FALSE(plain.Contains(4));
  plain.Truncate(7);  // never grows
  EXPECT_EQ(plain.Count(), 4);

  dsXArray<Item> sized(16, 0);  // a growth of 0 is 3
  ASSERT_TRUE(sized.Append(Item{1}));
  Item* first_block = sized.Data();
  for (int i = 0; i < 15; ++i) sized.Append(Item{i});
  EXPECT_EQ(sized.Data(), first_block);  // the first block held 16
  for (int i = 0; i < 4; ++i) sized.Append(Item{100 + i});
  EXPECT_EQ(sized.Count(), 20);
  EXPECT_EQ(sized.At(19)->value, 103);
  EXPECT_EQ(sized.At(0)->value, 1);
}

int dismiss(const char* message, const char* path, int line) {
  trace += std::string(message) + "|" + path + "|" + std::to_string(line) + "\n";
  return 0;
}

TEST(DsCollections, KeyedOperationsOfTheMapAreFatal) {
  struct Op {
    const char* message;
    const char* line;
    bool (*call)(dsXArray<Item>&);
  };
  const Op ops[] = {
      {"dsDataMap::Add ()", "297", [](dsXArray<Item>& a) { return a.Add(0, Item{1}); }},
      {"dsDataMap::Remove ()", "301", [](dsXArray<Item>& a) { return a.Remove(0); }},
      {"dsDataMap::Find ()", "305", [](dsXArray<Item>& a) {
         unsigned key;
         return a.Find(Item{1}, &key);
       }},
  };
  for (const Op& op : ops) {
    ChildResult r = run_in_child([&op] {
      theCTState.nointeract = false;
      dsXArray<Item> a;
      op.call(a);
    });
    EXPECT_TRUE(r.exited_with(1)) << op.message << r.describe();
    EXPECT_EQ(r.out, std::string(op.message) + "\n");
    // Dismissed by a hook: the operation reports failure.
    r = run_in_child([&op] {
      name_abort_hook(&dismiss);
      dsXArray<Item> a;
      bool result = op.call(a);
      std::printf("%d %s", result, trace.c_str());
    });
    EXPECT_TRUE(r.exited_with(0)) << op.message << r.describe();
    EXPECT_EQ(r.out, std::string("0 ") + op.message + "|baselib/inc/dsdatcol|" + op.line + "\n");
  }
}

}  // namespace
