// The file-type table: its fixed rows, both lookups over every row, the extension index against
// `LC_ALL=C sort`, and the accessors.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pfa/names/filetypes.h"

namespace {

// Turns a null text into "(null)" so EXPECT_EQ can compare icon fields that may be null; an empty
// icon, as on row 325, stays "" and so differs from the null icon of row 41.
std::string text_or_null(const char* text) { return text == nullptr ? std::string("(null)") : std::string(text); }

// Spot checks of single rows by index: PRT on both rows 0 and 276, negative codes, empty
// extensions, and both a null and an empty icon.
TEST(FileTypeTable, FixedRows) {
  const struct {
    int row;
    FileTypeEntry entry;
  } cases[] = {
      {0, {2, "PRT", "Part", 32, 1, 2, "prt_image", 1, 0x301, 0}},
      {2, {1, "ASM", "Assembly", 32, 2, 4, "asm_image", 2, 0x301, 0}},
      {3, {4, "DRW", "Drawing", 32, 3, 5, "drawing", 4, 0x1, 0}},
      {41, {134, "IGS", "IGES", 260, -1, -1, nullptr, 0, 0x6, 0}},
      {69, {-5, "DIR", "Directory", 260, -1, -1, "UI dir closed image", 0, 0x2, 0}},
      {71, {-7, "TPM", "Tool Param", 32, -1, -1, "mfg_tool", 0, 0x0, 0}},
      {120, {9000, "ZIP", "Compressed archive", 260, -1, -1, "UI zipfile image", 0, 0x2, 0}},
      {237, {1004, "", "Tablet", 32, -1, -1, nullptr, 0, 0x4, 0}},
      {276, {872, "PRT", "Foreign Part File", 260, -1, -1, nullptr, 0, 0x226, 0}},
      {325, {-1, "", "All File", 32, -1, -1, "", 0, 0x0, 0}},
  };
  const FileTypeEntry* rows = filetype_rows();
  for (const auto& c : cases) {
    const FileTypeEntry& got = rows[c.row];
    SCOPED_TRACE(c.row);
    EXPECT_EQ(c.entry.code, got.code);
    EXPECT_STREQ(c.entry.extension, got.extension);
    EXPECT_STREQ(c.entry.description, got.description);
    EXPECT_EQ(c.entry.max_name_length, got.max_name_length);
    EXPECT_EQ(c.entry.reserved_a, got.reserved_a);
    EXPECT_EQ(c.entry.reserved_b, got.reserved_b);
    EXPECT_EQ(text_or_null(c.entry.icon), text_or_null(got.icon));
    EXPECT_EQ(c.entry.reserved_c, got.reserved_c);
    EXPECT_EQ(c.entry.flags, got.flags);
    EXPECT_EQ(0, got.reserved_d);
  }
}

// Checks each row against the table's rules: non-null texts, an extension no longer than
// FILETYPE_MAX_EXTENSION with no lowercase letter, a name length from the allowed set, a zero
// reserved_d, and a code other than FILETYPE_NOT_FOUND.
TEST(FileTypeTable, RowsKeepTheRules) {
  const std::set<int> lengths = {20, 32, 36, 66, 80, 81, 99, 256, 260};
  int empty_extensions = 0;
  for (int i = 0; i < FILETYPE_ROW_COUNT; ++i) {
    const FileTypeEntry& row = filetype_rows()[i];
    SCOPED_TRACE(i);
    ASSERT_NE(nullptr, row.extension);
    ASSERT_NE(nullptr, row.description);
    EXPECT_LE(std::strlen(row.extension), static_cast<size_t>(FILETYPE_MAX_EXTENSION));
    // Only 'a' to 'z' count as lowercase here, so a byte above 127 passes this check.
    for (const char* p = row.extension; *p != 0; ++p) EXPECT_FALSE(*p >= 'a' && *p <= 'z') << row.extension;
    EXPECT_EQ(1u, lengths.count(row.max_name_length)) << row.max_name_length;
    EXPECT_EQ(0, row.reserved_d);
    EXPECT_NE(FILETYPE_NOT_FOUND, row.code);
    if (row.extension[0] == 0) ++empty_extensions;
  }
  // The ten rows of the system's types without an extension, "Tablet" and "All File".
  EXPECT_EQ(12, empty_extensions);
}

// Both lookups over every row: each row's extension gives the code of the earliest row with
// that extension, and each row's code gives the earliest row with that code.
TEST(FileTypeLookup, EveryRow) {
  const FileTypeEntry* rows = filetype_rows();
  // emplace leaves an existing key alone, so each map ends up with the earliest row index for its
  // extension or code; PRT maps to row 0, so a PRT lookup expects code 2, not row 276's 872.
  std::map<std::string, int> first_by_ext;
  std::map<int, int> first_by_code;
  for (int i = 0; i < FILETYPE_ROW_COUNT; ++i) {
    first_by_ext.emplace(rows[i].extension, i);
    first_by_code.emplace(rows[i].code, i);
  }
  for (int i = 0; i < FILETYPE_ROW_COUNT; ++i) {
    const FileTypeEntry& row = rows[i];
    SCOPED_TRACE(i);
    // Rows with an empty extension are left out of the extension lookup; ByExtensionCases shows
    // that "" answers -1.
    if (row.extension[0] != 0) {
      const int expected = rows[first_by_ext[row.extension]].code;
      EXPECT_EQ(expected, filetype_code_by_ext(row.extension));
      std::string lower = row.extension;
      // Lowercased through unsigned char, since tolower on a negative char value is undefined; the
      // lookup must ignore case, so both forms give the same code.
      for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(expected, filetype_code_by_ext(lower.c_str()));
    }
    // Compares pointers, not codes: the lookup must hand back the table's own earliest row for
    // that code.
    EXPECT_EQ(&rows[first_by_code[row.code]], filetype_row_by_code(row.code));
    EXPECT_EQ(&rows[first_by_code[row.code]], filetype_row_by_code(row.code));  // from the cache
  }
  // Backwards, so that each search starts from another cached row.
  for (int i = FILETYPE_ROW_COUNT - 1; i >= 0; --i) {
    EXPECT_EQ(&rows[first_by_code[rows[i].code]], filetype_row_by_code(rows[i].code)) << i;
  }
}

// Extension lookup matches the whole text regardless of case, with no trimming, no leading dot and
// no prefix match; a miss or a null text answers -2, and "" answers -1, the All File row's code.
TEST(FileTypeLookup, ByExtensionCases) {
  const struct {
    const char* extension;
    int code;
  } cases[] = {
      {"prt", 2}, {"PRT", 2}, {"Prt", 2}, {"asm", 1}, {"dir", -5}, {"DIR", -5}, {"XYZ", -2}, {"", -1},
      {"igs", 134}, {"zip", 9000}, {"tpm", -7}, {"PR", -2}, {"PRTT", -2}, {".PRT", -2}, {"PRT ", -2},
      {"prt\xE9", -2}, {"POINTCLOUDS", -2}, {"POINTCLOUDXX", -2}, {"A_VERY_LONG_TYPE_TEXT_INDEED", -2},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, filetype_code_by_ext(c.extension)) << c.extension;
  EXPECT_EQ(-2, filetype_code_by_ext(nullptr));
  // Pins "pointcloud" at ten characters and shows it is found, so the -2 answers above, for texts
  // one and two characters longer, show that a shared prefix alone does not match.
  EXPECT_EQ(10, static_cast<int>(std::strlen("POINTCLOUD")));
  EXPECT_NE(-2, filetype_code_by_ext("pointcloud"));
}

// A code with no row falls back to the last row, All File, and every accessor answers from it:
// length 32, case kept, no free names, no instances, empty extension.
TEST(FileTypeLookup, ByCodeAndAccessors) {
  const FileTypeEntry* all_file = &filetype_rows()[FILETYPE_ROW_COUNT - 1];
  for (int code : {-6, -4, -3, -2, 0, 3, 100000, -100000}) {
    const FileTypeEntry* row = filetype_row_by_code(code);
    EXPECT_EQ(all_file, row) << code;
    EXPECT_EQ(32, filetype_max_name_length(code));
    EXPECT_EQ(1, filetype_keeps_case(code));
    EXPECT_EQ(0, filetype_allows_any_name(code));
    EXPECT_EQ(0, filetype_has_instances(code));
    EXPECT_STREQ("", filetype_extension(code));
  }
  // The expected values line up with the flags in FixedRows: instances is flags & 0x200, any-name
  // flags & 0x2, keeps-case 1 just when bit 0x1 is clear; e.g. PRT's 0x301 gives 0x200, 0 and 0.
  const struct {
    int code;
    int max_length, keeps_case, any_name, instances;
    const char* extension;
  } cases[] = {
      {2, 32, 0, 0, 0x200, "PRT"},   {1, 32, 0, 0, 0x200, "ASM"},      {4, 32, 0, 0, 0, "DRW"},
      {9000, 260, 1, 2, 0, "ZIP"},   {-5, 260, 1, 2, 0, "DIR"},        {-7, 32, 1, 0, 0, "TPM"},
      {872, 260, 1, 2, 0x200, "PRT"}, {134, 260, 1, 2, 0, "IGS"},      {1004, 32, 1, 0, 0, ""},
      {-1, 32, 1, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.max_length, filetype_max_name_length(c.code));
    EXPECT_EQ(c.keeps_case, filetype_keeps_case(c.code));
    EXPECT_EQ(c.any_name, filetype_allows_any_name(c.code));
    EXPECT_EQ(c.instances, filetype_has_instances(c.code));
    EXPECT_STREQ(c.extension, filetype_extension(c.code));
    // A miss between two hits keeps the cached row.
    EXPECT_EQ(all_file, filetype_row_by_code(-6));
    EXPECT_EQ(c.code, filetype_row_by_code(c.code)->code);
  }
}

// The extension index holds the rows with an extension and the "All File" row, in the order of
// `LC_ALL=C sort` over their extensions, equal extensions in table order.
TEST(FileTypeLookup, ExtensionIndexOrderIsCSortOrder) {
  const FileTypeEntry* rows = filetype_rows();
  std::vector<std::string> expected;
  for (int i = 0; i < FILETYPE_ROW_COUNT; ++i) {
    // The index's expected contents: rows with an extension plus the row with code -1; the other
    // rows with an empty extension stay out.
    if (rows[i].extension[0] != 0 || rows[i].code == -1) expected.emplace_back(rows[i].extension);
  }
  char input[] = "/tmp/morvik_filetypes_XXXXXX";
  const int fd = mkstemp(input);
  ASSERT_GE(fd, 0);
  std::string lines;
  for (const std::string& e : expected) lines += e + "\n";
  ASSERT_EQ(static_cast<ssize_t>(lines.size()), write(fd, lines.data(), lines.size()));
  close(fd);
  // LC_ALL=C makes sort compare raw bytes, the order strcmp gives, whatever the user's locale.
  const std::string command = std::string("LC_ALL=C sort ") + input;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::vector<std::string> sorted;
  char line[64];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    sorted.push_back(s);
  }
  EXPECT_EQ(0, pclose(pipe));
  unlink(input);

