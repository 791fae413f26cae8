// Attached data: the process-wide kind table (an extensible array that grows by one row per
// kind and lives until the process ends), the per-pfa pair lists, and the three kinds of the
// file layer with their callbacks.
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/xar/xar.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "platform/langtext/langfmt.h"

namespace {

// Kind numbers are row indexes into `kinds`, and `count` is the number of rows appended so far.
struct KindTable {
  extdata_kind* kinds;  // extensible array, growth step 1
  int count;
};
KindTable kind_table;

// Null for a kind outside the table, so the copy and free loops below skip pairs of unregistered
// kinds.
const extdata_kind* kind_of(int kind) {
  return kind >= 0 && kind < kind_table.count ? &kind_table.kinds[kind] : nullptr;
}

// -1 marks a kind not yet registered; the kind getters below fill each cell on first use.
int alt_stream_cell = -1;
int dir_entry_index_cell = -1;
int content_hints_cell = -1;

}  // namespace

// The array is made on the first registration. The answer is the new row's index (the third
// registration answers 2), or -1 when the append fails, with the count left unchanged.
int extdata_register_kind(extdata_free_fn free, extdata_copy_fn copy, extdata_after_copy_fn after_copy) {
  if (kind_table.count == 0 && kind_table.kinds == nullptr)
    kind_table.kinds = static_cast<extdata_kind*>(xar_create(0, sizeof(extdata_kind), 1));
  const extdata_kind row{free, copy, after_copy};
  if (xar_append(&kind_table.kinds, 1, &row) == nullptr) return -1;
  return kind_table.count++;
}

// Answers 1 whatever happens. A cell still -1 after a failed registration is tried again on the
// next call.
int extdata_register_kind_once(extdata_free_fn free, extdata_copy_fn copy, extdata_after_copy_fn after_copy,
                               int* cell) {
  if (cell != nullptr && *cell == -1) *cell = extdata_register_kind(free, copy, after_copy);
  return 1;
}

int extdata_kind_count() { return kind_table.count; }

// A linear search that answers the first pair of the kind. With `create`, a missing kind gets a
// new pair whose value is 0, and the list itself is made on first use, so each kind keeps one
// pair.
extdata_value* extdata_find(extdata_pair** list, int kind, int create) {
  if (list == nullptr) return nullptr;
  const int n = xar_count(list);
  for (int i = 0; i < n; ++i)
    if ((*list)[i].kind == kind) return &(*list)[i].value;
  if (!create) return nullptr;
  if (*list == nullptr) *list = static_cast<extdata_pair*>(xar_create(0, sizeof(extdata_pair), 1));
  const extdata_pair fresh{kind, 0};
  extdata_pair* added = xar_append(list, 1, &fresh);
  return added != nullptr ? &added->value : nullptr;
}

// Two passes: every value is copied before any after_copy callback runs. A kind with after_copy
// but no copy still gets a destination slot, created with value 0.
void extdata_copy_list(extdata_pair** source, extdata_pair** destination, pfa* owner) {
  if (source == nullptr || destination == nullptr) return;
  *destination = nullptr;
  const int n = xar_count(source);
  bool after_copies = false;
  for (int i = 0; i < n; ++i) {
    const extdata_pair pair = (*source)[i];
    const extdata_kind* kind = kind_of(pair.kind);
    if (kind == nullptr) continue;
    after_copies = after_copies || kind->after_copy != nullptr;
    if (kind->copy == nullptr) continue;
    if (extdata_value* slot = extdata_find(destination, pair.kind, 1)) kind->copy(pair.value, slot);
  }
  // The second pass is skipped when no kind in the source has an after_copy callback.
  if (!after_copies) return;
  for (int i = 0; i < n; ++i) {
    const extdata_pair pair = (*source)[i];
    const extdata_kind* kind = kind_of(pair.kind);
    if (kind == nullptr || kind->after_copy == nullptr) continue;
    if (extdata_value* slot = extdata_find(destination, pair.kind, 1)) kind->after_copy(pair.value, slot, owner);
  }
}

