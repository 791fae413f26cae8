// TEMPORARY STAND-IN for the clump allocator (see clumps.h).
#include "baselib/memory/clumps.h"

#include "baselib/memory/memmgr.h"

void memmgr_register_clump(MemPool*, size_t) { memmgr_fatal("memmgr_register_clump", "clumps are not available"); }
void* pool_getmem(MemClump*) { memmgr_fatal("pool_getmem", "clumps are not available"); }
void* pool_getmem_static(MemClump*, int) { memmgr_fatal("pool_getmem_static", "clumps are not available"); }
int memmgr_free_slot(void*) { memmgr_fatal("memmgr_free_slot", "clumps are not available"); }
MemClump* memmgr_slot_clump(void*) { memmgr_fatal("memmgr_slot_clump", "clumps are not available"); }
size_t memmgr_clump_element_size(MemClump*) { memmgr_fatal("memmgr_clump_element_size", "clumps are not available"); }
MemPool* memmgr_clump_pool(MemClump*) { memmgr_fatal("memmgr_clump_pool", "clumps are not available"); }

#include "baselib/memory/memmgr_internal.h"

void memmgr_clump_ensure_lock(MemClump*) { memmgr_fatal("memmgr_clump_ensure_lock", "clumps are not available"); }
void memmgr_clump_adopt(MemClump*, DWORD) { memmgr_fatal("memmgr_clump_adopt", "clumps are not available"); }
