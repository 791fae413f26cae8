// The allocation hooks and the global operator new/delete family built on them.
// The hooks are constant-initialised: the first allocation may come before any dynamic
// initialiser of the program has run.
#include "baselib/memory/alloc_hooks.h"

#include <cstdint>
#include <new>

#include "baselib/base/baselib_init.h"
#include "baselib/memory/memmgr.h"

constinit btkMallocHook btk_malloc_hook = btk_malloc_init_stub;
constinit btkFreeHook btk_free_hook = btk_free_init_stub;
constinit btkReallocHook btk_realloc_hook = btk_realloc_init_stub;

void* btk_malloc_init_stub(size_t n) {
  btk_baselib_init_cell();
  return btk_malloc_hook(n);
}

void btk_free_init_stub(void* p) {
  btk_baselib_init_cell();
  btk_free_hook(p);
}

void* btk_realloc_init_stub(void* p, size_t n) {
  btk_baselib_init_cell();
  return btk_realloc_hook(p, n);
}

// The targets btk_getmem, btk_freemem and btk_regetmem live with the block path they take
// (memmgr_blocks.cpp).

void* btk_realloc(void* p, size_t n) { return btk_realloc_hook(p, n); }

void btk_install_alloc_hooks() {
  btk_malloc_hook = btk_getmem;
  btk_free_hook = btk_freemem;
  btk_realloc_hook = btk_regetmem;
}

// ---- operator new and delete ----
// Blocks are 16-byte aligned (the default new alignment). A stricter alignment is served from
// a larger block: the aligned address is stored after the block's start, and the address the
// hook returned sits in the 8 bytes just before it.

namespace {

void* allocate(size_t n) {
  void* p = btk_malloc_hook(n);
  if (!p) throw std::bad_alloc();
  return p;
}

void* allocate_aligned(size_t n, std::align_val_t alignment) {
  size_t align = static_cast<size_t>(alignment);
  if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return allocate(n);
  if (n > SIZE_MAX - align) throw std::bad_alloc();
  auto raw = reinterpret_cast<uintptr_t>(allocate(n + align));
  uintptr_t aligned = (raw + 1 + align - 1) & ~(uintptr_t{align} - 1);
  reinterpret_cast<void**>(aligned)[-1] = reinterpret_cast<void*>(raw);
  return reinterpret_cast<void*>(aligned);
}

// The nothrow forms: a request larger than any block of the memory manager gives null here,
// where the manager itself would end the process as out of memory. A request it can hold goes
// to the hook as for the throwing forms.
void* try_allocate(size_t n) noexcept { return n > MEM_MAX_REQUEST ? nullptr : btk_malloc_hook(n); }

void* try_allocate_aligned(size_t n, std::align_val_t alignment) {
  size_t align = static_cast<size_t>(alignment);
  if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return try_allocate(n);
  if (align > MEM_MAX_REQUEST || n > MEM_MAX_REQUEST - align) return nullptr;
  return allocate_aligned(n, alignment);
}

void release(void* p) noexcept { btk_free_hook(p); }

void release_aligned(void* p, std::align_val_t alignment) noexcept {
  if (!p) return;
  if (static_cast<size_t>(alignment) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
    release(p);
  else
    release(static_cast<void**>(p)[-1]);
}

}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return try_allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return try_allocate(n); }
void* operator new(size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return try_allocate_aligned(n, a);
  } catch (const std::bad_alloc&) {  // the hook gave null
    return nullptr;
  }
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new(n, a, t); }

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t a) noexcept { release_aligned(p, a); }
void operator delete[](void* p, std::align_val_t a) noexcept { release_aligned(p, a); }
void operator delete(void* p, size_t, std::align_val_t a) noexcept { release_aligned(p, a); }
void operator delete[](void* p, size_t, std::align_val_t a) noexcept { release_aligned(p, a); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept { release_aligned(p, a); }
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept { release_aligned(p, a); }
