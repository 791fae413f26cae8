// Attached data: a small per-pfa list of (kind, value) pairs for what a name alone does not
// hold (the index of a listing entry, content hints, a stream lent to another pfa). Each kind
// is registered once per process with up to three callbacks: free, copy (when its pfa is
// copied) and after-copy. The list follows its pfa: copied by pfa_copy, freed by pfa_clear and
// whenever a setter changes a component with its drop flag. Kinds are never removed. No lock:
// kinds are registered by their first user, and lists belong to their pfa.
#pragma once

#include <cstdint>

#include "pfa/handle/pfa_handle.h"

using extdata_value = intptr_t;  // one pointer-sized word
using extdata_free_fn = void (*)(extdata_value value);
using extdata_copy_fn = void (*)(extdata_value value, extdata_value* slot);
using extdata_after_copy_fn = void (*)(extdata_value value, extdata_value* slot, pfa* owner);

struct extdata_kind {
  extdata_free_fn free;
  extdata_copy_fn copy;
  extdata_after_copy_fn after_copy;
};

struct extdata_pair {
  int kind;
  extdata_value value;
};

// Registers a kind; its index, counted from 0.
int extdata_register_kind(extdata_free_fn free, extdata_copy_fn copy, extdata_after_copy_fn after_copy);
// Registers the kind into *cell when it holds -1; otherwise nothing. Returns 1.
int extdata_register_kind_once(extdata_free_fn free, extdata_copy_fn copy,
                               extdata_after_copy_fn after_copy, int* cell);
// The value slot of the first pair of `kind`; when there is none, null, or with `create` a new
// pair {kind, 0} (the list made when null).
extdata_value* extdata_find(extdata_pair** list, int kind, int create);
// *destination becomes a new list made from *source through the kinds' callbacks.
void extdata_copy_list(extdata_pair** source, extdata_pair** destination, pfa* owner);
// Frees every value through its kind's free callback, then the list; nulls *list.
void extdata_free_list(extdata_pair** list);
// The number of kinds registered so far.
int extdata_kind_count();

// extdata_find on the pfa's list; null for an invalid pfa.
extdata_value* pfa_get_attached(pfa* p, int kind, int create);

// ---- the file layer's kinds (each registered on first use) --------------------------------------

// The record of a stream lent to another pfa; freed with its pfa, never copied.
struct pfa_alt_stream_info {
  pfa* first;      // the target when `second` is null
  pfa* second;     // the target of a write-back
  uint32_t flags;  // PFA_ALT_WRITE_BACK: write back when the borrowing pfa is closed
  char mode[1];    // the open mode of the borrowed stream, held from here on
};
inline constexpr uint32_t PFA_ALT_WRITE_BACK = 2;

struct pfa_content_hint_name {
  int value;
  char* text;
};

struct pfa_content_hints {
  char16_t model_name[520];
  int32_t dependency_count;
  int32_t flags;
  int32_t name_count;
  pfa_content_hint_name* names;  // name_count elements, from memmgr_getmem
};

int pfa_alt_stream_kind();
int pfa_dir_entry_index_kind();
int pfa_content_hints_kind();

// The callbacks of the kinds.
void pfa_attach_copy_identity(extdata_value value, extdata_value* slot);
void pfa_alt_stream_free(extdata_value value);
void pfa_content_hints_copy(extdata_value value, extdata_value* slot);
void pfa_content_hints_free(extdata_value value);
void pfa_content_hints_attach(extdata_value value, extdata_value* slot, pfa* owner);
