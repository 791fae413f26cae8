// The Microsoft-shaped single-item sprintf: the dialect's sizes and %p, the bound of the buffer,
// and the refusal of anything that is not one conversion of the value's kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compat/crt/msformat.h"

namespace {

using crt::ms_format_item;
using crt::MsItemKind;
using crt::MsItemValue;

// A negative return becomes "refused". Otherwise the return is taken as the count of characters
// written, not counting the terminator, and that many bytes are kept.
std::string item(const char* specification, MsItemKind kind, MsItemValue value) {
  char buffer[128];
  int n = ms_format_item(buffer, sizeof buffer, specification, kind, value);
  return n < 0 ? "refused" : std::string(buffer, static_cast<size_t>(n));
}

// Each helper zeroes the whole union before it sets one member, so no case carries bytes left over
// from another value kind.
MsItemValue i32(int32_t v) { MsItemValue x{}; x.i32 = v; return x; }
MsItemValue i64(int64_t v) { MsItemValue x{}; x.i64 = v; return x; }
MsItemValue dbl(double v) { MsItemValue x{}; x.d = v; return x; }
MsItemValue str(const char* v) { MsItemValue x{}; x.s = v; return x; }
MsItemValue ptr(uintptr_t v) { MsItemValue x{}; x.p = reinterpret_cast<const void*>(v); return x; }

TEST(MsFormatItem, SpeaksTheWindowsDialect) {
  struct Case {
    const char* specification;
    MsItemKind kind;
    MsItemValue value;
    const char* expected;
  };
  // Some results worked through. "%hd" of 70000 is 70000 - 65536 = 4464. "%Lu" of -1 on a 32-bit
  // value is 4294967295. "%p" gives 16 uppercase hex digits, and for "%#20.3p" only the width of
  // 20 has an effect. A null string under "%.2s" prints only the first two characters of its
  // placeholder text.
  const Case cases[] = {
      {"%I64d", crt::MS_ITEM_INT64, i64(-4886718345), "-4886718345"},
      {"%i64X", crt::MS_ITEM_INT64, i64(0xABCDEF123), "ABCDEF123"},
      {"%020I64u", crt::MS_ITEM_INT64, i64(5), "00000000000000000005"},
      {"%llx", crt::MS_ITEM_INT64, i64(255), "ff"},
      {"%ld", crt::MS_ITEM_INT32, i32(-7), "-7"},
      {"%-5lX|", crt::MS_ITEM_INT32, i32(-1), "refused"},  // one conversion, nothing after it
      {"%-9lX", crt::MS_ITEM_INT32, i32(-1), "FFFFFFFF "},
      {"%Lu", crt::MS_ITEM_INT32, i32(-1), "4294967295"},
      {"%hd", crt::MS_ITEM_INT32, i32(70000), "4464"},
      {"%c", crt::MS_ITEM_INT32, i32('q'), "q"},
      {"%Lf", crt::MS_ITEM_DOUBLE, dbl(1.5), "1.500000"},
      {"%lE", crt::MS_ITEM_DOUBLE, dbl(1e100), "1.000000E+100"},
      {"%+.2f", crt::MS_ITEM_DOUBLE, dbl(2.345), "+2.35"},
      {"%-6s|", crt::MS_ITEM_STRING, str("ab"), "refused"},
      {"%-6s", crt::MS_ITEM_STRING, str("ab"), "ab    "},
      {"%.2s", crt::MS_ITEM_STRING, str(nullptr), "(n"},
      {"%p", crt::MS_ITEM_POINTER, ptr(0x12AB), "00000000000012AB"},
      {"%#20.3p", crt::MS_ITEM_POINTER, ptr(0xAB), "    00000000000000AB"},
      {"%-18p", crt::MS_ITEM_POINTER, ptr(0), "0000000000000000  "},
      {"%I64d", crt::MS_ITEM_INT32, i32(1), "refused"},  // a 64-bit size for a 32-bit value
      {"%d", crt::MS_ITEM_INT64, i64(1), "refused"},
      {"%s", crt::MS_ITEM_INT32, i32(1), "refused"},
      {"%n", crt::MS_ITEM_INT32, i32(1), "refused"},
      {"%*d", crt::MS_ITEM_INT32, i32(1), "refused"},
      {"%1$d", crt::MS_ITEM_INT32, i32(1), "refused"},
      {"%ls", crt::MS_ITEM_STRING, str("x"), "refused"},
      {"%hs", crt::MS_ITEM_STRING, str("x"), "refused"},
      {"%lp", crt::MS_ITEM_POINTER, ptr(1), "refused"},
      {"%C", crt::MS_ITEM_INT32, i32('q'), "refused"},
      {"%d%d", crt::MS_ITEM_INT32, i32(1), "refused"},
      {"d", crt::MS_ITEM_INT32, i32(1), "refused"},
      {"%", crt::MS_ITEM_INT32, i32(1), "refused"},
  };
  // Each case's specification goes into the failure message, so the failing row is named.
  for (const Case& c : cases) EXPECT_EQ(item(c.specification, c.kind, c.value), c.expected) << c.specification;
  EXPECT_EQ(item(nullptr, crt::MS_ITEM_INT32, i32(1)), "refused");
  // A '%', a hundred '0' flags and 'd' make a 102-character specification, and it is refused.
  EXPECT_EQ(item(("%" + std::string(100, '0') + "d").c_str(), crt::MS_ITEM_INT32, i32(1)), "refused");
}

TEST(MsFormatItem, NeverWritesPastTheCapacity) {
  char buffer[16];
  std::memset(buffer, 'Z', sizeof buffer);
  // The return is the full length of 20 that the conversion needs, as with snprintf. Only capacity
  // - 1 characters, 7 spaces, are stored, followed by the terminator.
  EXPECT_EQ(ms_format_item(buffer, 8, "%20d", crt::MS_ITEM_INT32, i32(1)), 20);
  EXPECT_EQ(std::string(buffer, 8), std::string(7, ' ') + '\0');
  // The byte at index 8 keeps its 'Z', so nothing is written past the capacity of 8.
  EXPECT_EQ(buffer[8], 'Z');
  // The length needed is 301 integer digits of 1e300, one point and 300 decimals: 602. Only 8
  // bytes are written.
  EXPECT_EQ(ms_format_item(buffer, 8, "%.300f", crt::MS_ITEM_DOUBLE, dbl(1e300)), 301 + 300 + 1);
  // A null buffer with capacity 0 only measures: "-100" is 4 characters.
  EXPECT_EQ(ms_format_item(nullptr, 0, "%I64d", crt::MS_ITEM_INT64, i64(-100)), 4);
  std::memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(ms_format_item(buffer, sizeof buffer, "%k", crt::MS_ITEM_INT32, i32(1)), -1);
  // A refused specification still leaves an empty string in the buffer.
  EXPECT_EQ(buffer[0], 0);
}

}  // namespace
