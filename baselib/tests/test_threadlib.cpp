// The thread library: the locking switch, mutex misuse, the registry of mutexes, thread-local
// slots and their reuse, the lazy mutex pattern and the set of MT-safe statics.
#include <gtest/gtest.h>

#include <cstdarg>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "baselib/tests/abort_hook.h"
#include "baselib/base/btkabort.h"
#include "baselib/base/btkstate.h"
#include "baselib/tests/child.h"
#include "baselib/threadlibsrc/threadlib.h"

namespace {

// Turns thread locking on for one test. Mutexes that saw it on keep locking afterwards, so
// each test makes its own.
struct LockingOn {
  // Passes the calling thread's id when switching locking on; the destructor switches it off with
  // 0.
  LockingOn() { thr_set_locking(true, GetCurrentThreadId()); }
  ~LockingOn() { thr_set_locking(false, 0); }
};

// Names a hook that prints each fatal message and returns 0, after which the tests expect the code
// to go on; static so the hook outlives the call.
void dismiss_fatal_errors() {
  static auto hook = +[](const char* message, const char*, int) {
    printf("fatal: %s\n", message);
    return 0;
  };
  name_abort_hook(hook);
}

TEST(ThrMutex, WithLockingOffNothingLocksOrReports) {
  // With locking off, a plain mutex takes two Locks and three Unlocks without complaint and never
  // records an owner.
  thrMutex plain(false);
  plain.Lock();
  plain.Lock();
  EXPECT_EQ(plain.Owner(), 0u);
  plain.Unlock();
  plain.Unlock();
  plain.Unlock();
  EXPECT_EQ(thr_locking_enabled(), 0);
  EXPECT_EQ(thr_is_main_thread(), 1);
}

TEST(ThrMutex, RecursiveMutexNeedsOneUnlockPerLock) {
  LockingOn on;
  // Three Locks give a recursion count of 2, counting only the locks after the first; the owner
  // stays until the third Unlock.
  thrMutex m(true);
  for (int i = 0; i < 3; ++i) m.Lock();
  EXPECT_EQ(m.Owner(), GetCurrentThreadId());
  EXPECT_EQ(m.RecursionCount(), 2);
  m.Unlock();
  m.Unlock();
  EXPECT_EQ(m.RecursionCount(), 0);
  EXPECT_EQ(m.Owner(), GetCurrentThreadId());
  m.Unlock();
  EXPECT_EQ(m.Owner(), 0u);
}

TEST(ThrMutex, SerialisesThreadsOnceLockingIsOn) {
  LockingOn on;
  // Four threads add 5000 each, 20000 in all only if the increments never overlap; thrMutexLocker
  // releases the lock at the end of each iteration.
  thrMutex m(false);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        thrMutexLocker hold(&m);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 20000);
}

TEST(ThrMutex, MisuseIsFatalAndGoesOnWhenDismissed) {
  struct Case {
    const char* name;
    void (*misuse)(thrMutex&);
  };
  const Case cases[] = {
      {"second lock of a plain mutex", [](thrMutex& m) { m.Lock(), m.Lock(); }},
      {"unlock by a thread that does not own it", [](thrMutex& m) { m.Unlock(); }},
  };
  for (const Case& c : cases) {
    // Without a hook, each misuse prints the message and ends the child with status 1.
    ChildResult r = run_in_child([&c] {
      theCTState.nointeract = false;
      unname_abort_hook();
      thr_set_locking(true, GetCurrentThreadId());
      thrMutex m(false);
      c.misuse(m);
    });
    EXPECT_TRUE(r.exited_with(1)) << c.name << r.describe();
    EXPECT_EQ(r.out, "Thread can't lock non-recursive mutex twice or unlock non-locked mutex\n") << c.name;

    // With the dismissing hook the message gets the "fatal: " prefix and the child goes on to
    // print.
    r = run_in_child([&c] {
      dismiss_fatal_errors();
      thr_set_locking(true, GetCurrentThreadId());
      thrMutex m(false);
      c.misuse(m);
      printf("went on");
    });
    EXPECT_TRUE(r.exited_with(0)) << c.name << r.describe();
    EXPECT_EQ(r.out, "fatal: Thread can't lock non-recursive mutex twice or unlock non-locked mutex\nwent on")
        << c.name;
  }
}

