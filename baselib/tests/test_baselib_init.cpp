// Base initialisation: what the start of a program leaves behind, the lazy cell, and the
// version recorded for each kind of system.
#include <gtest/gtest.h>
#include <unistd.h>

#include "baselib/base/baselib_init.h"
#include "baselib/base/btkstatus.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/memory/memmgr.h"
#include "baselib/tests/child.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/threadlibsrc/traps.h"
#include "compat/crt/heap.h"
#include "compat/win32/sysinfo.h"
#include "compat/win32/win32_seams.h"

namespace {

TEST(BaseInit, StartUpLeavesTheCellDoneAndTheHooksOnTheManager) {
  EXPECT_EQ(btk_baselib_init_cell, &baselib_init_done);
  EXPECT_EQ(btk_baselib_init_status, BTK_OK);
  EXPECT_EQ(btk_malloc_hook, &btk_getmem);
  EXPECT_EQ(btk_free_hook, &btk_freemem);
  EXPECT_EQ(btk_realloc_hook, &btk_regetmem);
  EXPECT_EQ(btk_platform.major_version, 5);
  EXPECT_EQ(btk_platform.minor_version, 1);
  EXPECT_EQ(btk_platform.page_size, sysconf(_SC_PAGESIZE));  // the machine's, not a constant
  EXPECT_GE(btk_platform.processors, 1);
  EXPECT_EQ(btk_platform.allocation_unit, 65536);
  EXPECT_EQ(btk_platform.large_size, 1048576);
  const int limits[14] = {-1, -1, -1, 0, 64, 259, 32767, 259, 15, 63, 255, 15, 32767, 8};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(btk_platform.limits[i], limits[i]) << i;
  EXPECT_EQ(crt::_get_sbh_threshold(), 1016u);
}

TEST(BaseInit, TheManagersFirstLockWasServedByTheNestedRun) {
  // The pool-table lock is the first allocation through the hooks; it could only be served
  // once a nested run had pointed them at the manager, so it is a main-pool block.
  const MemManagerState& s = memmgr_state;
  ASSERT_NE(s.pool_table_lock, nullptr);
  EXPECT_EQ(memmgr_block_pool(s.pool_table_lock), s.main_pool);
  EXPECT_EQ(s.pools[0], s.main_pool);
  EXPECT_EQ(s.pools[1], s.default_pool);
  EXPECT_NE(s.default_pool->owner, 0u);
  EXPECT_EQ(s.default_pool->alloc_lock, nullptr);
  // The main pool was made before the thread set-up and received its locks from it.
  EXPECT_NE(s.main_pool->alloc_lock, nullptr);
  EXPECT_NE(s.main_pool->page_lock, nullptr);
  EXPECT_EQ(s.main_pool->early_pool, 0u);
  EXPECT_EQ(s.main_pool->lock_free, 0u);
  ASSERT_NE(thr_trap_stack_object, nullptr);
  EXPECT_EQ(thr_trap_stack_object->GetValue(), nullptr);
  EXPECT_NE(baselib_lock(), nullptr);
}

TEST(BaseInit, ASecondCallDoesNothing) {
  CRITICAL_SECTION* lock = baselib_lock();
  EXPECT_EQ(btk_baselib_init_cell(), BTK_OK);
  EXPECT_EQ(btk_baselib_init_cell(), BTK_OK);
  EXPECT_EQ(baselib_lock(), lock);
  EXPECT_EQ(btk_baselib_lock_cell(), lock);
}

// Puts the cell back to its state at load, in a child, and runs it again under a version seam.
ChildResult rerun_with(const compat_version_seam* seam) {
  return run_in_child([seam] {
    compat_set_version_seam(seam);
    btk_baselib_init_cell = baselib_init;
    btk_baselib_init_status = BTK_E_NOT_INITIALIZED;
    btk_platform.major_version = btk_platform.minor_version = 0;
    printf("before=%d ", baselib_init_done());
    printf("run=%d ", btk_baselib_init_cell());
    printf("after=%d done=%d version=%d.%d", baselib_init_done(), btk_baselib_init_cell == baselib_init_done,
           btk_platform.major_version, btk_platform.minor_version);
  });
}

TEST(BaseInit, RecordsTheNtVersionElse51) {
  struct Case {
    const char* name;
    compat_version_seam seam;
    const char* version;
  };
  const Case cases[] = {
      {"XP", {5, 1, 2600, 2, "", true, false}, "5.1"},
      {"NT 4.0 without the extended record", {4, 0, 1381, 2, "", false, false}, "4.0"},
      {"NT 3.51", {3, 51, 1057, 2, "", false, false}, "3.51"},
      {"Windows 95", {4, 0, 950, 1, "", false, false}, "5.1"},
      {"both calls fail", {0, 0, 0, 2, "", true, true}, "5.1"},
  };
  for (const Case& c : cases) {
    ChildResult r = rerun_with(&c.seam);
    ASSERT_TRUE(r.exited_with(0)) << c.name << r.describe();
    EXPECT_EQ(r.out, std::string("before=33 run=0 after=0 done=1 version=") + c.version) << c.name;
  }
}

}  // namespace
