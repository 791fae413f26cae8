// Notifications: registering applications (blank and duplicate names refused), and the cursor
// walk over handler lists built through the test seam, including a list changed between two
// steps of a walk.
#include <gtest/gtest.h>

#include <vector>

#include "platform/notify/notify.h"
#include "platform/notify/notify_seams.h"

namespace {

int handler_a(int, void*, pfa*, void**) { return 0; }
int handler_b(int, void*, pfa*, void**) { return 1; }

struct Notifications : testing::Test {
  void SetUp() override { zem_notification_test_reset(); }
  void TearDown() override { zem_notification_test_reset(); }

  // The keys that a walk of (row, event) delivers from a fresh cursor.
  static std::vector<int> walk(int row, int event) {
    Zem_notify_pos cursor;
    zem_notifications_init_loop(row, event, &cursor);
    std::vector<int> keys;
    int key;
    while (zem_notifications_get_next(row, event, &cursor, nullptr, &key, nullptr)) keys.push_back(key);
    return keys;
  }
};

TEST_F(Notifications, ApplicationsGetRowsOnceAndBlankNamesAreRefused) {
  EXPECT_EQ(zem_notification_add_application("ctpfa"), 0);
  EXPECT_EQ(zem_notification_add_application("other"), 1);
  EXPECT_EQ(zem_notification_add_application("ctpfa"), -1);
  EXPECT_EQ(zem_notification_add_application("CTPFA"), 2);  // names compare exactly
  EXPECT_EQ(zem_notification_add_application(" \t "), -1);
  EXPECT_EQ(zem_notification_add_application(""), -1);
  EXPECT_EQ(zem_notification_add_application(nullptr), -1);
  EXPECT_EQ(zem_notification_add_application("last"), 3);
}

TEST_F(Notifications, WalkWithoutHandlersEndsAtOnce) {
  int row = zem_notification_add_application("ctpfa");
  Zem_notify_pos cursor;
  zem_notifications_init_loop(row, 4, &cursor);
  Zem_notify_callback callback = handler_a;
  int key = 7;
  void* data = &key;
  EXPECT_EQ(zem_notifications_get_next(row, 4, &cursor, &callback, &key, &data), 0);
  EXPECT_EQ(callback, nullptr);
  EXPECT_EQ(key, -1);
  EXPECT_EQ(data, nullptr);
  // An unknown row or event answers 0 and leaves the cursor as it was.
  cursor = {row, 4, 5, 6, 7};
  EXPECT_EQ(zem_notifications_get_next(row + 1, 4, &cursor, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(zem_notifications_get_next(-1, 4, &cursor, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(zem_notifications_get_next(row, -1, &cursor, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(cursor.serial, 5);
  EXPECT_EQ(cursor.position, 6);
  EXPECT_EQ(cursor.last_key, 7);
  // Null cursors are reported and change nothing.
  zem_notifications_init_loop(row, 4, nullptr);
  EXPECT_EQ(zem_notifications_get_next(row, 4, nullptr, &callback, &key, &data), 0);
}

TEST_F(Notifications, WalkDeliversHandlersInKeyOrder) {
  int row = zem_notification_add_application("ctpfa");
  int data = 0;
  ASSERT_EQ(zem_notification_test_add_handler(row, 6, 30, handler_a, nullptr), 0);
  ASSERT_EQ(zem_notification_test_add_handler(row, 6, 10, handler_b, &data), 0);
  ASSERT_EQ(zem_notification_test_add_handler(row, 6, 20, handler_a, nullptr), 0);
  EXPECT_EQ(zem_notification_test_add_handler(row, 6, 20, handler_a, nullptr), -1);
  EXPECT_EQ(walk(row, 6), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(walk(row, 5), std::vector<int>{});  // an event below the highest one set up
  EXPECT_EQ(walk(row, 7), std::vector<int>{});  // and one above it

  Zem_notify_pos cursor;
  zem_notifications_init_loop(row, 6, &cursor);
  Zem_notify_callback callback = nullptr;
  void* out = nullptr;
  int key = 0;
  ASSERT_EQ(zem_notifications_get_next(row, 6, &cursor, &callback, &key, &out), 1);
  EXPECT_EQ(callback, handler_b);
  EXPECT_EQ(out, &data);
  EXPECT_EQ(cursor.position, 0);
  EXPECT_EQ(cursor.last_key, 10);
}

// The list changes between steps: the walk goes on after the last key it delivered.
TEST_F(Notifications, WalkSurvivesChangesToTheList) {
  struct Case {
    const char* what;
    std::vector<int> removed, added;
    std::vector<int> rest;  // delivered after 10 and 20
  } cases[] = {
      {"the delivered key removed, one added after it", {20}, {25}, {25, 30}},
      {"an earlier key removed", {10}, {}, {30}},
      {"a key added before the cursor", {}, {15}, {30}},
      {"everything after the cursor removed", {30}, {}, {}},
      {"the delivered key removed, nothing after", {20, 30}, {}, {}},
      {"keys added at the end", {}, {40, 35}, {30, 35, 40}},
  };
  for (const Case& c : cases) {
    zem_notification_test_reset();
    int row = zem_notification_add_application("ctpfa");
    for (int k : {10, 20, 30}) ASSERT_EQ(zem_notification_test_add_handler(row, 1, k, handler_a, nullptr), 0);
    Zem_notify_pos cursor;
    zem_notifications_init_loop(row, 1, &cursor);
    int key;
    ASSERT_EQ(zem_notifications_get_next(row, 1, &cursor, nullptr, &key, nullptr), 1);
    ASSERT_EQ(zem_notifications_get_next(row, 1, &cursor, nullptr, &key, nullptr), 1);
    ASSERT_EQ(key, 20);
    for (int k : c.removed) ASSERT_EQ(zem_notification_test_remove_handler(row, 1, k), 0) << c.what;
    for (int k : c.added) ASSERT_EQ(zem_notification_test_add_handler(row, 1, k, handler_a, nullptr), 0) << c.what;
    std::vector<int> rest;
    while (zem_notifications_get_next(row, 1, &cursor, nullptr, &key, nullptr)) rest.push_back(key);
    EXPECT_EQ(rest, c.rest) << c.what;
    EXPECT_EQ(cursor.serial, -1) << c.what;
    EXPECT_EQ(cursor.position, -1) << c.what;
    EXPECT_EQ(cursor.last_key, -1) << c.what;
  }
}

}  // namespace
