// The path helpers: trailing separators added and removed, instance names split, the directory
// test on a temporary drive, the separator rewrite.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "baselib/tests/child.h"
#include "compat/tests/support.h"
#include "pfa/names/pathutil.h"
#include "platform/diag/diag_seams.h"

namespace {

// The answer is 1 exactly when a separator was appended; a text already ending in '/' or '\\'
// keeps its ending whichever separator is asked for, and an empty text gains one only with
// add_to_empty set.
TEST(AddDirDelim, Cases) {
  // A separator is appended only while text, separator and terminator fit the size: 258 characters
  // need 260 bytes and fit, 259 need 261 and do not, just as "abc" fails at 4 and passes at 5; a
  // size of -1 drops the check.
  const std::string long259(259, 'a');
  const std::string long258(258, 'a');
  const struct {
    std::string text;
    int size;
    char delimiter;
    int add_to_empty;
    int result;
    std::string after;
  } cases[] = {
      {"C:\\dir", 260, '\\', 0, 1, "C:\\dir\\"},
      {"C:\\dir", -1, '/', 0, 1, "C:\\dir/"},
      {"C:\\dir\\", 260, '\\', 0, 0, "C:\\dir\\"},
      {"/usr/", 260, '\\', 0, 0, "/usr/"},
      {"C:", 260, '\\', 0, 1, "C:\\"},
      {"", 260, '\\', 0, 0, ""},
      {"", 260, '\\', 1, 1, "\\"},
      {"", -1, '/', 1, 1, "/"},
      {"", 1, '/', 1, 0, ""},
      {long259, 260, '\\', 0, 0, long259},
      {long258, 260, '\\', 0, 1, long258 + "\\"},
      {long259, -1, '\\', 0, 1, long259 + "\\"},
      {"abc", 4, '\\', 0, 0, "abc"},
      {"abc", 5, '\\', 0, 1, "abc\\"},
  };
  for (const auto& c : cases) {
    char buffer[300];
    std::strcpy(buffer, c.text.c_str());
    EXPECT_EQ(c.result, add_dir_delim(buffer, c.size, c.delimiter, c.add_to_empty)) << c.text << " " << c.size;
    EXPECT_EQ(c.after, buffer) << c.text << " " << c.size;
  }
  EXPECT_EQ(0, add_dir_delim(nullptr, 260, '\\', 1));
}

TEST(AddDirDelim, ReportsAnOverlongText) {
  const ChildResult r = run_in_child([] {
    // Only the refused append is reported: the message appears once, before "[0]", and the second
    // call prints only its answer.
    diag_globals.debug_id = 1;
    char buffer[300];
    std::memset(buffer, 'a', 259);
    buffer[259] = 0;
    std::printf("[%d]", add_dir_delim(buffer, 260, '\\', 0));
    std::fflush(stdout);
    // At 258 characters the separator fits (258 + 1 + terminator = 260), so the second answer is
    // 1.
    buffer[258] = 0;
    std::printf("[%d]", add_dir_delim(buffer, 260, '\\', 0));
    std::fflush(stdout);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "add_dir_delim:  max len of 260 exceeded (INFO MESSAGE)\n[0][1]");
}

// With keep_root 1 a lone root keeps its separator and a doubled ending stays whole; with 0 one
// separator goes even from those, so "a//" becomes "a/". The answer is 1 when a character was
// removed.
TEST(StripDirDelim, Cases) {
  const struct {
    const char* text;
    int keep_root;
    int result;
    const char* after;
  } cases[] = {
      {"C:\\", 1, 0, "C:\\"},      {"/", 1, 0, "/"},           {"\\", 1, 0, "\\"},
      {"C:\\dir\\", 1, 1, "C:\\dir"}, {"C:\\dir/", 1, 1, "C:\\dir"}, {"a//", 1, 0, "a//"},
      {"a\\\\", 1, 0, "a\\\\"},    {"a/\\", 1, 0, "a/\\"},     {"C:\\dir", 1, 0, "C:\\dir"},
      {"", 1, 0, ""},              {"", 0, 0, ""},             {"/", 0, 1, ""},
      {"C:\\", 0, 1, "C:"},        {"a//", 0, 1, "a/"},        {"x", 1, 0, "x"},
      {"x", 0, 0, "x"},            {"ab/", 0, 1, "ab"},        {"\\\\host\\share\\", 1, 1, "\\\\host\\share"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(c.result, strip_dir_delim(buffer, c.keep_root)) << c.text << " " << c.keep_root;
    EXPECT_STREQ(c.after, buffer) << c.text << " " << c.keep_root;
  }
  EXPECT_EQ(0, strip_dir_delim(nullptr, 1));
}

// A text ending in '>' with a '<' before it splits at the first '<', inner running to the last
// '>', so "a<b>c<d>" gives "a" and "b>c<d"; any other text goes whole into inner with outer empty.
TEST(SplitAngleName, Cases) {
  const struct {
    const char* text;
    const char* inner;
    const char* outer;
  } cases[] = {
      {"inst<gen>", "gen", "inst"},
      {"a<b>c", "a<b>c", ""},
      {"<gen>", "gen", ""},
      {"inst<>", "", "inst"},
      {"plain", "plain", ""},
      {"", "", ""},
      {"a>b<", "a>b<", ""},
      {"a>", "a>", ""},
      {"a<b<c>", "b<c", "a"},
      {"a<b>c<d>", "b>c<d", "a"},
      {"x<", "x<", ""},
  };
  for (const auto& c : cases) {
    // Both buffers start as "junk", so the rows with empty results show the call writes them
    // rather than leaving them.
    char inner[SPLIT_ANGLE_NAME_SIZE] = "junk";
    char outer[SPLIT_ANGLE_NAME_SIZE] = "junk";
    EXPECT_EQ(0, split_angle_name(c.text, inner, outer)) << c.text;
    EXPECT_STREQ(c.inner, inner) << c.text;
    EXPECT_STREQ(c.outer, outer) << c.text;
  }
  char inner[SPLIT_ANGLE_NAME_SIZE];
  char outer[SPLIT_ANGLE_NAME_SIZE];
  EXPECT_EQ(92, split_angle_name(nullptr, inner, outer));
  EXPECT_EQ(92, split_angle_name("a<b>", nullptr, outer));
  EXPECT_EQ(92, split_angle_name("a<b>", inner, nullptr));

  // Only 259 characters of the text are read: a '>' beyond them is not seen.
  const std::string cut = "i<" + std::string(256, 'g') + ">";  // '>' is the 259th character
  EXPECT_EQ(0, split_angle_name(cut.c_str(), inner, outer));
  EXPECT_STREQ("i", outer);
  EXPECT_EQ(std::string(256, 'g'), inner);
  const std::string beyond = "i<" + std::string(257, 'g') + ">";  // '>' is the 260th
  EXPECT_EQ(0, split_angle_name(beyond.c_str(), inner, outer));
  EXPECT_STREQ("", outer);
  // With no '>' among the 259 characters read, inner gets exactly those characters and outer is
  // emptied.
  EXPECT_EQ(beyond.substr(0, 259), inner);
}

// Style 3 turns '\\', '|' and '/' into '/', style 4 into '\\'; styles 0, 1 and 5 change nothing.
TEST(PathSetSeparators, Styles) {
  const struct {
    const char* text;
    int style;
    const char* after;
  } cases[] = {
      {"a\\b|c/d", 3, "a/b/c/d"}, {"a\\b|c/d", 4, "a\\b\\c\\d"}, {"a\\b|c/d", 0, "a\\b|c/d"},
      {"a\\b|c/d", 1, "a\\b|c/d"}, {"a\\b|c/d", 5, "a\\b|c/d"},   {"", 3, ""},
      {"||", 3, "//"},             {"//", 4, "\\\\"},
  };
  for (const auto& c : cases) {
    char buffer[32];
    std::strcpy(buffer, c.text);
    path_set_separators(buffer, c.style);
    EXPECT_STREQ(c.after, buffer) << c.text << " " << c.style;
  }
  path_set_separators(nullptr, 3);
}

class PathIsDirectory : public compat_test::temp_drive_test {
 protected:
  // The cases say "C:\\..." for paths made with at(...), so drive C names the fixture's temporary
  // folder.
  PathIsDirectory() : temp_drive_test("pathutil", 'C') {}
};

// One trailing separator is removed whether or not the name is a directory, so "C:\\missing\\"
// answers 0 yet loses it; a root and a doubled separator stay as they are.
TEST_F(PathIsDirectory, Cases) {
  std::filesystem::create_directory(at("dir"));
  std::filesystem::create_directory(at("dir/sub"));
  compat_test::write_file(at("file"), "x");
  const struct {
    const char* text;
    int result;
    const char* after;
  } cases[] = {
      {"C:\\dir\\", 1, "C:\\dir"},
      {"C:\\dir", 1, "C:\\dir"},
      {"C:\\dir/", 1, "C:\\dir"},
      {"C:/dir/sub/", 1, "C:/dir/sub"},
      {"C:\\", 1, "C:\\"},
      {"C:\\dir\\\\", 1, "C:\\dir\\\\"},
      {"dir\\", 1, "dir"},
      {"C:\\file", 0, "C:\\file"},
      {"C:\\file\\", 0, "C:\\file"},
      {"C:\\missing\\", 0, "C:\\missing"},
      {"", 0, ""},
      {"\\", 1, "\\"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(c.result, path_is_directory(buffer)) << c.text;
    EXPECT_STREQ(c.after, buffer) << c.text;
  }
  EXPECT_EQ(0, path_is_directory(nullptr));
}

}  // namespace
