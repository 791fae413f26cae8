// The registry's key tree and its text form from inside the module: the sibling index against
// a plain sort, copying, freeing, writing and reading trees far deeper than any store may hold,
// on a thread whose stack a recursive walk would overrun, a key's values found through their
// index, and runs of changes that, written as log records and replayed over their own result,
// change nothing.
#include <gtest/gtest.h>
#include <pthread.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compat/registry/registry_internal.h"

namespace {

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Names compare by ICU's upper case of each code point, whether or not it is ASCII.
TEST(RegistryTree, FoldingIsIcusUpperCaseOfEveryCodePoint) {
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::u16string name;
    if (c < 0x10000) {
      name.push_back(static_cast<char16_t>(c));
    } else {
      name.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      name.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    const std::u32string expected(1, static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
    if (compat_reg_fold(name) != expected && ++mismatches < 5) ADD_FAILURE() << "U+" << std::hex << uint32_t{c};
  }
  EXPECT_TRUE(compat_reg_name_equal(u16("Network Cards"), u16("nETWORK cARDS")));
  EXPECT_FALSE(compat_reg_name_equal(u16("Cards"), u16("Card")));
}

// A key's values found through its index, as a key grows past the size where the index is
// used and shrinks below it, against a search of the vector from end to end: the same value
// (matched without case, beyond ASCII too), and the order of creation kept, after values set,
// deleted, appended directly, replaced whole and copied.
TEST(RegistryTree, ValuesAreFoundByTheirFoldedNamesInCreationOrder) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 40; ++i) names.push_back(u16("Value" + std::to_string(i)));
  for (const char16_t* extra : {u"\u00e9t\u00e9", u"\u00c9T\u00c9", u"\u03a3\u03c3", u"\u03c3\u03a3", u"\U0001D11E", u""})
    names.push_back(extra);
  auto reference = [](const compat_reg_key& key, const std::u16string& name) -> const compat_reg_value* {
    for (const auto& v : key.values)
      if (compat_reg_name_equal(v.name, name)) return &v;
    return nullptr;
  };
  std::mt19937 random(29);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  auto any_case = [&](std::u16string name) {
    for (auto& c : name)
      if (c < 0x80 && pick(2)) c = static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
    return name;
  };
  compat_reg_key key;
  std::vector<std::u16string> order;  // the names as created, in creation order
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const std::u16string name = any_case(names[pick(names.size())]);
    const int what = static_cast<int>(pick(10));
    if (what < 5) {
      const std::string data(1, static_cast<char>(step));
      const bool known = reference(key, name) != nullptr;
      compat_reg_set_value(key, {name, REG_BINARY, data});
      if (!known) order.push_back(name);
      ASSERT_EQ(compat_reg_find_value(key, name)->data, data);
    } else if (what < 8) {
      if (const compat_reg_value* v = reference(key, name)) {
        order.erase(std::find(order.begin(), order.end(), v->name));
        compat_reg_delete_value(key, name);
      }
    } else if (what == 8 && reference(key, name) == nullptr) {
      key.values.push_back({name, REG_NONE, ""});  // as the machine's key and the tests add values
      order.push_back(name);
    }
    if (step % 500 == 9) {
      compat_reg_key copy = key;
      for (const auto& n : names) ASSERT_EQ(compat_reg_find_value(copy, n) != nullptr, reference(key, n) != nullptr);
      key.values.assign(copy.values.rbegin(), copy.values.rend());
      compat_reg_values_changed(key);
      std::reverse(order.begin(), order.end());
    }
    for (const auto& n : names) {
      const std::u16string asked = any_case(n);
      ASSERT_EQ(compat_reg_find_value(key, asked), reference(key, asked));
    }
    ASSERT_EQ(key.values.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(key.values[i].name, order[i]);
  }
}

