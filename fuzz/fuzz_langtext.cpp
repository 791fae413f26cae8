// The language conversions of the platform layer (platform/langtext/langconv.h) over outside
// text. The first byte picks the process language (Unicode off); the rest is read as narrow
// text (up to its first NUL) and as UTF-16LE units. Checked besides memory safety: every
// conversion fits the output its contract promises (one unit per byte, four bytes per unit) and
// is terminated inside it; EUC-JP written for any units, and for what EUC-JP text reads as, is
// well formed outside raw-byte runs (ASCII, single-shift 2 with a katakana byte, or two bytes of
// 0xA1-0xFE); jis_to_sjis of a JIS pair gives a Shift-JIS lead and trail; character lengths
// never reach past the terminator and the precision cut leaves whole characters; the text made a
// format, with each '%' a "%s", gives back the text with each '%' replaced by its argument.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/unicode/uni_tables.h"
#include "fuzz/fuzz_check.h"
#include "platform/langtext/langconv.h"
#include "platform/langtext/langfmt.h"
#include "platform/langtext/langtext_seams.h"
#include "platform/locale/lang_code.h"

namespace {

constexpr int kLanguages[] = {JAPANESE, KOREAN, CHINESE_CN, CHINESE_TW, RUSSIAN, ENGLISH, FRENCH, GENERIC_LANG, 21};

bool in_range(unsigned c, unsigned low, unsigned high) { return c >= low && c <= high; }

// The narrow result in `out` (capacity bytes) is terminated inside it; its length.
size_t terminated_length(const std::vector<char>& out) {
  const auto end = std::find(out.begin(), out.end(), '\0');
  FUZZ_CHECK(end != out.end());
  return static_cast<size_t>(end - out.begin());
}

size_t terminated_length(const std::vector<char16_t>& out) {
  const auto end = std::find(out.begin(), out.end(), u'\0');
  FUZZ_CHECK(end != out.end());
  return static_cast<size_t>(end - out.begin());
}

// EUC-JP as the writer makes it: raw-byte runs aside, only well-formed characters.
void check_euc(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; p[i] != 0;) {
    if (p[i] == 0x01) {
      while (p[i] != 0 && p[i] != 0x02) ++i;
      if (p[i] == 0x02) ++i;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
    } else if (p[i] == 0x8E) {
      FUZZ_CHECK(in_range(p[i + 1], 0xA1, 0xDF));
      i += 2;
    } else {
      FUZZ_CHECK(in_range(p[i], 0xA1, 0xFE) && in_range(p[i + 1], 0xA1, 0xFE));
      i += 2;
    }
  }
}

void check_char_lengths(const char* text) {
  for (size_t i = 0; text[i] != 0;) {
    const int n = lang_fmt_char_length(text + i, 4);
    FUZZ_CHECK(n >= 1 && n <= 4);
    for (int k = 1; k < n; ++k) FUZZ_CHECK(text[i + static_cast<size_t>(k)] != 0);
    i += static_cast<size_t>(n);
  }
}

void check_precision_cut(const char* text, size_t precision) {
  std::string spec = "%." + std::to_string(precision) + "s";
  std::string cut = text;
  lang_fmt_precision_cut(spec.c_str(), cut.data());
  const size_t kept = std::strlen(cut.c_str());
  FUZZ_CHECK(kept <= std::max(precision, std::strlen(text)));
  if (precision < std::strlen(text)) FUZZ_CHECK(kept <= precision);
  size_t at = 0;  // the cut lies on a character boundary of the text
  while (at < kept) at += static_cast<size_t>(lang_fmt_char_length(text + at, 4));
  FUZZ_CHECK(at == kept);
}

// The text as a format with each '%' made a "%s": the format ring must copy every other byte
// as text and give each '%' its own argument, whatever a lead byte before it announced.
void check_format_conversions(const std::string& text) {
  constexpr int kArguments = 8;
  const char* const a = "<arg>";
  std::string format, expected;
  int conversions = 0;
  for (char c : text) {
    if (c == '%' && conversions++ == kArguments) break;
    format += c;
    expected += c == '%' ? a : std::string(1, c);
    if (c == '%') format += 's';
  }
  const char* got = lang_sprintf(nullptr, format.c_str(), a, a, a, a, a, a, a, a);
  FUZZ_CHECK(got != nullptr && expected == got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uni_unicode_disabled = 1;
  const int language = kLanguages[data[0] % std::size(kLanguages)];
  lang_set_language(language);
  langtext_seam_reset_case_ranges();
  ++data;
  --size;

  const std::string narrow(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  std::u16string wide(size / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  wide.resize(std::find(wide.begin(), wide.end(), u'\0') - wide.begin());

  // Narrow to wide: one unit per byte and a terminator.
  std::vector<char16_t> units(narrow.size() + 1, u'\x7777');
  if (strtows(narrow.c_str(), units.data()) != nullptr) terminated_length(units);
  std::fill(units.begin(), units.end(), u'\x7777');
  euc_str_to_unicode_str(units.data(), narrow.c_str());
  const size_t decoded = terminated_length(units);

  // Wide to narrow: four bytes per unit and a terminator.
  std::vector<char> bytes(4 * wide.size() + 1, '\x77');
  if (wstostr(wide.c_str(), bytes.data(), LANG_CONVERT_EUC) != nullptr) terminated_length(bytes);
  std::fill(bytes.begin(), bytes.end(), '\x77');
  unicode_str_to_multibyte_str(wide.c_str(), bytes.data());
  terminated_length(bytes);
  std::fill(bytes.begin(), bytes.end(), '\x77');
  unicode_str_to_euc_str(wide.c_str(), bytes.data());
  terminated_length(bytes);
  if (language == JAPANESE) {
    check_euc(bytes.data());
    std::vector<char> again(4 * decoded + 1, '\x77');
    unicode_str_to_euc_str(units.data(), again.data());
    terminated_length(again);
    check_euc(again.data());
  }

  if (narrow.size() >= 2) {
    auto a = static_cast<unsigned char>(0x21 + data[0] % 94);
    auto b = static_cast<unsigned char>(0x21 + data[1] % 94);
    jis_to_sjis(&a, &b);
    FUZZ_CHECK((in_range(a, 0x81, 0x9F) || in_range(a, 0xE0, 0xEF)) && in_range(b, 0x40, 0xFC) && b != 0x7F);
  }

  check_char_lengths(narrow.c_str());
  check_precision_cut(narrow.c_str(), size % 9);
  check_format_conversions(narrow);
  return 0;
}