// Each value goes through its kind's free, then the array itself is freed. Values of unknown
// kinds, or of kinds without a free, are left alone.
void extdata_free_list(extdata_pair** list) {
  if (list == nullptr || *list == nullptr) return;
  const int n = xar_count(list);
  for (int i = 0; i < n; ++i) {
    const extdata_kind* kind = kind_of((*list)[i].kind);
    if (kind != nullptr && kind->free != nullptr) kind->free((*list)[i].value);
  }
  xar_free(list);
}

extdata_value* pfa_get_attached(pfa* p, int kind, int create) {
  if (!pfa_is_valid(p)) return nullptr;
  return extdata_find(&p->attached, kind, create);
}

// ---- the kinds of the file layer ----------------------------------------------------------------

void pfa_attach_copy_identity(extdata_value value, extdata_value* slot) { *slot = value; }

// The value is a memmgr block.
void pfa_alt_stream_free(extdata_value value) { memmgr_freemem(reinterpret_cast<void*>(value)); }

// The hints record owns its names array and each name's text, and all of them are released here.
void pfa_content_hints_free(extdata_value value) {
  auto* hints = reinterpret_cast<pfa_content_hints*>(value);
  if (hints == nullptr) return;
  if (hints->name_count > 0 && hints->names != nullptr) {
    for (int i = 0; i < hints->name_count; ++i) memmgr_freemem(hints->names[i].text);
    memmgr_freemem(hints->names);
  }
  memmgr_freemem(hints);
}

// A deep copy in which each name's text is duplicated with lang_strdup. If the names array cannot
// be had, the copy keeps no names and a count of 0. If the record itself cannot be had, the slot
// is not written.
void pfa_content_hints_copy(extdata_value value, extdata_value* slot) {
  const auto* old = reinterpret_cast<const pfa_content_hints*>(value);
  if (old == nullptr) return;
  auto* copy = static_cast<pfa_content_hints*>(memmgr_getmem(sizeof(pfa_content_hints)));
  if (copy == nullptr) return;
  std::memcpy(copy, old, sizeof *copy);
  copy->names = nullptr;
  if (old->name_count > 0 && old->names != nullptr) {
    copy->names = static_cast<pfa_content_hint_name*>(
        memmgr_getmem(sizeof(pfa_content_hint_name) * static_cast<size_t>(old->name_count)));
    if (copy->names == nullptr) {
      copy->name_count = 0;
    } else {
      for (int i = 0; i < old->name_count; ++i)
        copy->names[i] = {old->names[i].value, lang_strdup(old->names[i].text)};
    }
  }
  *slot = reinterpret_cast<extdata_value>(copy);
}

// Runs only when a copy landed in the slot; it then asks the owner's location type to apply the
// hints.
void pfa_content_hints_attach(extdata_value, extdata_value* slot, pfa* owner) {
  if (slot != nullptr && *slot != 0 && owner != nullptr) pfaloc_call_F(owner, PfaSetContentHints);
}

// There is no copy callback, so a copied pfa carries no alternate stream.
int pfa_alt_stream_kind() {
  extdata_register_kind_once(pfa_alt_stream_free, nullptr, nullptr, &alt_stream_cell);
  return alt_stream_cell;
}

// The value is copied as it stands and needs no freeing.
int pfa_dir_entry_index_kind() {
  extdata_register_kind_once(nullptr, pfa_attach_copy_identity, nullptr, &dir_entry_index_cell);
  return dir_entry_index_cell;
}

// Freed, deep-copied, and then applied to the new owner after copying.
int pfa_content_hints_kind() {
  extdata_register_kind_once(pfa_content_hints_free, pfa_content_hints_copy, pfa_content_hints_attach,
                             &content_hints_cell);
  return content_hints_cell;
}
