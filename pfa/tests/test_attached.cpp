// Attached data: kinds and their callbacks, the pair lists, and the three kinds of the file
// layer as records carry them through copies, clears and name changes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "baselib/memory/memmgr.h"
#include "baselib/xar/xar.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/tests/pfa_test_support.h"
#include "platform/langtext/langfmt.h"

namespace {

// The callbacks below append to this text, so a test can compare the order and arguments of every
// callback call as one string; tests clear it before each step they check.
std::string events;

void note_free(extdata_value v) { events += "free" + std::to_string(v) + ","; }
// Writes ten times the value into the new slot, so a copied 3 reads 30 in the copy and its later
// free shows as "free30", which tells copies from originals.
void note_copy(extdata_value v, extdata_value* slot) {
  events += "copy" + std::to_string(v) + ",";
  *slot = v * 10;
}
// Shows the slot as the after-copy pass finds it: for the kind with both callbacks the copy has
// already written 30, giving "after3/30+owner"; "+owner" appears only when an owner record is
// passed.
void note_after(extdata_value v, extdata_value* slot, pfa* owner) {
  events += "after" + std::to_string(v) + "/" + std::to_string(*slot) + (owner != nullptr ? "+owner" : "") + ",";
}

}  // namespace

// Kinds are numbered one after another from the current count: the first registration gets the old
// count, the next one more. The once variant stores the index in its cell and returns 1 both
// times, but the second call with the same cell registers nothing, so the count rises by three,
// not four.
TEST(PfaAttached, RegisteringKinds) {
  const int before = extdata_kind_count();
  const int a = extdata_register_kind(nullptr, nullptr, nullptr);
  const int b = extdata_register_kind(note_free, nullptr, nullptr);
  EXPECT_EQ(a, before);
  EXPECT_EQ(b, before + 1);
  int cell = -1;
  EXPECT_EQ(extdata_register_kind_once(nullptr, nullptr, nullptr, &cell), 1);
  EXPECT_EQ(cell, before + 2);
  EXPECT_EQ(extdata_register_kind_once(nullptr, nullptr, nullptr, &cell), 1);
  EXPECT_EQ(cell, before + 2);
  EXPECT_EQ(extdata_kind_count(), before + 3);
  // The file layer's kinds keep their index.
  EXPECT_EQ(pfa_dir_entry_index_kind(), pfa_dir_entry_index_kind());
  EXPECT_NE(pfa_content_hints_kind(), pfa_alt_stream_kind());
}

TEST(PfaAttached, FindCreatesOnePairPerKind) {
  // Kinds never registered: the list frees them without callbacks.
  const int kind = 100000;
  extdata_pair* list = nullptr;
  // With the create flag 0 an absent kind answers null; with 1 it appends one pair whose value
  // starts at 0.
  EXPECT_EQ(extdata_find(&list, kind, 0), nullptr);
  extdata_value* slot = extdata_find(&list, kind, 1);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, 0);
  EXPECT_EQ(xar_count(&list), 1);
  *slot = 9;
  // A second find for the same kind returns the pair already there (value 9), so the count stays
  // at one; another kind adds a second pair.
  EXPECT_EQ(*extdata_find(&list, kind, 1), 9);
  EXPECT_EQ(xar_count(&list), 1);
  *extdata_find(&list, kind + 1, 1) = 8;
  EXPECT_EQ(xar_count(&list), 2);
  // A null list pointer gives null even when asked to create.
  EXPECT_EQ(extdata_find(nullptr, kind, 1), nullptr);
  // Freeing sets the list to null, after which freeing again, or freeing through a null pointer,
  // does nothing.
  extdata_free_list(&list);
  EXPECT_EQ(list, nullptr);
  extdata_free_list(&list);
  extdata_free_list(nullptr);
}

