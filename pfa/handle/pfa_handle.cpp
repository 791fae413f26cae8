// The life cycle of pfa records: allocation from the record pool (with the one-time set-up that
// registers the location types), recycling, clearing, release, disposal, copy and the
// allocation ledger.
//
// Process-wide state lives in one struct: the pool (a clump of the memory manager, made at the
// first allocation unless the clumps are bypassed), the first-allocation flag, the set-up mutex
// (lazy, shared with the ledger) and the ledger, which is off (entry count -1) unless turned on.
#include <cstring>

#include "baselib/memory/clumps.h"
#include "baselib/memory/memmgr.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/xar/xar.h"
#include "pfa/handle/handle_seams.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/stdfs/pfafs.h"
#include "platform/diag/diag.h"
#include "platform/langtext/langfmt.h"

pfa* pfa_cur_dir_record = nullptr;


namespace {

// The registrations that the first allocation runs, in order: the standard file system (which
// registers the stdio type as its last step), then UNC, which copies the standard file system's
// methods.
constexpr pfa_loc_registration production_registrations[] = {&pfafs_register, &pfafs_unc_register};
constexpr int production_registration_count = 2;

constexpr int LEDGER_DEBUG_ID = 9998;

struct LedgerEntry {
  pfa* record;
  char* name;  // a copy of the name at release, or null
  int live;
};

struct HandleState {
  MemClump* pool;
  bool first_allocation = true;
  bool setup_done;  // read without the lock: set once the set-up has finished
  thrMutex* setup_mutex;
  const pfa_loc_registration* registrations = production_registrations;
  int registration_count = production_registration_count;
  int ledger_entries = -1;  // -1: the ledger is off
  int ledger_live;
  LedgerEntry* ledger;
};
HandleState state;

// The record pool, made on first need under the set-up mutex.
MemClump* record_pool() {
  if (MemClump* pool = __atomic_load_n(&state.pool, __ATOMIC_ACQUIRE)) return pool;
  thrLazyMutexGuard hold(&state.setup_mutex, true);
  if (state.pool == nullptr) __atomic_store_n(&state.pool, memmgr_new_clump(sizeof(pfa), 0, 0), __ATOMIC_RELEASE);
  return state.pool;
}

void first_allocation_setup() {
  thrLazyMutexGuard hold(&state.setup_mutex, true);
  // Cleared first: a registration that allocates a record must not run the set-up again.
  if (!state.first_allocation) return;
  state.first_allocation = false;
  for (int i = 0; i < state.registration_count; ++i)
    if (state.registrations[i] != nullptr) state.registrations[i]();
  if (!memmgr_clumps_bypassed()) record_pool();
  // Set last: a thread that sees it finds the registry and the pool ready; one that does not
  // waits for the set-up on its mutex.
  __atomic_store_n(&state.setup_done, true, __ATOMIC_RELEASE);
}

bool is_open(const pfa* p) { return (p->flags & PFA_F_OPEN) != 0; }

void ledger_release_name(LedgerEntry& entry) {
  memmgr_freemem(entry.name);
  entry.name = nullptr;
}

}  // namespace

void pfa_handle_set_registrations(const pfa_loc_registration* list, int count) {
  state.registrations = list != nullptr ? list : production_registrations;
  state.registration_count = list != nullptr ? count : production_registration_count;
}

void pfa_handle_rearm_first_allocation() {
  thrLazyMutexGuard hold(&state.setup_mutex, true);
  state.first_allocation = true;
  __atomic_store_n(&state.setup_done, false, __ATOMIC_RELEASE);
}

void pfa_init_fresh(pfa* p) {
  std::memset(p, 0, sizeof *p);
  p->magic = PFA_MAGIC;
  p->obj_type = PFA_OBJ_UNKNOWN;
  p->encoding = PFA_ENC_UNKNOWN;
  p->loc_type = PfaStdFilesystem;
}

int pfa_alloc_zem_file(pfa** out) {
  if (!__atomic_load_n(&state.setup_done, __ATOMIC_ACQUIRE)) first_allocation_setup();
  if (out == nullptr) return PFA_INVALID;
  void* memory = nullptr;
  if (memmgr_clumps_bypassed()) {
    memory = memmgr_getmem(sizeof(pfa));
  } else {
    if (MemClump* pool = record_pool()) memory = pool_getmem_static(pool, 1);
  }
  *out = static_cast<pfa*>(memory);
  if (memory == nullptr) return PFA_NO_MEMORY;
  if (dbg_debug_id_on(LEDGER_DEBUG_ID)) {
    dbg_info_message("pfa_alloc_zem_file", "Created new pfa at: %x\n", memory);
    pfa_mem_debug(*out, 1);
  }
  pfa_init_fresh(*out);
  return 0;
}

int pfa_recycle_zem_file(pfa** inout) {
  if (inout == nullptr) return PFA_INVALID;
  if (*inout == nullptr) return pfa_alloc_zem_file(inout);
  pfa* p = *inout;
  // An open record holds a stream and its OS file: making it fresh would leak both.
  if (pfa_is_valid(p) && is_open(p)) return PFA_IS_OPEN;
  if (dbg_debug_id_on(LEDGER_DEBUG_ID)) dbg_info_message("pfa_recycle_zem_file", "initializing pfa at %x", p);
  if (pfa_is_valid(p)) pfa_clear(p);
  pfa_init_fresh(p);
  return 0;
}

int pfa_clear(pfa* p) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  pfaloc_call_F(p, PfaFree);
  extdata_free_list(&p->attached);
  p->magic = 0;
  p->flags = 0;
  return 0;
}

