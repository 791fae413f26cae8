// Text conversion by language (see langconv.h). Every path walks its input once; a raw-byte run
// is copied one element per element wherever it stands, and only the stretches between runs go
// to the code page or the runtime, so that run bytes the code page would map differently (0x85
// is an ellipsis in code page 1251) come back as they went in.
#include "platform/langtext/langconv.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/crt/mbconv.h"
#include "compat/win32/nls.h"
#include "compat/base/winerror.h"
#include "platform/langtext/langcase.h"
#include "platform/langtext/langfmt.h"
#include "platform/langtext/langtext_internal.h"
#include "platform/locale/lang_code.h"

namespace {

constexpr char16_t kEuro = 0x20AC;
constexpr unsigned char kEuroByte = 0x80;
constexpr unsigned char kSingleShift2 = 0x8E;
constexpr unsigned char kEucEndPartner = 0xFF;  // stands in for the partner of a last lead byte
constexpr UINT kJapanesePage = 932;
// Every Windows code page holds ASCII as itself: the unit-by-unit paths take it without asking.
constexpr unsigned kAsciiEnd = 0x80;

bool is_code_page_language(int language) {
  return language == RUSSIAN || (language >= HEBREW && language <= SLOVENIAN) || language == SLOVAK ||
         (language != JAPANESE && lang_is_multibyte(language));
}

// Prints a code-page failure of `who` by its Windows error name.
void report_code_page_error(const char* who, DWORD error) {
  const char* name = nullptr;
  switch (error) {
    case ERROR_INSUFFICIENT_BUFFER: name = "ERROR_INSUFFICIENT_BUFFER"; break;
    case ERROR_INVALID_PARAMETER: name = "ERROR_INVALID_PARAMETER"; break;
    case ERROR_INVALID_FLAGS: name = "ERROR_INVALID_FLAGS"; break;
    case ERROR_NO_UNICODE_TRANSLATION: name = "ERROR_NO_UNICODE_TRANSLATION"; break;
    default: break;
  }
  if (name != nullptr) {
    lang_printf("%s:%s\n", who, name);
  } else {
    lang_printf("%s:Error - %d\n", who, static_cast<int>(error));
  }
}

// Copies the raw-byte runs of `text` (`length` elements) and hands each stretch between them
// to `convert` (stretch, its length, output, room left), which answers the elements it wrote,
// or less than 1 when it failed: the walk ends there. `room` leaves out the terminator, which
// is written where the walk ended.
template <typename From, typename To, typename Convert>
void convert_between_runs(const From* text, size_t length, To* out, size_t room, Convert convert) {
  using Unsigned = std::make_unsigned_t<From>;
  size_t o = 0;
  for (size_t i = 0; i < length;) {
    if (static_cast<Unsigned>(text[i]) == RAW_RUN_OPEN) {
      o += langtext_copy_raw_run(text + i, out + o, &i);
      continue;
    }
    size_t end = i;
    while (end < length && static_cast<Unsigned>(text[end]) != RAW_RUN_OPEN) ++end;
    const int n = convert(text + i, static_cast<int>(end - i), out + o, static_cast<int>(room - o));
    if (n < 1) break;
    o += static_cast<size_t>(n);
    i = end;
  }
  out[o] = 0;
}

// UTF-16 to the code page, each stretch between raw-byte runs in one call.
char* wide_to_code_page(const char16_t* wide, char* out, UINT code_page) {
  const size_t length = lang_wcslen(wide);
  convert_between_runs(wide, length, out, 4 * length, [code_page](const char16_t* s, int n, char* o, int room) {
    const int written =
        WideCharToMultiByte(code_page, WC_COMPOSITECHECK | WC_DEFAULTCHAR, s, n, o, room, nullptr, nullptr);
    if (written < 1) report_code_page_error("wstostr", GetLastError());
    return written;
  });
  return out;
}

char16_t* code_page_to_wide(const char* text, char16_t* out, UINT code_page) {
  const size_t length = std::strlen(text);
  convert_between_runs(text, length, out, length, [code_page](const char* s, int n, char16_t* o, int room) {
    const int written = MultiByteToWideChar(code_page, MB_PRECOMPOSED, s, n, o, room);
    if (written < 1) report_code_page_error("strtows", GetLastError());
    return written;
  });
  return out;
}

// UTF-16 through the runtime's wctomb, unit by unit, up to a unit it cannot write.
char* wide_to_runtime(const char16_t* wide, char* out) {
  size_t o = 0;
  for (size_t i = 0; wide[i] != 0;) {
    if (wide[i] == RAW_RUN_OPEN) {
      o += langtext_copy_raw_run(wide + i, out + o, &i);
      continue;
    }
    int n = crt::wctomb(out + o, wide[i]);
    if (n == -1) break;
    o += static_cast<size_t>(n);
    ++i;
  }
  out[o] = 0;
  return out;
}

// The reverse through mbtowc, which never looks past the terminator.
char16_t* runtime_to_wide(const char* text, char16_t* out) {
  const size_t length = std::strlen(text);
  size_t o = 0;
  for (size_t i = 0; i < length;) {
    if (static_cast<unsigned char>(text[i]) == RAW_RUN_OPEN) {
      o += langtext_copy_raw_run(text + i, out + o, &i);
      continue;
    }
    char16_t unit;
    int n = crt::mbtowc(&unit, text + i, length - i < 3 ? length - i : 3);
    if (n < 1) break;
    out[o++] = unit;
    i += static_cast<size_t>(n);
  }
  out[o] = 0;
  return out;
}

// One character of `count` bytes through the code page; the unit, or 0 when the bytes are not
// exactly one unit.
char16_t decode_one(UINT code_page, const unsigned char* bytes, int count) {
  char16_t unit = 0;
  int n = MultiByteToWideChar(code_page, MB_PRECOMPOSED, reinterpret_cast<const char*>(bytes), count, &unit, 1);
  return n == 1 ? unit : 0;
}

// The code page's answers for the EUC-JP characters of two bytes of 0xA1-0xFE (a JIS X 0208 row
// each lead byte) and for the half-width katakana after single shift 2, asked once per row on
// the row's first use: reading text asks the table, not the code page, for each character.
class EucUnits {
 public:
  static constexpr unsigned kFirst = 0xA1, kCells = 0xFE - 0xA1 + 1, kKanaRow = kCells;

