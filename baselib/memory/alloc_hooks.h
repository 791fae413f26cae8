// The three allocation hooks that operator new/delete and btk_realloc jump through.
//
// Each hook first holds a start-up stub, which runs base initialisation through its cell (that
// installs the final targets) and then jumps through its own hook with the caller's arguments.
// After base initialisation the hooks point at the memory manager (btk_getmem and its kin).
//
// The global operator new forms jump through the malloc hook. The throwing forms throw
// std::bad_alloc when it gives null; the nothrow forms return null then, and also for a request
// larger than the memory manager's largest block (MEM_MAX_REQUEST), which the manager itself
// treats as fatal.
#pragma once

#include <cstddef>

using btkMallocHook = void* (*)(size_t n);
using btkFreeHook = void (*)(void* p);
using btkReallocHook = void* (*)(void* p, size_t n);

extern btkMallocHook btk_malloc_hook;
extern btkFreeHook btk_free_hook;
extern btkReallocHook btk_realloc_hook;

void* btk_malloc_init_stub(size_t n);
void btk_free_init_stub(void* p);
void* btk_realloc_init_stub(void* p, size_t n);

// The targets: a request of 0 bytes is served as 1 byte, a null free is ignored.
void* btk_getmem(size_t n);
void btk_freemem(void* p);
void* btk_regetmem(void* p, size_t n);

// Reallocation through the hook, for the library's containers.
void* btk_realloc(void* p, size_t n);

// Points the three hooks at their targets (base initialisation does this).
void btk_install_alloc_hooks();