// Trace: the source holds plain=1, both=3, copied=2, after_only=4. The first pass runs copy
// callbacks in list order (copy3, copy2); the second runs after-copies over the new list. A kind
// with neither callback, like plain, is left out; after_only has no copy callback, so its new slot
// starts at 0, not 4 (after4/0). Frees then follow each list's order and skip kinds without a free
// callback.
TEST(PfaAttached, CopyingAListRunsCopiesThenAfterCopies) {
  const int plain = extdata_register_kind(note_free, nullptr, nullptr);
  const int copied = extdata_register_kind(note_free, note_copy, nullptr);
  const int both = extdata_register_kind(note_free, note_copy, note_after);
  const int after_only = extdata_register_kind(nullptr, nullptr, note_after);
  extdata_pair* source = nullptr;
  *extdata_find(&source, plain, 1) = 1;
  *extdata_find(&source, both, 1) = 3;
  *extdata_find(&source, copied, 1) = 2;
  *extdata_find(&source, after_only, 1) = 4;
  extdata_pair* destination = reinterpret_cast<extdata_pair*>(1);  // overwritten, not freed
  ScopedPfa owner;
  events.clear();
  extdata_copy_list(&source, &destination, owner);
  EXPECT_EQ(events, "copy3,copy2,after3/30+owner,after4/0+owner,");
  ASSERT_EQ(xar_count(&destination), 3);
  EXPECT_EQ(destination[0].kind, both);
  EXPECT_EQ(destination[1].kind, copied);
  EXPECT_EQ(destination[2].kind, after_only);
  EXPECT_EQ(extdata_find(&destination, plain, 0), nullptr);
  events.clear();
  extdata_free_list(&source);
  EXPECT_EQ(events, "free1,free3,free2,");
  events.clear();
  extdata_free_list(&destination);
  EXPECT_EQ(events, "free30,free20,");

  // An empty source sets the destination to null over the value 1 set above, and null pointers on
  // either side are accepted.
  extdata_pair* empty = nullptr;
  destination = reinterpret_cast<extdata_pair*>(1);
  extdata_copy_list(&empty, &destination, owner);
  EXPECT_EQ(destination, nullptr);
  extdata_copy_list(nullptr, &destination, owner);
  extdata_copy_list(&empty, nullptr, owner);
}

TEST(PfaAttached, GetAttachedNeedsAValidRecord) {
  // Neither a null record nor a zeroed one can take attached data: even with the create flag the
  // answer is null and no list is made.
  EXPECT_EQ(pfa_get_attached(nullptr, 0, 1), nullptr);
  pfa cleared{};
  EXPECT_EQ(pfa_get_attached(&cleared, 0, 1), nullptr);
  EXPECT_EQ(cleared.attached, nullptr);
}

namespace {

// Builds a record whose name array and each name's text are separate allocations, so a deep copy
// must duplicate all three levels for the pointer checks below to pass.
pfa_content_hints* make_hints() {
  auto* hints = static_cast<pfa_content_hints*>(memmgr_getmem(sizeof(pfa_content_hints)));
  // sizeof the literal counts its terminating zero, so the model name is copied terminated.
  std::memcpy(hints->model_name, u"model", sizeof u"model");
  hints->dependency_count = 2;
  hints->flags = 5;
  hints->name_count = 2;
  hints->names = static_cast<pfa_content_hint_name*>(memmgr_getmem(2 * sizeof(pfa_content_hint_name)));
  hints->names[0] = {1, lang_strdup("one")};
  hints->names[1] = {2, lang_strdup("two")};
  return hints;
}

int hint_calls = 0;
// Counts calls; registered as the workspace type's PfaSetContentHints method, it shows how often a
// copy told the new owner's type about its hints.
int count_hints(pfa*) {
  ++hint_calls;
  return 0;
}

}  // namespace

