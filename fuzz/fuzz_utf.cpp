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

// One direction: From text converted to To text, through the string form, the fixed-buffer
// form and back.
template <class From, class To>
void check_direction(const From* in, size_t count, bool (*convert)(const From*, size_t, std::basic_string<To>&),
                     int (*convert_buf)(const From*, size_t, To*, int),
                     bool (*back_convert)(const To*, size_t, std::basic_string<From>&)) {
  std::basic_string<To> out;
  const bool ok = convert(in, count, out);
  const int needed = convert_buf(in, count, nullptr, 0);
  FUZZ_CHECK(ok == (needed > 0));
  if (!ok) {
    FUZZ_CHECK(out.empty());
    return;
  }
  FUZZ_CHECK(static_cast<size_t>(needed) == out.size() + 1);
  std::vector<To> buffer(static_cast<size_t>(needed));
  FUZZ_CHECK(convert_buf(in, count, buffer.data(), needed) == needed);
  FUZZ_CHECK(std::basic_string<To>(buffer.data(), out.size()) == out && buffer.back() == 0);
  if (needed > 1) {
    FUZZ_CHECK(convert_buf(in, count, buffer.data(), needed - 1) == 0 && buffer[0] == 0);
  }
  std::basic_string<From> back;
  FUZZ_CHECK(back_convert(out.data(), out.size(), back));
  FUZZ_CHECK(back == std::basic_string<From>(in, count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_direction<char, char16_t>(reinterpret_cast<const char*>(data), size, compat_utf8_to_utf16,
                                  compat_utf8_to_utf16_buf, compat_utf16_to_utf8);

  // The same bytes as UTF-16LE units, in a buffer of exactly that many units.
  const size_t count = size / 2;
  std::unique_ptr<char16_t[]> units(new char16_t[count + 1]);
  for (size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  check_direction<char16_t, char>(units.get(), count, compat_utf16_to_utf8, compat_utf16_to_utf8_buf,
                                  compat_utf8_to_utf16);

  units[count] = 0;
  const size_t length = compat_utf16_length(units.get());
  FUZZ_CHECK(length <= count && units[length] == 0);
  for (size_t i = 0; i < length; ++i) FUZZ_CHECK(units[i] != 0);
  return 0;
}
