// The application table and the cursor walk. The table and every list are extensible arrays;
// applications are never removed, so a row number stays valid for the life of the process.
#include "platform/notify/notify.h"

#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/xar/xar.h"
#include "platform/diag/diag.h"
#include "platform/langtext/langcase.h"
#include "platform/langtext/langfmt.h"
#include "platform/notify/notify_seams.h"

namespace {

// Null until the first registration creates it. Each row's index is its row number, and rows are
// only ever appended.
Zem_notify_app* applications;  // extensible array, grown one row at a time

// The list of (row, event), or null when the row or event lies outside the table.
Zem_notify_list* list_of(int row, int event) {
  // An event beyond the application's lists is refused, but a list that exists with no entries is
  // returned, so the walk then ends at its first step.
  if (row < 0 || row >= xar_count(&applications) || event < 0) return nullptr;
  Zem_notify_app& app = applications[row];
  if (event >= xar_count(&app.lists)) return nullptr;
  return &app.lists[event];
}

// The position after the entry with `last_key` in the ascending keys, found by halving: the
// entry after it when present, else the first entry with a greater key; n means the end.
int position_after(const Zem_notify_entry* entries, int n, int32_t last_key) {
  // Halving over the ascending keys, e.g. keys 10, 20, 30: last_key 20 hits index 1 and answers 2;
  // 25 narrows to low 2 (the entry with key 30); 5 gives 0; 35 gives 3, the end. The add and
  // remove seams rely on an exact match answering its index plus one.
  int low = 0;
  int high = n - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    if (entries[middle].key == last_key) return middle + 1;
    if (entries[middle].key < last_key) low = middle + 1;
    else high = middle - 1;
  }
  return low;
}

// A finished cursor looks fresh again, so another get_next on it starts over from the first entry.
void finish(Zem_notify_pos* cursor) {
  cursor->serial = -1;
  cursor->position = -1;
  cursor->last_key = -1;
}

}  // namespace

int zem_notification_add_application(const char* name) {
  static const char me[] = "zem_notification_add_application";
  if (name == nullptr || lang_str_is_blank(name)) {
    dbg_info_message(me, "invalid app_name");
    return -1;
  }
  // The count before the append is the index the new row will get, and it is the answer at the
  // end.
  int rows = xar_count(&applications);
  for (int i = 0; i < rows; ++i) {
    if (std::strcmp(applications[i].name, name) == 0) {
      dbg_err_crash(me, "attempted to duplicate application name %s!", name);
      return -1;
    }
  }
  if (applications == nullptr) applications = static_cast<Zem_notify_app*>(xar_create(0, sizeof(Zem_notify_app), 1));
  char* copy = lang_strdup(name);
  if (applications == nullptr || copy == nullptr) {
    memmgr_freemem(copy);
    return -1;
  }
  // The new application has no event lists; only the test seam creates them.
  Zem_notify_app row{copy, nullptr};
  if (xar_append(&applications, 1, &row) == nullptr) {
    memmgr_freemem(copy);
    return -1;
  }
  return rows;
}

void zem_notifications_init_loop(int row, int event, Zem_notify_pos* cursor) {
  if (cursor == nullptr) {
    dbg_err_crash("zem_notifications_init_loop", "missing Zem_notify_pos");
    return;
  }
  *cursor = {row, event, -1, -1, -1};
}

int zem_notifications_get_next(int row, int event, Zem_notify_pos* cursor, Zem_notify_callback* callback,
                               int* key, void** data) {
  // The outputs are cleared before any check, so every early return leaves null, -1 and null in
  // them.
  if (callback) *callback = nullptr;
  if (key) *key = -1;
  if (data) *data = nullptr;
  if (cursor == nullptr) {
    dbg_err_crash("zem_notifications_get_next", "missing Zem_notify_pos");
    return 0;
  }
  Zem_notify_list* list = list_of(row, event);
  // No list means the cursor is left untouched rather than finished.
  if (list == nullptr) return 0;

  int n = xar_count(&list->entries);
  int next = n;
  // A negative position means fresh or finished: start at 0. An equal serial means the list is
  // unchanged, so take the next index. Otherwise search again after the last key: in [10, 20, 30]
  // with 20 delivered and then removed, the list is [10, 30] and the walk resumes at 30.
  if (n > 0) {
    if (cursor->position < 0) next = 0;
    else if (static_cast<uint32_t>(cursor->serial) == list->serial) next = cursor->position + 1;
    else next = position_after(list->entries, n, cursor->last_key);
  }
  if (next >= n) {
    finish(cursor);
    return 0;
  }
  const Zem_notify_entry& entry = list->entries[next];
  // The serial is stored as a signed value and compared after casting it back, so it matches
  // across the sign boundary.
  cursor->serial = static_cast<int32_t>(list->serial);
  cursor->position = next;
  cursor->last_key = entry.key;
  if (callback) *callback = entry.callback;
  if (key) *key = entry.key;
  if (data) *data = entry.data;
  return 1;
}

// --- Test seams ------------------------------------------------------------------------------

int zem_notification_test_add_handler(int row, int event, int key, Zem_notify_callback callback, void* data) {
  if (row < 0 || row >= xar_count(&applications) || event < 0) return -1;
  Zem_notify_app& app = applications[row];
  if (event >= xar_count(&app.lists)) {
    if (app.lists == nullptr) app.lists = static_cast<Zem_notify_list*>(xar_create(0, sizeof(Zem_notify_list), 4));
    if (app.lists == nullptr || xar_extend(&app.lists, event + 1 - xar_count(&app.lists)) == nullptr) return -1;
  }
  Zem_notify_list& list = app.lists[event];
  int n = xar_count(&list.entries);
  // Because position_after answers one past an exact match, an equal key just before `at` means
  // the key is already present.
  int at = position_after(list.entries, n, key);
  if (at > 0 && list.entries[at - 1].key == key) return -1;
  if (list.entries == nullptr) list.entries = static_cast<Zem_notify_entry*>(xar_create(0, sizeof(Zem_notify_entry), 4));
  Zem_notify_entry entry{callback, data, 0, key};
  if (list.entries == nullptr || xar_insert(&list.entries, at, 1, &entry) == nullptr) return -1;
  // The serial change makes running cursors search by key instead of trusting their index.
  ++list.serial;
  return 0;
}

int zem_notification_test_remove_handler(int row, int event, int key) {
  Zem_notify_list* list = list_of(row, event);
  if (list == nullptr) return -1;
  // One before the position after `key` is the only index that can hold `key` itself.
  int at = position_after(list->entries, xar_count(&list->entries), key) - 1;
  if (at < 0 || list->entries[at].key != key) return -1;
  xar_remove(&list->entries, at, 1);
  ++list->serial;
  return 0;
}

// Entries are freed before the lists and the lists before the table, since each inner array is
// reached through its container.
void zem_notification_test_reset() {
  int rows = xar_count(&applications);
  for (int i = 0; i < rows; ++i) {
    Zem_notify_app& app = applications[i];
    int lists = xar_count(&app.lists);
    for (int e = 0; e < lists; ++e) xar_free(&app.lists[e].entries);
    xar_free(&app.lists);
    memmgr_freemem(app.name);
  }
  xar_free(&applications);
}
