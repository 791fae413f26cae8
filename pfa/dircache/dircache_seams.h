// Test seams of the directory cache: the clock that dates the rows, the switches that admit
// directories regardless of their location type (never set by the system itself), the debug
// switch read again, and a way back to an empty cache. Only the file layer's tests include this.
#pragma once

#include <cstdint>

// The clock of `last_use` and of eviction, in seconds since 1970; null puts the runtime's
// clock back.
using dir_cache_clock_fn = int64_t (*)();
void dir_cache_set_clock(dir_cache_clock_fn clock);

// The cache-everything switch (0 off, as in the system).
void dir_cache_set_cache_everything(int on);
// Adds a copy of `path` to the always-cacheable directories; null empties the list.
void dir_cache_add_listed(const char* path);

// Makes the next pfa_dir_cache_debug read ___DIR_CACHE_DEBUG again.
void dir_cache_forget_debug();

// The number of rows in the free state.
int dir_cache_free_row_count();
// The index itself (null before the first row).
struct rbtree;
rbtree* dir_cache_index();

// Empties the cache: every row's listing is closed (lent or not) and freed, the rows, the index
// and the list of always-cacheable directories are dropped and the switches are off again.
void dir_cache_reset();
