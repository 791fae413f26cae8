// The seam holder: a value replaced for a scope and given back, whether it is held in an atomic
// (a pointer, an enumeration) or under a lock (a list, an optional text).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compat/base/seam.h"

namespace {

TEST(SeamHolder, AScopeReplacesTheValueAndGivesTheOldOneBack) {
  static const int first = 1, second = 2;
  compat_seam<const int*> pointer(&first);
  compat_seam<std::optional<std::vector<std::string>>> list;
  {
    compat_seam_scope p(pointer, &second);
    compat_seam_scope l(list, std::vector<std::string>{"eth0"});
    EXPECT_EQ(*pointer.get(), 2);
    ASSERT_TRUE(list.get());
    EXPECT_EQ(list.get()->front(), "eth0");
    {
      compat_seam_scope inner(list, std::nullopt);
      EXPECT_FALSE(list.get());
    }
    EXPECT_TRUE(list.get());
  }
  EXPECT_EQ(pointer.get(), &first);
  EXPECT_FALSE(list.get());
  pointer.set(&second);
  pointer.reset();
  EXPECT_EQ(pointer.get(), &first);
}

TEST(SeamHolder, ACopyOfAPointedValueOrNothing) {
  const std::string text = "host";
  EXPECT_EQ(compat_seam_copy_of(&text), std::optional<std::string>("host"));
  EXPECT_EQ(compat_seam_copy_of<std::string>(nullptr), std::nullopt);
}

// Readers on other threads see the old value or the new one, never a torn one.
TEST(SeamHolder, ReadsWhileATestSetsSeeWholeValues) {
  compat_seam<std::optional<std::string>> text(std::string(64, 'a'));
  std::thread reader([&text] {
    for (int i = 0; i < 2000; ++i) {
      const std::string v = *text.get();
      ASSERT_TRUE(v == std::string(64, 'a') || v == std::string(64, 'b'));
    }
  });
  for (int i = 0; i < 2000; ++i) text.set(std::string(64, i % 2 ? 'a' : 'b'));
  reader.join();
}

}  // namespace