  // The unit of the pair (lead, trail), both in 0xA1-0xFE.
  char16_t pair(unsigned lead, unsigned trail) { return row(lead - kFirst)[trail - kFirst]; }
  // The unit of single shift 2 and `kana` (0xA1-0xDF).
  char16_t kana(unsigned kana) { return row(kKanaRow)[kana - kFirst]; }

 private:
  const char16_t* row(unsigned r) {
    std::call_once(filled_[r], [this, r] {
      for (unsigned cell = 0; cell < kCells; ++cell) {
        if (r == kKanaRow) {
          if (cell > 0xDF - kFirst) break;
          const auto byte = static_cast<unsigned char>(kFirst + cell);
          units_[r][cell] = decode_one(kJapanesePage, &byte, 1);
          continue;
        }
        unsigned char pair[2] = {static_cast<unsigned char>((kFirst + r) & 0x7F),
                                 static_cast<unsigned char>((kFirst + cell) & 0x7F)};
        jis_to_sjis(&pair[0], &pair[1]);
        units_[r][cell] = decode_one(kJapanesePage, pair, 2);
      }
    });
    return units_[r];
  }

  std::once_flag filled_[kCells + 1];
  char16_t units_[kCells + 1][kCells] = {};
};

EucUnits& euc_units() {
  static EucUnits units;
  return units;
}

// The writing direction's counterpart: code page 932's answer for each UTF-16 unit on its own
// (its bytes, or the error of a failure), asked once per block of 256 units on the block's first
// use, so that writing Japanese text asks the table, not the code page, for each character.
class Page932Bytes {
 public:
  struct Answer {
    int8_t count;  // the bytes written; less than 1 for a failure
    unsigned char bytes[4];
    DWORD error;  // the failure's error
  };

  const Answer& of(char16_t unit) { return block(unit >> 8)[unit & 0xFF]; }

 private:
  const Answer* block(unsigned b) {
    std::call_once(filled_[b], [this, b] {
      for (unsigned low = 0; low < 256; ++low) {
        const auto unit = static_cast<char16_t>(b << 8 | low);
        Answer& a = answers_[b][low];
        const int n = WideCharToMultiByte(kJapanesePage, 0, &unit, 1, reinterpret_cast<char*>(a.bytes),
                                          sizeof a.bytes, nullptr, nullptr);
        a.count = static_cast<int8_t>(n);
        a.error = n < 1 ? GetLastError() : 0;
      }
    });
    return answers_[b];
  }