// Runs `work` on a thread with a 256 KiB stack and waits for it.
void on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST(RegistryTree, SiblingsAreIndexedByTheirFoldedNames) {
  // 3000 siblings added in a scrambled order, in mixed case and beyond ASCII.
  const int count = 3000;
  compat_reg_key root;
  std::vector<std::u16string> names;
  for (int n = 0; n < count; ++n) {
    int i = n * 1777 % count;
    std::u16string name = u16((i % 2 ? "Key" : "kEY") + std::to_string(i));
    if (i % 7 == 0) name += u"\u00E4\U0001D11E";  // ä and a character above U+FFFF
    names.push_back(name);
    compat_reg_add_subkey(root, name).values.push_back({u"n", REG_DWORD, std::to_string(i)});
  }
  ASSERT_EQ(root.subkeys.size(), static_cast<size_t>(count));

  // Order: the folded names, as a plain sort of them gives it.
  std::vector<std::u32string> expected;
  for (const auto& n : names) expected.push_back(compat_reg_fold(n));
  std::sort(expected.begin(), expected.end());
  for (int i = 0; i < count; ++i) ASSERT_EQ(root.subkeys[i].folded, expected[i]) << i;

  // Found under any case; adding a name again returns the key that holds it.
  for (const auto& n : names) {
    std::u16string other = n;  // every letter in the other case
    for (auto& c : other) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      else if (c == u'\u00E4') c = u'\u00C4';
    }
    compat_reg_key* found = compat_reg_find_subkey(root, other);
    ASSERT_NE(found, nullptr) << std::string(other.begin(), other.end());
    EXPECT_EQ(found->name, n);
    EXPECT_EQ(&compat_reg_add_subkey(root, other), found);
  }
  EXPECT_EQ(root.subkeys.size(), static_cast<size_t>(count));
  EXPECT_EQ(compat_reg_find_subkey(root, u"Key3000"), nullptr);

  // Removing keeps the rest found.
  compat_reg_remove_subkey(root, compat_reg_find_subkey(root, u"KEY1500"));
  EXPECT_EQ(compat_reg_find_subkey(root, u"key1500"), nullptr);
  EXPECT_NE(compat_reg_find_subkey(root, u"key1501"), nullptr);
  EXPECT_NE(compat_reg_find_subkey(root, u"key1499"), nullptr);

  // Through the text form and back, the same tree.
  compat_reg_key again;
  ASSERT_TRUE(compat_reg_store_parse(compat_reg_store_serialize(root), again));
  ASSERT_EQ(again.subkeys.size(), root.subkeys.size());
  for (size_t i = 0; i < root.subkeys.size(); ++i) {
    EXPECT_EQ(again.subkeys[i].name, root.subkeys[i].name);
    ASSERT_EQ(again.subkeys[i].values.size(), 1u);
    EXPECT_EQ(again.subkeys[i].values[0].data, root.subkeys[i].values[0].data);
  }
}

TEST(RegistryTree, DeepTreesAreCopiedFreedAndWrittenWithoutRecursion) {
  const size_t depth = 100000;
  std::string text;
  size_t copied_depth = 0;
  compat_reg_parse_error error;
  bool parsed = true;
  on_small_stack([&] {
    compat_reg_key root;
    compat_reg_key* k = &root;
    for (size_t i = 0; i < depth; ++i) k = &compat_reg_add_subkey(*k, u"k");
    k->values.push_back({u"leaf", REG_DWORD, "1234"});
    compat_reg_key copy = root;
    for (const compat_reg_key* c = &copy; !c->subkeys.empty(); c = &c->subkeys[0]) ++copied_depth;
    compat_reg_key assigned;
    assigned = copy;
    text = compat_reg_store_serialize(assigned);
    compat_reg_key read;
    parsed = compat_reg_store_parse(text, read, &error);
  });
  EXPECT_EQ(copied_depth, depth);
  // One short line a key: the text grows with the depth.
  EXPECT_LT(text.size(), depth * 16);
  ASSERT_GT(text.size(), 17u);  // the end line closes with the checksum: 16 digits and a line feed
  EXPECT_TRUE(text.substr(0, text.size() - 17).ends_with("k 100000 k\nv 4 31323334 leaf\nend "));
  // More than 512 levels is not a store; the reader says where the 513th begins.
  EXPECT_FALSE(parsed);
  EXPECT_EQ(error.line, 515u);
  EXPECT_EQ(error.reason, "key deeper than 512 levels");
}

