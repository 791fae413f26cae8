// TEMPORARY STAND-IN for the clump allocator's algorithms (see clumps.h).
#include "baselib/memory/clumps.h"

#include "baselib/memory/memmgr.h"

namespace {
[[noreturn]] void unavailable(const char* who) { memmgr_fatal(who, "clumps are not available"); }
}  // namespace

void memmgr_register_clump(MemPool*, size_t) { unavailable("memmgr_register_clump"); }
void* pool_getmem(MemClump*) { unavailable("pool_getmem"); }
void* pool_getmem_static(MemClump*, int) { unavailable("pool_getmem_static"); }
int memmgr_free_slot(void*) { unavailable("memmgr_free_slot"); }
MemClump* memmgr_slot_clump(void*) { unavailable("memmgr_slot_clump"); }