TEST(ThrBaseObject, IllegalCastsAreFatalAndGiveNull) {
  ChildResult r = run_in_child([] {
    // Each wrong As call reports a fatal error and returns null; the matching ones return the
    // object itself.
    dismiss_fatal_errors();
    thrLocalObject local;
    thrMutex mutex(false);
    thrBaseObject& a = local;
    thrBaseObject& b = mutex;
    bool results[6];  // in this order, so that the reports come in it
    results[0] = a.AsCThread() == nullptr;
    results[1] = a.AsMutex() == nullptr;
    results[2] = a.AsSemaphore() == nullptr;
    results[3] = b.AsLocalObject() == nullptr;
    results[4] = a.AsLocalObject() == &local;
    results[5] = b.AsMutex() == &mutex;
    for (bool ok : results) printf("%d ", ok);
    printf("\n");
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out,
            "fatal: Illegal casting from thrBaseObject to thrCThread\n"
            "fatal: Illegal casting from thrBaseObject to thrMutex\n"
            "fatal: Illegal casting from thrBaseObject to thrSemaphore\n"
            "fatal: Illegal casting from thrBaseObject to thrLocalObject\n"
            "1 1 1 1 1 1 \n");
}

TEST(ThrMutex, RegistryCountsLiveMutexesAndReleasesAThreadsLocks) {
  // The count is taken first, so the checks hold whatever earlier tests left registered.
  int before = thr_mutex_count();
  {
    LockingOn on;
    thrMutex* a = thr_new_recursive_mutex();
    thrMutex* b = thr_new_mutex();
    // The guard's mutex is recursive and is the third one counted.
    MT_LIBRARY_GUARD guard;
    EXPECT_TRUE(guard.IsRecursive());
    EXPECT_EQ(thr_mutex_count(), before + 3);
    std::thread([&] {
      a->Lock();
      a->Lock();
      b->Lock();
      // Each held mutex is released once: a's recursion count of 1 drops to 0 while the thread
      // keeps owning it, and b is freed.
      thr_release_thread_mutexes(GetCurrentThreadId());
      EXPECT_EQ(a->Owner(), GetCurrentThreadId());  // one release each: the recursion count first
      EXPECT_EQ(a->RecursionCount(), 0);
      EXPECT_EQ(b->Owner(), 0u);
      // The last Unlock frees a before the thread ends.
      a->Unlock();
    }).join();
    delete a;
    delete b;
  }
  // Deleting a and b and leaving the guard's scope bring the count back to where it started.
  EXPECT_EQ(thr_mutex_count(), before);
}

// Takes the slots that earlier tests left on the free list, so that the next new objects come
// from the top; the caller deletes them at its end.
std::vector<thrLocalObject*> take_free_slots() {
  std::vector<thrLocalObject*> taken;
  while (thr_local_free_slot_count() > 0) taken.push_back(new thrLocalObject);
  return taken;
}

TEST(ThrLocalObject, SlotsAreReusedFromTheFreeListAndTheTop) {
  std::vector<thrLocalObject*> earlier_free = take_free_slots();
  // The next slot at the top is base, so new objects take base, base + 1 and base + 2 in turn.
  int base = thr_local_next_slot();
  int free_before = thr_local_free_slot_count();
  auto* a = new thrLocalObject;
  auto* b = new thrLocalObject;
  auto* c = new thrLocalObject;
  EXPECT_EQ(a->Slot(), base);
  EXPECT_EQ(b->Slot(), base + 1);
  EXPECT_EQ(c->Slot(), base + 2);
  // Deleting b puts base + 1 on the free list, which d then takes back.
  delete b;
  EXPECT_EQ(thr_local_free_slot_count(), free_before + 1);
  auto* d = new thrLocalObject;
  EXPECT_EQ(d->Slot(), base + 1);
  // Deleting c, the top slot, lowers the next number to base + 2 instead of growing the free list.
  delete c;
  EXPECT_EQ(thr_local_next_slot(), base + 2);

  // Destroying B and then C: the next number drops once, B's slot waits on the free list.
  auto* e = new thrLocalObject;  // base + 2
  delete d;
  delete e;
  EXPECT_EQ(thr_local_next_slot(), base + 2);
  EXPECT_EQ(thr_local_free_slot_count(), free_before + 1);
  // f takes base + 1 from the free list rather than a slot from the top.
  auto* f = new thrLocalObject;
  EXPECT_EQ(f->Slot(), base + 1);
  delete f;
  delete a;
  // The slots taken at the start go back last, leaving the free list as earlier tests left it.
  for (thrLocalObject* o : earlier_free) delete o;
}

TEST(ThrLocalObject, ValuesArePerThreadAndStartNull) {
  thrLocalObject low;
  std::vector<thrLocalObject*> more;
  // Made after low, so high holds a higher slot than low.
  for (int i = 0; i < 6; ++i) more.push_back(new thrLocalObject);
  thrLocalObject* high = more.back();
  int here = 1;
  // Set only on the main thread, so the other thread must read null.
  thr_local_set(&low, &here);
  std::thread([&] {
    EXPECT_EQ(thr_local_get(&low), nullptr);  // never set on this thread
    int there = 2;
    // SetValue returns the value it stored.
    EXPECT_EQ(high->SetValue(&there), &there);
    EXPECT_EQ(thr_local_get(high), &there);
    EXPECT_EQ(thr_local_get(&low), nullptr);  // the slots below were filled with null
    for (int i = 0; i + 1 < 6; ++i) EXPECT_EQ(thr_local_get(more[i]), nullptr);
  }).join();
  // Back on the main thread its own value remains, and high, set only on the other thread, reads
  // null.
  EXPECT_EQ(thr_local_get(&low), &here);
  EXPECT_EQ(thr_local_get(high), nullptr);
  for (auto* o : more) delete o;
}

TEST(ThrLocalObject, AReusedSlotStartsEmptyOnEveryThread) {
  // A second thread keeps its value array alive across the reuse.
  std::promise<void> set_there, reused, checked;
  // Free slots are taken first so that new_object gets old_object's slot back.
  std::vector<thrLocalObject*> earlier_free = take_free_slots();
  auto* old_object = new thrLocalObject;
  thrLocalObject* new_object = nullptr;
  int here = 1, there = 2;
  old_object->SetValue(&here);
  std::thread other([&] {
    // The other thread fills the same slot and keeps running, so its value array is still alive
    // when the slot is reused.
    old_object->SetValue(&there);
    set_there.set_value();
    reused.get_future().wait();
    EXPECT_EQ(new_object->GetValue(), nullptr);
    checked.set_value();
  });
  set_there.get_future().wait();
  int slot = old_object->Slot();
  delete old_object;
  new_object = new thrLocalObject;
  ASSERT_EQ(new_object->Slot(), slot);
  // The reused slot reads null here and on the other thread, though both had set it before the
  // delete.
  EXPECT_EQ(new_object->GetValue(), nullptr);
  reused.set_value();
  checked.get_future().wait();
  other.join();
  delete new_object;
  for (thrLocalObject* o : earlier_free) delete o;
}

TEST(ThreadLibrary, NoThreadRecordToRegisterIn) {
  int calls = 0;
  // Registration returns 0 here; the callback is not expected to run.
  EXPECT_EQ(thr_at_thread_exit([](void* n) { ++*static_cast<int*>(n); }, &calls), 0);
  thrTlsIndex* record = thr_tls_index_new();
  ASSERT_NE(record, nullptr);
  thr_tls_index_set(record, &calls);
  // The record's index is a plain TLS index, so a value set through the record reads back with
  // TlsGetValue.
  EXPECT_EQ(TlsGetValue(record->index), &calls);
  thr_tls_index_free(record);
}

// The multithreading switch is off at load and reads the same as an int and as a byte.
TEST(ThreadLibrary, TheMultithreadingSwitchReadsAsIntAndAsByte) {
  // Both readers give 0 at load and then follow thr_set_multithreaded.
  EXPECT_EQ(thr_is_multithreaded(), 0);
  EXPECT_EQ(thr_multithreaded(), 0);
  thr_set_multithreaded(true);
  EXPECT_EQ(thr_is_multithreaded(), 1);
  EXPECT_EQ(thr_multithreaded(), 1);
  EXPECT_EQ(thr_locking_enabled(), 0);  // the two switches are apart
  thr_set_multithreaded(false);
  EXPECT_EQ(thr_is_multithreaded(), 0);
  EXPECT_EQ(thr_multithreaded(), 0);
}

TEST(ThreadLibrary, LazyMutexIsMadeOnlyWhileMultithreaded) {
  static thrMutex* lazy = nullptr;
  { thrLazyMutexGuard hold(&lazy); }
  // With multithreading off the guard makes no mutex.
  EXPECT_EQ(lazy, nullptr);
  thr_set_multithreaded(true);
  {
    LockingOn on;
    // With it on, the guard creates the mutex on first use and holds it.
    thrLazyMutexGuard hold(&lazy);
    ASSERT_NE(lazy, nullptr);
    EXPECT_EQ(lazy->Owner(), GetCurrentThreadId());
  }
  thr_set_multithreaded(false);
  // Leaving the scope unlocked the mutex.
  EXPECT_EQ(lazy->Owner(), 0u);
  EXPECT_EQ(thr_is_multithreaded(), 0);
  delete lazy;  // a repeated run starts without the mutex again
  lazy = nullptr;
}

TEST(ThreadLibrary, LazyMutexMayBeRecursive) {
  static thrMutex* lazy = nullptr;
  thr_set_multithreaded(true);
  {
    LockingOn on;
    // The true argument makes the mutex recursive, so the inner guard raises the recursion count
    // to 1.
    thrLazyMutexGuard outer(&lazy, true);
    ASSERT_NE(lazy, nullptr);
    EXPECT_TRUE(lazy->IsRecursive());
    thrLazyMutexGuard inner(&lazy, true);  // the same thread again: no misuse
    EXPECT_EQ(lazy->RecursionCount(), 1);
  }
  thr_set_multithreaded(false);
  EXPECT_EQ(lazy->Owner(), 0u);
  delete lazy;
  lazy = nullptr;
}

// Prints the caller's name, the formatted report and a newline, so the child's output can be
// compared.
void print_report(const char* who, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printf("%s: ", who);
  vprintf(format, args);
  printf("\n");
  va_end(args);
}

TEST(MtSafeStatics, AWriteOfARegisteredStaticIsReported) {
  ChildResult r = run_in_child([] {
    thr_set_mt_safe_reporter(print_report);
    // 0 before the name is registered and 1 after it, with one report printed in between.
    printf("%d ", AbortIfInMTSafeSet("language"));
    thr_mt_safe_static_add("language");
    printf("%d ", AbortIfInMTSafeSet("language"));
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "0 AbortIfInMTSafeSet: The program uses static/global data (language) in an unproper way\n1 ");
}

TEST(MtSafeStatics, RemainingNamesDrawAWarningAtExit) {
  // An exit with nothing registered prints nothing.
  ChildResult r = run_in_child([] { std::exit(0); });
  EXPECT_EQ(r.out, "");

  r = run_in_child([] {
    thr_mt_safe_static_add("language");
    thr_mt_safe_static_add("alpha");
    // Adding a name twice raises its count to 2; find matches whole names only, so "lang" is not
    // found.
    thr_mt_safe_static_add("language");
    printf("%d %d|", thr_mt_safe_static_find("language"), thr_mt_safe_static_find("lang"));
    // At exit the set's destructor warns about each name still in it with its count, alpha before
    // language.
    std::exit(0);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out,
            "1 0|"
            "thrMTSafeStaticsSet::~thrMTSafeStaticsSet: WARNING:\n\tstatic variable alpha is still in the lock set, count=1\n"
            "thrMTSafeStaticsSet::~thrMTSafeStaticsSet: WARNING:\n\tstatic variable language is still in the lock set, count=2\n");
}

}  // namespace