  int count = 0;
  const FileTypeEntry* const* index = filetype_ext_index(&count);
  ASSERT_EQ(expected.size(), static_cast<size_t>(count));
  ASSERT_EQ(sorted.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(sorted[i], index[i]->extension) << i;
    // Equal extensions must keep table order; pointers into the same array compare by row
    // position.
    if (i > 0 && std::strcmp(index[i - 1]->extension, index[i]->extension) == 0) {
      EXPECT_LT(index[i - 1], index[i]) << index[i]->extension;
    }
  }
  // The empty text sorts first in byte order, so the All File row heads the index.
  EXPECT_STREQ("", index[0]->extension);
  EXPECT_EQ(-1, index[0]->code);
}

// The third argument is null in every check; ties in compare_ext fall back to row position, and
// compare_code orders codes numerically.
TEST(FileTypeLookup, Comparators) {
  const FileTypeEntry* rows = filetype_rows();
  EXPECT_LT(filetype_compare_ext(&rows[0], &rows[276], nullptr), 0);  // both PRT: table order
  EXPECT_GT(filetype_compare_ext(&rows[276], &rows[0], nullptr), 0);
  EXPECT_EQ(0, filetype_compare_ext(&rows[0], &rows[0], nullptr));
  EXPECT_LT(filetype_compare_ext(&rows[2], &rows[0], nullptr), 0);    // ASM before PRT
  EXPECT_LT(filetype_compare_code(&rows[2], &rows[0], nullptr), 0);   // 1 before 2
  EXPECT_LT(filetype_compare_code(&rows[325], &rows[2], nullptr), 0);  // -1 before 1
  EXPECT_EQ(0, filetype_compare_code(&rows[3], &rows[3], nullptr));
}

}  // namespace
