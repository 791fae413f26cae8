// The runtime's code-page tables built in one conversion per direction against the general
// build that asks ICU about one byte at a time: equal for every Windows page ICU knows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compat/crt/codepage.h"
#include "compat/crt/crt_seams.h"
#include "compat/tests/icu_pages.h"

namespace {

using compat_test::icu_windows_pages;
using crt::codepage::Table;

void expect_same_tables(const Table& got, const Table& expected) {
  EXPECT_EQ(got.codepage, expected.codepage);
  EXPECT_EQ(got.max_bytes, expected.max_bytes);
  EXPECT_EQ(got.utf8, expected.utf8);
  EXPECT_EQ(got.dbcs, expected.dbcs);
  int mismatches = 0;
  for (int b = 0; b < 256; ++b) {
    if (got.lead[b] == expected.lead[b] && got.single[b] == expected.single[b]) continue;
    if (++mismatches < 5)
      ADD_FAILURE() << "byte " << b << ": unit " << int{got.single[b]} << " against " << int{expected.single[b]};
  }
  EXPECT_EQ(got.pairs, expected.pairs);
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    const auto unit = static_cast<char16_t>(u);
    if (got.from(unit) == expected.from(unit)) continue;
    if (++mismatches < 5)
      ADD_FAILURE() << "unit " << u << ": bytes " << got.from(unit) << " against " << expected.from(unit);
  }
}

TEST(CrtCodePageBuild, EveryWindowsPageOfIcuBuildsAsItsPerByteTables) {
  const std::set<uint32_t> pages = icu_windows_pages();
  for (uint32_t page : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u, 932u, 936u, 949u, 950u})
    EXPECT_EQ(pages.count(page), 1u) << page;
  int single_byte_pages = 0;
  for (uint32_t page : pages) {
    SCOPED_TRACE("windows-" + std::to_string(page));
    const auto at_once = crt::codepage::build_table_seam(page, false);
    const auto per_byte = crt::codepage::build_table_seam(page, true);
    ASSERT_EQ(at_once == nullptr, per_byte == nullptr);
    if (at_once == nullptr) continue;
    if (!per_byte->utf8 && !per_byte->dbcs) ++single_byte_pages;
    expect_same_tables(*at_once, *per_byte);
  }
  EXPECT_GE(single_byte_pages, 10);
}

TEST(CrtCodePageBuild, TheKeptTableIsTheOneBuiltPerByte) {
  for (uint32_t page : {1252u, 1251u, 932u}) {
    SCOPED_TRACE(page);
    const Table* kept = crt::codepage::get(page);
    const auto per_byte = crt::codepage::build_table_seam(page, true);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(per_byte, nullptr);
    expect_same_tables(*kept, *per_byte);
  }
}

}  // namespace