int pfa_free_zem_file(pfa** pp) {
  static const char* const who = "pfa_free_zem_file";
  if (pp == nullptr) return PFA_INVALID;
  pfa* p = *pp;
  if (p == nullptr) {
    if (dbg_debug_id_on(LEDGER_DEBUG_ID)) dbg_info_message(who, "Not freeing NULL pfa\n");
    return PFA_INVALID;
  }
  if (!pfa_is_valid(p)) {
    dbg_err_crash(who, "Not freeing invalid pfa at: %x\n", p);
    return PFA_INVALID;
  }
  if (is_open(p)) {
    dbg_err_crash(who, "Attempting to free open file");
    return PFA_IS_OPEN;
  }
  if (p == pfa_cur_dir_record) {
    dbg_err_crash(who, "Attempting to free Cur_Dir structure");
    return PFA_BAD_ARGUMENT;
  }
  if ((p->flags & PFA_F_BORROWED) != 0) dbg_err_crash(who, "Has substitute stream");
  if (dbg_debug_id_on(LEDGER_DEBUG_ID)) {
    dbg_info_message(who, "Freeing pfa at: %x\n", p);
    pfa_mem_debug(p, 0);
  }
  pfa_clear(p);
  memmgr_freemem(p);
  *pp = nullptr;
  return 0;
}

int pfa_dispose(pfa** pp) {
  if (pp == nullptr || *pp == nullptr) return 0;
  pfa* p = *pp;
  if (!pfa_is_valid(p)) {
    dbg_err_crash("pfa_dispose", "Not freeing invalid pfa at: %x\n", p);
    return PFA_INVALID;
  }
  if (is_open(p)) {
    const int code = pfa_close(p);
    if (code != 0) {
      dbg_info_message("pfa_dispose", "Error closing file %d", code);
      return code;
    }
  }
  return pfa_free_zem_file(pp);
}

int pfa_close_and_free(pfa** p) {
  if (p == nullptr || *p == nullptr) return PFA_OK;
  const int closed = pfa_is_valid(*p) && is_open(*p) ? pfa_close(*p) : PFA_OK;
  const int released = pfa_free_zem_file(p);
  return closed != PFA_OK ? closed : released;
}

int pfa_copy(pfa* src, pfa* dst) {
  if (!pfa_is_valid(src) || !pfa_is_valid(dst)) return PFA_INVALID;
  // Joins and relative names copy a record onto itself: clearing dst would destroy src.
  if (src == dst) return 0;
  if (is_open(dst)) return PFA_IS_OPEN;
  pfa_clear(dst);
  std::memcpy(dst, src, sizeof *dst);
  dst->flags &= ~(PFA_F_OPEN | PFA_F_LISTING_CACHED | PFA_F_LISTING_LENT | PFA_F_BORROWED);
  dst->stream = nullptr;
  dst->attached = nullptr;
  extdata_copy_list(&src->attached, &dst->attached, dst);
  return 0;
}

int pfa_mem_debug(pfa* p, int allocating) {
  static const char* const who = "pfa_mem_debug";
  if (state.ledger_entries == -1) return 0;
  if (p == nullptr && !allocating) {
    dbg_info_message(who, "total of %d pfas, %d entries", state.ledger_live, state.ledger_entries);
    return 0;
  }
  thrLazyMutexGuard hold(&state.setup_mutex, true);
  if (p == nullptr) {
    dbg_info_message(who, "%d allocated pfas", state.ledger_live);
    for (int i = 0; i < xar_count(&state.ledger); ++i) {
      const LedgerEntry& e = state.ledger[i];
      if (e.live) lang_printf("%d, at %p, %s\n", i, static_cast<void*>(e.record), e.record->name);
    }
    return 0;
  }
  if (state.ledger == nullptr) state.ledger = static_cast<LedgerEntry*>(xar_create(0, sizeof(LedgerEntry), 32));
  LedgerEntry* entry = nullptr;
  for (int i = 0; i < xar_count(&state.ledger) && entry == nullptr; ++i)
    if (state.ledger[i].record == p) entry = &state.ledger[i];
  if (entry == nullptr) {
    if (!allocating) {
      dbg_info_message(who, "freeing unknown pfa at %x", p);
      return 0;
    }
    const LedgerEntry fresh{p, nullptr, 1};
    if (xar_append(&state.ledger, 1, &fresh) != nullptr) {
      ++state.ledger_entries;
      ++state.ledger_live;
    }
    return 0;
  }
  if (allocating) {
    if (entry->live) dbg_info_message(who, "double allocation at %x", p);
    entry->live = 1;
    ledger_release_name(*entry);
    ++state.ledger_live;
    return 0;
  }
  if (!entry->live) {
    dbg_info_message(who, "freeing %s, now %s, at %x twice", entry->name != nullptr ? entry->name : "",
                     p->name, p);
    ledger_release_name(*entry);
  }
  entry->live = 0;
  entry->name = lang_strdup(p->name);
  --state.ledger_live;
  return 0;
}

// Test access to the ledger's switch and counts (handle_seams.h).
void pfa_handle_set_ledger(int on) {
  thrLazyMutexGuard hold(&state.setup_mutex, true);
  for (int i = 0; i < xar_count(&state.ledger); ++i) ledger_release_name(state.ledger[i]);
  xar_free(&state.ledger);
  state.ledger_entries = on ? 0 : -1;
  state.ledger_live = 0;
}

int pfa_handle_ledger_live() { return state.ledger_live; }
