// The runtime's code-page tables built in one conversion per direction, and those made from
// the single-byte pages recorded while building, against the general build that asks ICU about
// one byte at a time: equal for every Windows page ICU knows.
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <cstring>
#include <set>
#include <string>

#include "compat/crt/codepage.h"
#include "compat/crt/codepage_icu.h"
#include "compat/crt/crt_seams.h"

namespace {

using crt::codepage::icu_windows_pages;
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

// Every single-byte page the tables can use is recorded, and its table made from the record is
// the one ICU gives, asked either way; no other page is recorded.
TEST(CrtCodePageBuild, EverySingleBytePageIsRecordedAsIcuAnswersIt) {
  int recorded_pages = 0;
  for (uint32_t page : icu_windows_pages()) {
    SCOPED_TRACE("windows-" + std::to_string(page));
    const auto per_byte = crt::codepage::build_table_seam(page, true);
    const auto recorded = crt::codepage::recorded_table_seam(page);
    const bool single_byte = per_byte != nullptr && !per_byte->utf8 && !per_byte->dbcs;
    ASSERT_EQ(recorded != nullptr, single_byte);
    if (recorded == nullptr) continue;
    ++recorded_pages;
    expect_same_tables(*recorded, *per_byte);
    expect_same_tables(*recorded, *crt::codepage::build_table_seam(page, false));
  }
  EXPECT_GE(recorded_pages, 10);
}

// A record is found by its page and by ICU's canonical name of the converter, whatever alias
// opened it; pages and converters not recorded have none.
TEST(CrtCodePageBuild, RecordsAreFoundByPageAndByIcusName) {
  const crt::codepage::SingleBytePage* by_page = crt::codepage::recorded_page(1252);
  ASSERT_NE(by_page, nullptr);
  EXPECT_EQ(by_page->codepage, 1252u);
  for (const char* alias : {"windows-1252", "cp1252", "WINDOWS-1252"}) {
    SCOPED_TRACE(alias);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(alias, &err);
    ASSERT_TRUE(U_SUCCESS(err));
    const char* name = ucnv_getName(cnv, &err);
    EXPECT_STREQ(by_page->icu_name, name);
    EXPECT_EQ(crt::codepage::recorded_page_named(name), by_page);
    ucnv_close(cnv);
  }
  for (uint32_t page : {0u, 932u, 936u, 65001u, 1u, 99999u}) EXPECT_EQ(crt::codepage::recorded_page(page), nullptr) << page;
  for (const char* name : {"US-ASCII", "UTF-8", "ibm-5348_P100-1997,swaplfnl", "", "windows-1252"})
    EXPECT_EQ(crt::codepage::recorded_page_named(name), nullptr) << name;
  EXPECT_EQ(crt::codepage::recorded_page_named(nullptr), nullptr);
}

// A record's aliases are those ICU gives for its converter's canonical name, in ICU's order.
TEST(CrtCodePageBuild, RecordedAliasesAreIcus) {
  int recorded_pages = 0;
  for (uint32_t page : icu_windows_pages()) {
    const crt::codepage::SingleBytePage* record = crt::codepage::recorded_page(page);
    if (record == nullptr) continue;
    SCOPED_TRACE(record->icu_name);
    ++recorded_pages;
    UErrorCode err = U_ZERO_ERROR;
    const uint16_t count = ucnv_countAliases(record->icu_name, &err);
    ASSERT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    ASSERT_EQ(record->alias_count, count);
    for (uint16_t i = 0; i < count; ++i) {
      const char* alias = ucnv_getAlias(record->icu_name, i, &err);
      ASSERT_TRUE(U_SUCCESS(err)) << u_errorName(err);
      EXPECT_STREQ(record->aliases[i], alias) << i;
    }
  }
  EXPECT_GE(recorded_pages, 10);
}

// The record of "windows-N" as the converter name is written; any other spelling has none,
// even where ICU would open the same converter under it.
TEST(CrtCodePageBuild, RecordOfAWindowsName) {
  EXPECT_EQ(crt::codepage::recorded_windows_page("windows-1252"), crt::codepage::recorded_page(1252));
  EXPECT_EQ(crt::codepage::recorded_windows_page("windows-1251"), crt::codepage::recorded_page(1251));
  EXPECT_NE(crt::codepage::recorded_windows_page("windows-1252"), nullptr);
  for (const char* name : {"windows-932", "windows-65001", "windows-01252", "Windows-1252", "windows-1252 ",
                           "windows-1252x", "windows-", "windows--1252", "windows-4294968548", "cp1252", "CP1251", "",
                           "ISO-8859-1"})
    EXPECT_EQ(crt::codepage::recorded_windows_page(name), nullptr) << name;
  EXPECT_EQ(crt::codepage::recorded_windows_page(nullptr), nullptr);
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
