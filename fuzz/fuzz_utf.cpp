// UTF-8 <-> UTF-16 conversion (compat/text). The input is read both as UTF-8 bytes and as
// UTF-16 units: what converts must convert back to the same text, and the fixed-buffer forms
// must agree with the string forms, also on buffers one unit short.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/text/utf16.h"
#include "fuzz/fuzz_check.h"

namespace {

void check_from_utf8(const char* text, size_t size) {
  std::u16string wide;
  const bool ok = compat_utf8_to_utf16(text, size, wide);
  const int needed = compat_utf8_to_utf16_buf(text, size, nullptr, 0);
  FUZZ_CHECK(ok == (needed > 0));
  if (!ok) {
    FUZZ_CHECK(wide.empty());
    return;
  }
  FUZZ_CHECK(static_cast<size_t>(needed) == wide.size() + 1);
  std::vector<char16_t> out(static_cast<size_t>(needed));
  FUZZ_CHECK(compat_utf8_to_utf16_buf(text, size, out.data(), needed) == needed);
  FUZZ_CHECK(std::u16string(out.data(), wide.size()) == wide && out.back() == 0);
  if (needed > 1) {
    FUZZ_CHECK(compat_utf8_to_utf16_buf(text, size, out.data(), needed - 1) == 0 && out[0] == 0);
  }
  std::string back;
  FUZZ_CHECK(compat_utf16_to_utf8(wide.data(), wide.size(), back));
  FUZZ_CHECK(back == std::string(text, size));
}

void check_from_utf16(const char16_t* units, size_t count) {
  std::string narrow;
  const bool ok = compat_utf16_to_utf8(units, count, narrow);
  const int needed = compat_utf16_to_utf8_buf(units, count, nullptr, 0);
  FUZZ_CHECK(ok == (needed > 0));
  if (!ok) {
    FUZZ_CHECK(narrow.empty());
    return;
  }
  FUZZ_CHECK(static_cast<size_t>(needed) == narrow.size() + 1);
  std::vector<char> out(static_cast<size_t>(needed));
  FUZZ_CHECK(compat_utf16_to_utf8_buf(units, count, out.data(), needed) == needed);
  FUZZ_CHECK(std::string(out.data(), narrow.size()) == narrow && out.back() == 0);
  if (needed > 1) {
    FUZZ_CHECK(compat_utf16_to_utf8_buf(units, count, out.data(), needed - 1) == 0 && out[0] == 0);
  }
  std::u16string back;
  FUZZ_CHECK(compat_utf8_to_utf16(narrow.data(), narrow.size(), back));
  FUZZ_CHECK(back == std::u16string(units, count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_from_utf8(reinterpret_cast<const char*>(data), size);

  // The same bytes as UTF-16LE units, in a buffer of exactly that many units.
  const size_t count = size / 2;
  std::unique_ptr<char16_t[]> units(new char16_t[count + 1]);
  for (size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  check_from_utf16(units.get(), count);

  units[count] = 0;
  const size_t length = compat_utf16_length(units.get());
  FUZZ_CHECK(length <= count && units[length] == 0);
  for (size_t i = 0; i < length; ++i) FUZZ_CHECK(units[i] != 0);
  return 0;
}