  std::once_flag filled_[256];
  Answer answers_[256][256] = {};
};

Page932Bytes& page_932_bytes() {
  static Page932Bytes bytes;
  return bytes;
}

// One EUC-JP character at `p` (not a raw run) into a unit; *used the bytes taken, never the
// terminator.
char16_t decode_euc_char(const unsigned char* p, size_t* used) {
  unsigned char pair[2] = {p[0], p[1] != 0 ? p[1] : kEucEndPartner};
  *used = p[1] != 0 ? 2 : 1;
  if (langtext_in_range(p[0], 0xA1, 0xFE)) {
    if (langtext_in_range(pair[1], 0xA1, 0xFE)) return euc_units().pair(p[0], p[1]);
    return decode_one(kJapanesePage, pair, 2);
  }
  if (p[0] == kSingleShift2) {
    if (langtext_in_range(pair[1], 0xA1, 0xDF)) return euc_units().kana(p[1]);
    return decode_one(kJapanesePage, pair, 2);
  }
  *used = 1;
  return p[0] < kAsciiEnd ? p[0] : decode_one(kJapanesePage, p, 1);
}

// Shift-JIS (s1, s2) to EUC-JP in `out`; false when the arithmetic leads outside the 94 x 94 JIS
// X 0208 square (the IBM extensions and the user-defined area of code page 932).
bool sjis_to_euc(unsigned s1, unsigned s2, char* out) {
  unsigned j1 = 2 * (s1 - (s1 >= 0xA0 ? 0xB0 : 0x70)) - (s2 < 0x9F ? 1 : 0);
  unsigned j2 = s2 - (s2 < 0x80 ? 0x1F : s2 < 0x9F ? 0x20 : 0x7E);
  if (!langtext_in_range(j1, 0x21, 0x7E) || !langtext_in_range(j2, 0x21, 0x7E)) return false;
  out[0] = static_cast<char>(j1 | 0x80);
  out[1] = static_cast<char>(j2 | 0x80);
  return true;
}

// The shared walk of unicode_str_to_euc_str and unicode_str_to_multibyte_str.
char* wide_to_bytes_by_unit(const char16_t* wide, char* out, bool euc, const char* who) {
  const int language = lang_get_language();
  const UINT code_page = static_cast<UINT>(lang_code_page(language));
  const bool japanese_euc = euc && language == JAPANESE;
  size_t o = 0;
  for (size_t i = 0; wide[i] != 0;) {
    if (wide[i] == RAW_RUN_OPEN) {
      o += langtext_copy_raw_run(wide + i, out + o, &i);
      continue;
    }
    if (wide[i] < kAsciiEnd) {
      out[o++] = static_cast<char>(wide[i++]);
      continue;
    }
    unsigned char own[4];
    const unsigned char* bytes = own;
    int n;
    DWORD error = 0;
    if (code_page == kJapanesePage) {
      const Page932Bytes::Answer& a = page_932_bytes().of(wide[i]);
      bytes = a.bytes, n = a.count, error = a.error;
    } else {
      n = WideCharToMultiByte(code_page, 0, wide + i, 1, reinterpret_cast<char*>(own), 4, nullptr, nullptr);
      if (n < 1) error = GetLastError();
    }
    ++i;
    if (n < 1) {
      lang_printf("%s:Error - %d\n", who, static_cast<int>(error));
      out[o++] = LANG_UNCONVERTIBLE;
    } else if (japanese_euc && n == 1 && langtext_in_range(bytes[0], 0xA1, 0xDF)) {
      out[o++] = static_cast<char>(kSingleShift2);
      out[o++] = static_cast<char>(bytes[0]);
    } else if (japanese_euc && n == 2) {
      if (sjis_to_euc(bytes[0], bytes[1], out + o)) {
        o += 2;
      } else {
        out[o++] = LANG_UNCONVERTIBLE;
      }
    } else {
      std::memcpy(out + o, bytes, static_cast<size_t>(n));
      o += static_cast<size_t>(n);
    }
  }
  out[o] = 0;
  return out;
}

}  // namespace