TEST(RegistryTree, TextFormRoundTripsOddNames) {
  compat_reg_key root;
  root.values.push_back({u"", REG_SZ, std::string("a\0b", 3)});
  const std::u16string names[] = {u"100%", u" lead and trail ", u"tab\there", u"\u00E9t\u00E9", u"\U0001D11E",
                                  u"del\u007F", u"k 1 x", u"v 4 00 x"};
  for (const auto& n : names) {
    compat_reg_key& k = compat_reg_add_subkey(root, n);
    k.values.push_back({n + u"\\value", REG_BINARY, "\x01\xFF"});
    compat_reg_add_subkey(k, n);
  }
  const std::string text = compat_reg_store_serialize(root);
  compat_reg_key again;
  compat_reg_parse_error error;
  ASSERT_TRUE(compat_reg_store_parse(text, again, &error)) << error.line << ": " << error.reason;
  EXPECT_EQ(compat_reg_store_serialize(again), text);
  ASSERT_EQ(again.subkeys.size(), std::size(names));
  for (const auto& n : names) {
    compat_reg_key* k = compat_reg_find_subkey(again, n);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->name, n);
    ASSERT_EQ(k->values.size(), 1u);
    EXPECT_EQ(k->values[0].name, n + u"\\value");
    EXPECT_NE(compat_reg_find_subkey(*k, n), nullptr);
  }
}

// Random runs of every kind of change over a few names that differ only in case, so that keys
// are made, deleted with what lies below them and made again, and values come and go in
// different orders: each run, written as log records, replayed over its result gives it again.
TEST(RegistryTree, ChangesReplayedOverTheirOwnResultChangeNothing) {
  using kind = compat_reg_change::kind;
  std::mt19937 random(20261212);
  const std::u16string names[] = {u"a", u"A", u"b", u"B\u00e4"};
  const std::u16string value_names[] = {u"m", u"M", u"n", u""};
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int run = 0; run < 3000; ++run) {
    std::string log;
    for (size_t i = 0, count = 1 + pick(12); i < count; ++i) {
      compat_reg_change change;
      change.what = std::array{kind::CREATE_KEY, kind::SET_VALUES, kind::DELETE_KEY}[pick(3)];
      for (size_t level = 0, depth = (change.what == kind::SET_VALUES ? 0 : 1) + pick(3); level < depth; ++level)
        change.path.push_back(names[pick(std::size(names))]);
      for (size_t v = 0, values = change.what == kind::SET_VALUES ? pick(4) : 0; v < values; ++v)
        change.values.push_back({value_names[pick(std::size(value_names))], REG_DWORD, std::string(1, char('0' + v))});
      log += compat_reg_log_record(change);
    }
    compat_reg_key tree;
    compat_reg_add_subkey(compat_reg_add_subkey(tree, u"a"), u"b").values.push_back({u"m", REG_SZ, "x"});
    compat_reg_log_position once;
    compat_reg_parse_error error;
    ASSERT_TRUE(compat_reg_log_replay(log, tree, once, &error)) << error.line << ": " << error.reason << "\n" << log;
    ASSERT_EQ(once.end, log.size());
    const std::string result = compat_reg_store_serialize(tree);
    compat_reg_log_position twice;
    ASSERT_TRUE(compat_reg_log_replay(log, tree, twice));
    ASSERT_EQ(compat_reg_store_serialize(tree), result) << log;
  }
}

}  // namespace