TEST(PfaAttached, ContentHintsAreCopiedDeeplyAndTheNewOwnersTypeIsTold) {
  // The registry is reset here and again at the end so the workspace method registered here does
  // not reach other tests; setup(0, 0) closes the registration.
  pfaloc_reset_registry();
  pfa_loc_register_setup(PfaWorkspace, 1);
  pfa_loc_register_method(PfaWorkspace, PfaSetContentHints, &count_hints);
  pfa_loc_register_setup(0, 0);

  ScopedPfa src, dst;
  src->loc_type = PfaWorkspace;
  pfa_content_hints* hints = make_hints();
  *pfa_get_attached(src, pfa_content_hints_kind(), 1) = reinterpret_cast<extdata_value>(hints);
  hint_calls = 0;
  // The copy is expected to carry the workspace type over, so the after-copy callback reaches
  // count_hints exactly once.
  EXPECT_EQ(pfa_copy(src, dst), 0);
  EXPECT_EQ(hint_calls, 1);
  extdata_value* slot = pfa_get_attached(dst, pfa_content_hints_kind(), 0);
  ASSERT_NE(slot, nullptr);
  auto* copy = reinterpret_cast<pfa_content_hints*>(*slot);
  ASSERT_NE(copy, hints);
  EXPECT_EQ(std::u16string(copy->model_name), u"model");
  EXPECT_EQ(copy->dependency_count, 2);
  EXPECT_EQ(copy->flags, 5);
  ASSERT_EQ(copy->name_count, 2);
  ASSERT_NE(copy->names, hints->names);
  EXPECT_EQ(copy->names[1].value, 2);
  EXPECT_STREQ(copy->names[1].text, "two");
  EXPECT_NE(copy->names[1].text, hints->names[1].text);

  // A change of the name frees them (the leak check of the sanitizer build watches the texts).
  EXPECT_EQ(pfa_set_component_str("renamed", src, PFA_NAME), 0);
  EXPECT_EQ(pfa_get_attached(src, pfa_content_hints_kind(), 0), nullptr);
  pfaloc_reset_registry();
}

TEST(PfaAttached, ContentHintsWithoutNamesAndNullRecords) {
  // A zero value is accepted by the free.
  pfa_content_hints_free(0);
  auto* bare = static_cast<pfa_content_hints*>(memmgr_getmem(sizeof(pfa_content_hints)));
  bare->name_count = 3;  // a count without an array frees only the record
  // The copy writes the new record's address into this slot, replacing the 0.
  extdata_value slot = 0;
  pfa_content_hints_copy(reinterpret_cast<extdata_value>(bare), &slot);
  ASSERT_NE(slot, 0);
  // With no name array in the source, the copy has none either, the count of 3 notwithstanding.
  EXPECT_EQ(reinterpret_cast<pfa_content_hints*>(slot)->names, nullptr);
  pfa_content_hints_free(slot);
  pfa_content_hints_free(reinterpret_cast<extdata_value>(bare));
  // The after-copy callback with nothing in the slot asks nothing.
  extdata_value empty = 0;
  // A zero value with a null owner is accepted and asks the owner's type nothing.
  pfa_content_hints_attach(0, &empty, nullptr);
}

TEST(PfaAttached, TheDirectoryEntryIndexTravelsWithCopiesTheAltStreamRecordDoesNot) {
  ScopedPfa src, dst;
  *pfa_get_attached(src, pfa_dir_entry_index_kind(), 1) = 12;
  // Eight spare bytes past the record leave room at the mode field for "r+b" and its terminator,
  // four bytes in all.
  auto* alt = static_cast<pfa_alt_stream_info*>(memmgr_getmem(sizeof(pfa_alt_stream_info) + 8));
  alt->flags = PFA_ALT_WRITE_BACK;
  std::memcpy(reinterpret_cast<char*>(alt) + offsetof(pfa_alt_stream_info, mode), "r+b", 4);
  *pfa_get_attached(src, pfa_alt_stream_kind(), 1) = reinterpret_cast<extdata_value>(alt);
  EXPECT_EQ(pfa_copy(src, dst), 0);
  // The index is a plain value and arrives in the copy as 12.
  EXPECT_EQ(*pfa_get_attached(dst, pfa_dir_entry_index_kind(), 0), 12);
  EXPECT_EQ(pfa_get_attached(dst, pfa_alt_stream_kind(), 0), nullptr);
  // Clearing the source frees the record (the sanitizer build would see it leak otherwise).
  EXPECT_EQ(pfa_recycle_zem_file(&src.p), 0);
  // Clearing also leaves the attached list null.
  EXPECT_EQ(src->attached, nullptr);
}