char* wstostr(const char16_t* wide, char* out, int mode) {
  if (wide == nullptr || out == nullptr) {
    lang_printf("WSTOSTR :  Illegal NULL pointer !!!");
    return nullptr;
  }
  const int language = lang_get_language();
  if (language == JAPANESE) {
    return mode == LANG_CONVERT_MULTIBYTE ? unicode_str_to_multibyte_str(wide, out) : unicode_str_to_euc_str(wide, out);
  }
  if (is_code_page_language(language)) return wide_to_code_page(wide, out, static_cast<UINT>(lang_code_page(language)));
  if (language == ENGLISH) {
    size_t i = 0;
    for (; wide[i] != 0; ++i) out[i] = static_cast<char>(wide[i] == kEuro ? kEuroByte : wide[i] & 0xFF);
    out[i] = 0;
    return out;
  }
  return wide_to_runtime(wide, out);
}

char16_t* strtows(const char* text, char16_t* out) {
  if (text == nullptr || out == nullptr) {
    lang_printf("STRTOWS :Illegal NULL pointer !!!");
    return nullptr;
  }
  const int language = lang_get_language();
  if (language == JAPANESE) return euc_str_to_unicode_str(out, text);
  if (is_code_page_language(language)) return code_page_to_wide(text, out, static_cast<UINT>(lang_code_page(language)));
  if (language == ENGLISH) {
    size_t i = 0;
    for (; text[i] != 0; ++i) {
      auto byte = static_cast<unsigned char>(text[i]);
      out[i] = byte == kEuroByte ? kEuro : byte;
    }
    out[i] = 0;
    return out;
  }
  return runtime_to_wide(text, out);
}

char* wide_to_local(char* out, const char16_t* wide) {
  if (btk_unicode_enabled()) return btk_wcstombs_n(out, -1, nullptr, wide, -1) == 0 ? out : nullptr;
  return wstostr(wide, out, LANG_CONVERT_EUC);
}

char16_t* local_to_wide(char16_t* out, const char* text) {
  if (btk_unicode_enabled()) return btk_mbstowcs_n(out, -1, nullptr, text, -1) == 0 ? out : nullptr;
  return strtows(text, out);
}

char16_t* euc_str_to_unicode_str(char16_t* out, const char* text) {
  const int language = lang_get_language();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t o = 0;
  if (language == JAPANESE) {
    for (size_t i = 0; p[i] != 0;) {
      if (p[i] == RAW_RUN_OPEN) {
        o += langtext_copy_raw_run(p + i, out + o, &i);
        continue;
      }
      if (p[i] < kAsciiEnd) {
        out[o++] = p[i++];
        continue;
      }
      size_t used;
      out[o++] = decode_euc_char(p + i, &used);
      i += used;
    }
    out[o] = 0;
    return out;
  }
  const UINT code_page = static_cast<UINT>(lang_code_page(language));
  for (size_t i = 0; p[i] != 0;) {
    if (p[i] == RAW_RUN_OPEN) {
      o += langtext_copy_raw_run(p + i, out + o, &i);
      continue;
    }
    if (p[i] < kAsciiEnd) {
      out[o++] = p[i++];
      continue;
    }
    const int count = IsDBCSLeadByteEx(code_page, p[i]) && p[i + 1] != 0 ? 2 : 1;
    int n = MultiByteToWideChar(code_page, MB_PRECOMPOSED, text + i, count, out + o, 1);
    if (n != 1) {
      lang_printf("euc_str_to_unicode_str:Error - %d\n", static_cast<int>(GetLastError()));
      out[o] = 0;
      return nullptr;
    }
    ++o;
    i += static_cast<size_t>(count);
  }
  out[o] = 0;
  return out;
}

char* unicode_str_to_euc_str(const char16_t* wide, char* out) {
  return wide_to_bytes_by_unit(wide, out, true, "unicode_str_to_euc_str");
}

char* unicode_str_to_multibyte_str(const char16_t* wide, char* out) {
  return wide_to_bytes_by_unit(wide, out, false, "unicode_str_to_multibyte_str");
}

void jis_to_sjis(unsigned char* first, unsigned char* second) {
  const unsigned a = *first;
  if (a == 0) return;
  unsigned b = *second;
  if (a & 1) {
    b += b > 0x5F ? 0x20 : 0x1F;
  } else {
    b += 0x7E;
  }
  *first = static_cast<unsigned char>(((a + 1) >> 1) + (a < 0x5F ? 0x70 : 0xB0));
  *second = static_cast<unsigned char>(b);
}
