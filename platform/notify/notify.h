// Notifications: parts of the system offer hooks to components they do not know. An
// application name is registered once and gets a row number; handlers are kept per application
// and per event number, sorted by a unique key; a caller walks the handlers of one
// (application, event) pair with a cursor that survives changes to the list between steps.
//
// The file layer registers the application "ctpfa" and walks its events to let handlers take
// over some of its operations; nothing in this system installs a handler, so every walk ends at
// its first step. There is no removal of applications, and no locking: registration and walks
// are expected on one thread.
#pragma once

#include <cstdint>

struct pfa;

// A handler, called by the walker with its key, its data, the file handle concerned and a
// place where it may leave a result; the file layer stops at the first handler that answers
// non-zero with a result.
using Zem_notify_callback = int (*)(int key, void* data, pfa* file, void** result);

struct Zem_notify_entry {
  Zem_notify_callback callback;
  void* data;
  intptr_t reserved;
  int32_t key;  // unique within its list
};

struct Zem_notify_list {
  Zem_notify_entry* entries;  // extensible array, ascending keys
  uint32_t serial;            // changes whenever the entries change
  intptr_t reserved;
};

struct Zem_notify_app {
  char* name;              // private copy
  Zem_notify_list* lists;  // extensible array indexed by event number; null while empty
};

// The cursor of a walk: plain caller storage. serial, position and last_key are -1 while the
// cursor is fresh or finished.
struct Zem_notify_pos {
  int32_t row;
  int32_t event;
  int32_t serial;    // the list's serial at the last step
  int32_t position;  // index of the entry last delivered
  int32_t last_key;  // key of that entry
};

// Registers `name` and answers its row number; -1 for a null or blank name (reported as
// information) and for a name already registered (compared exactly; reported as a serious
// error), and when memory runs out.
int zem_notification_add_application(const char* name);

// Makes `cursor` fresh for a walk of (row, event). A null cursor is reported and changes
// nothing.
void zem_notifications_init_loop(int row, int event, Zem_notify_pos* cursor);

// The next handler of the walk: 1 with its callback, key and data (each output may be null),
// 0 at the end (outputs null, -1, null; the cursor finished). A row or event that has never
// been set up answers 0 and leaves the cursor as it was; a null cursor is reported and
// answers 0. When the list changed since the last step, the walk goes on after the last key it
// delivered: entries removed meanwhile are skipped, entries added after it are met.
int zem_notifications_get_next(int row, int event, Zem_notify_pos* cursor, Zem_notify_callback* callback,
                               int* key, void** data);
