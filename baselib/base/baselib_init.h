// Base initialisation: the one-time start of the library that every run goes through before
// the first allocation is served, and the platform record it fills.
//
// The library's one-time entries are lazy cells: a global function pointer that first holds
// its initialiser, and a status word that first holds BTK_E_NOT_INITIALIZED. The initialiser
// does the work, stores 0 and re-points the cell at a stub that returns the status word, so
// every later call costs one indirect call. Callers always go through the cell.
#pragma once

#include "compat/win32/sync.h"

using btkLazyCell = int (*)();

// The base-initialisation cell: baselib_init until the first run has finished, then
// baselib_init_done. Call it as btk_baselib_init_cell().
extern btkLazyCell btk_baselib_init_cell;
extern int btk_baselib_init_status;

int baselib_init();
int baselib_init_done();

// The base-library lock: a cell whose first value runs base initialisation and re-points the
// cell at baselib_lock, which returns the first critical section made by baselib_init.
using btkLockCell = CRITICAL_SECTION* (*)();
extern btkLockCell btk_baselib_lock_cell;
CRITICAL_SECTION* baselib_lock();

// Process-wide facts recorded by baselib_init. Nothing in the system reads them back beyond
// the version; they are kept because the library's clients may.
struct baselibPlatform {
  int major_version;
  int minor_version;
  int page_size;
  int processors;
  int allocation_unit;
  int large_size;
  int limits[14];
};
extern baselibPlatform btk_platform;
