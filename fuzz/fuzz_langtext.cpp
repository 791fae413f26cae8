// The language conversions of the platform layer (platform/langtext/langconv.h) over outside
// text. The first byte picks the process language (Unicode off); the rest is read as narrow
// text (up to its first NUL) and as UTF-16LE units. Checked besides memory safety: every
// conversion fits the output its contract promises (one unit per byte, four bytes per unit) and
// is terminated inside it; EUC-JP written for any units, and for what EUC-JP text reads as, is
// well formed outside raw-byte runs (ASCII, single-shift 2 with a katakana byte, or two bytes of
// 0xA1-0xFE); jis_to_sjis of a JIS pair gives a Shift-JIS lead and trail; character lengths
// never reach past the terminator and the precision cut leaves whole characters; the text made a
// format, with each '%' a "%s", gives back the text with each '%' replaced by its argument.
// Against glibc iconv, on the text both read (Unicode off, JAPANESE): EUC-JP built from the
// input out of ASCII, half-width katakana and JIS X 0208 cells reads as iconv's EUC-JP-MS reads
// it; the units it gives write back as iconv's EUC-JP-MS writes them, and as Shift-JIS as its
// CP932 writes them; jis_to_sjis of a pair is iconv's SHIFT_JIS of that JIS character.
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <optional>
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

// One iconv conversion, opened once per direction and reset before each use; nothing when
// iconv refuses any of the text.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) { FUZZ_CHECK(cd_ != reinterpret_cast<iconv_t>(-1)); }
  std::optional<std::string> operator()(const std::string& bytes) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(4 * bytes.size() + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char* at = out.data();
    size_t out_left = out.size();
    if (iconv(cd_, &in, &in_left, &at, &out_left) == static_cast<size_t>(-1) ||
        iconv(cd_, nullptr, nullptr, &at, &out_left) == static_cast<size_t>(-1))
      return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
  }

 private:
  iconv_t cd_;
};

std::string le_bytes(const std::u16string& units) {
  std::string bytes;
  for (char16_t u : units) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  return bytes;
}

std::u16string le_units(const std::string& bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  return units;
}

// The EUC-JP character that the input bytes at `p` choose (two bytes each): ASCII other than
// NUL and the raw-run marks 0x01 and 0x02, single-shift 2 with a half-width katakana, or a cell
// of JIS X 0208 rows 1 to 84 (what the JIS arithmetic reaches).
std::string euc_character(const uint8_t* p) {
  switch (p[0] % 3) {
    case 0: return std::string(1, static_cast<char>(0x03 + p[1] % (0x80 - 0x03)));
    case 1: return {'\x8e', static_cast<char>(0xA1 + p[1] % (0xDF - 0xA1 + 1))};
    default: return {static_cast<char>(0xA1 + p[0] % (0xF4 - 0xA1 + 1)), static_cast<char>(0xA1 + p[1] % 94)};
  }
}

void check_japanese_against_iconv(const uint8_t* data, size_t size) {
  static Iconv euc_to_utf16("UTF-16LE", "EUC-JP-MS");
  static Iconv utf16_to_euc("EUC-JP-MS", "UTF-16LE");
  static Iconv utf16_to_cp932("CP932", "UTF-16LE");
  static Iconv jis_to_shift_jis("SHIFT_JIS", "ISO-2022-JP");
  lang_set_language(JAPANESE);

  // The text: the characters iconv reads, each as iconv reads it.
  std::string euc;
  std::u16string expected;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const std::string c = euc_character(data + i);
    const auto units = euc_to_utf16(c);
    if (!units) continue;
    euc += c;
    expected += le_units(*units);
  }
  std::vector<char16_t> read(euc.size() + 1, u'\x7777');
  euc_str_to_unicode_str(read.data(), euc.c_str());
  FUZZ_CHECK(std::u16string(read.data(), terminated_length(read)) == expected);

  // Written back: EUC-JP as EUC-JP-MS writes it (a character code page 932 holds twice goes to
  // the cell EUC-JP-MS chooses), Shift-JIS as CP932 writes it.
  if (const auto back = utf16_to_euc(le_bytes(expected))) {
    std::vector<char> written(4 * expected.size() + 1, '\x77');
    unicode_str_to_euc_str(expected.c_str(), written.data());
    FUZZ_CHECK(std::string(written.data(), terminated_length(written)) == *back);
  }
  if (const auto sjis = utf16_to_cp932(le_bytes(expected))) {
    std::vector<char> written(4 * expected.size() + 1, '\x77');
    wstostr(expected.c_str(), written.data(), LANG_CONVERT_MULTIBYTE);
    FUZZ_CHECK(std::string(written.data(), terminated_length(written)) == *sjis);
  }

  // The JIS arithmetic on each pair of input bytes that names a JIS X 0208 cell.
  for (size_t i = 0; i + 1 < size; i += 2) {
    const auto a = static_cast<unsigned char>(0x21 + data[i] % 94);
    const auto b = static_cast<unsigned char>(0x21 + data[i + 1] % 94);
    const auto sjis = jis_to_shift_jis(std::string("\x1b$B") + static_cast<char>(a) + static_cast<char>(b) + "\x1b(B");
    if (!sjis) continue;
    unsigned char s1 = a, s2 = b;
    jis_to_sjis(&s1, &s2);
    FUZZ_CHECK((std::string{static_cast<char>(s1), static_cast<char>(s2)}) == *sjis);
  }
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
  check_japanese_against_iconv(data, size);
  return 0;
}
