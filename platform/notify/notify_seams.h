// Test seams of the notifications: the system installs no handler, so tests build handler
// lists through these. Not for production code.
#pragma once

#include "platform/notify/notify.h"

// Inserts a handler with `key` into the list of (row, event), keeping the keys ascending, and
// changes the list's serial. 0 on success, -1 for an unknown row, a negative event, a key
// already present or want of memory.
int zem_notification_test_add_handler(int row, int event, int key, Zem_notify_callback callback, void* data);

// Removes the handler with `key` from the list of (row, event) and changes the list's serial.
// 0 on success, -1 when there is no such handler.
int zem_notification_test_remove_handler(int row, int event, int key);

// Forgets every application and handler, so that each test starts from an empty table.
void zem_notification_test_reset();
