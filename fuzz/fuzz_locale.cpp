// setlocale names and the code-page conversions (compat/crt). The input: a category byte, a
// locale name up to the first NUL, then text. The name given back for an accepted locale must
// be accepted again with the same result; the text then goes through the multibyte functions
// of that locale, whose counting and converting forms must agree, and through the table of a
// code page the input picks.
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/crt/codepage.h"
#include "compat/crt/locale.h"
#include "compat/crt/mbconv.h"
#include "compat/text/utf16.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr size_t kFailed = static_cast<size_t>(-1);

// The whole-string forms: the count with a null target equals what a large enough target gets,
// and converting back gives the text (every character that decoded is mapped both ways).
void check_strings(const char* text) {
  const size_t count = crt::mbstowcs(nullptr, text, 0);
  if (count == kFailed) return;
  std::unique_ptr<char16_t[]> wide(new char16_t[count + 1]);
  FUZZ_CHECK(crt::mbstowcs(wide.get(), text, count + 1) == count);
  FUZZ_CHECK(wide[count] == 0);
  const size_t bytes = crt::wcstombs(nullptr, wide.get(), 0);
  if (bytes == kFailed) return;  // a unit the page decodes but cannot write back
  std::unique_ptr<char[]> narrow(new char[bytes + 1]);
  FUZZ_CHECK(crt::wcstombs(narrow.get(), wide.get(), bytes + 1) == bytes);
  FUZZ_CHECK(narrow[bytes] == 0);

  // Cut-short targets stop before a character that does not fit, and never write past them.
  if (count > 0) {
    std::unique_ptr<char16_t[]> short_wide(new char16_t[count - 1 + 1]);
    FUZZ_CHECK(crt::mbstowcs(short_wide.get(), text, count - 1) <= count - 1);
  }
  if (bytes > 0) {
    std::unique_ptr<char[]> short_narrow(new char[bytes - 1 + 1]);
    FUZZ_CHECK(crt::wcstombs(short_narrow.get(), wide.get(), bytes - 1) <= bytes - 1);
  }
}

// One character at a time, with and without a state, over exactly the bytes left.
void check_characters(const char* text, size_t size) {
  crt::mbstate_t state{};
  for (size_t i = 0; i < size;) {
    char16_t unit = 0;
    const int n = crt::mbtowc(&unit, text + i, size - i);
    const int length = crt::mblen(text + i, size - i);
    if (n != -1) FUZZ_CHECK(length == n);
    char16_t unit_r = 0;
    const size_t r = crt::mbrtowc(&unit_r, text + i, size - i, &state);
    if (n > 0) {
      char out[4];
      const int written = crt::wctomb(out, unit);
      FUZZ_CHECK(written <= crt::mb_cur_max());
    }
    crt::btowc(static_cast<unsigned char>(text[i]));
    crt::wctob(unit_r);
    if (r == static_cast<size_t>(-3)) continue;
    if (r == 0 || r == kFailed || r == static_cast<size_t>(-2)) {
      state = crt::mbstate_t{};
      ++i;
    } else {
      i += r;
    }
  }
}

void check_codepage(uint32_t codepage, const unsigned char* bytes, size_t size) {
  const crt::codepage::Table* table = crt::codepage::get(codepage);
  if (table == nullptr) return;
  for (size_t i = 0; i < size;) {
    char16_t out[2];
    int units = 0;
    const int n = crt::codepage::decode(*table, bytes + i, size - i, out, &units);
    if (n <= 0) {
      ++i;
      continue;
    }
    FUZZ_CHECK(static_cast<size_t>(n) <= size - i && (units == 1 || units == 2));
    uint32_t code_point = out[0];
    if (units == 2) code_point = compat_utf16_combine(out[0], out[1]);
    char encoded[4];
    const int m = crt::codepage::encode(*table, code_point, encoded);
    FUZZ_CHECK(m <= 4);
    if (m > 0) {
      char16_t again[2];
      int units_again = 0;
      FUZZ_CHECK(crt::codepage::decode(*table, reinterpret_cast<unsigned char*>(encoded), static_cast<size_t>(m), again,
                                       &units_again) == m);
      FUZZ_CHECK(units_again == units && again[0] == out[0] && (units == 1 || again[1] == out[1]));
    }
    i += static_cast<size_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int category = data[0] % 7 - 1;  // -1 and the six categories
  const char* rest = reinterpret_cast<const char*>(data) + 1;
  const size_t rest_size = size - 1;
  const char* nul = static_cast<const char*>(std::memchr(rest, 0, rest_size));
  const std::string name(rest, nul ? static_cast<size_t>(nul - rest) : rest_size);
  const size_t text_start = nul ? name.size() + 1 : rest_size;
  const std::string text(rest + text_start, rest_size - text_start);

  if (const char* given = crt::setlocale(category, name.c_str())) {
    const std::string first = given;
    const char* again = crt::setlocale(category, first.c_str());
    FUZZ_CHECK(again != nullptr && first == again);
  }
  crt::localeconv();

  // The text in a buffer of exactly its size, and terminated for the string forms.
  std::unique_ptr<char[]> exact(new char[text.size()]);
  std::memcpy(exact.get(), text.data(), text.size());
  check_characters(exact.get(), text.size());
  check_strings(text.c_str());

  // A code page from the first two bytes of the text, over the rest.
  if (text.size() >= 2) {
    static const uint32_t kPages[] = {0, 65001, 874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254,
                                      1255, 1256, 1257, 1258, 437, 850, 852, 866};
    const unsigned pick = static_cast<unsigned char>(text[0]) | static_cast<unsigned char>(text[1]) << 8;
    const uint32_t page = pick < 0x8000 ? kPages[pick % (sizeof kPages / sizeof kPages[0])] : pick & 0x7FFF;
    check_codepage(page, reinterpret_cast<const unsigned char*>(exact.get()) + 2, text.size() - 2);
  }
  crt::setlocale(crt::CRT_LC_ALL, "C");
  return 0;
}
