// Code-page services over the runtime's code-page tables (see nls.h). Conversions first build
// the whole result in memory and then copy it out, so the size rules live in one place; best
// fit and normalisation ask ICU only when a call needs them.
#include "compat/win32/nls.h"

#include <stdlib.h>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "compat/base/seam.h"
#include "compat/crt/codepage.h"
#include "compat/base/winerror.h"

namespace {

constexpr UINT DEFAULT_ACP = 1252;
compat_seam<UINT> acp_seam(0);  // 0: the default page
compat_seam<std::optional<std::string>> user_locale_seam;

// The OEM partner of an ANSI page; the East Asian pages are their own.
UINT oem_of(UINT acp) {
  switch (acp) {
    case 1250: return 852;
    case 1251: return 866;
    case 1252: return 437;
    case 1253: return 737;
    case 1254: return 857;
    case 1255: return 862;
    case 1256: return 720;
    case 1257: return 775;
    case 1258: return 1258;
    default: return acp;
  }
}

UINT resolve(UINT code_page) {
  switch (code_page) {
    case CP_ACP:
    case CP_THREAD_ACP: return GetACP();
    case CP_OEMCP: return GetOEMCP();
    case CP_MACCP: return 10000;
    default: return code_page;
  }
}

// The table of a page the Windows functions serve, or null (UTF-7, unknown pages).
const crt::codepage::Table* table_of(UINT code_page) {
  if (code_page == CP_UTF7 || code_page == 0) return nullptr;
  return crt::codepage::get(code_page);
}

int fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Copies a finished result out by Windows' size rules.
template <class T>
int deliver(const std::basic_string<T>& result, T* out, int out_len) {
  if (result.size() > 0x7FFFFFFF) return fail(ERROR_INVALID_PARAMETER);
  const int n = static_cast<int>(result.size());
  if (out_len == 0) return n;
  if (n > out_len) {
    std::memcpy(out, result.data(), static_cast<size_t>(out_len) * sizeof(T));
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(out, result.data(), static_cast<size_t>(n) * sizeof(T));
  return n;
}

// Length of the maximal ill-formed UTF-8 subsequence at s[0..n): the lead byte and the
// continuation bytes that could still have completed it.
size_t ill_formed_length(const unsigned char* s, size_t n) {
  const unsigned char b = s[0];
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t length = 1;
  for (int i = 0; i < need && length < n; ++i, ++length) {
    const unsigned char c = s[length];
    if (i == 0 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
  }
  return length;
}

bool normalize(const UNormalizer2* form, std::u16string& text) {
  if (form == nullptr || text.empty()) return form != nullptr;
  UErrorCode err = U_ZERO_ERROR;
  const auto* src = reinterpret_cast<const UChar*>(text.data());
  int32_t n = unorm2_normalize(form, src, static_cast<int32_t>(text.size()), nullptr, 0, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
  std::u16string result(static_cast<size_t>(n), u'\0');
  err = U_ZERO_ERROR;
  unorm2_normalize(form, src, static_cast<int32_t>(text.size()), reinterpret_cast<UChar*>(result.data()), n, &err);
  if (U_FAILURE(err)) return false;
  text.swap(result);
  return true;
}

// ICU's converter of a page with its best-fit (fallback) mappings on, opened on first need.
class BestFit {
 public:
  explicit BestFit(UINT code_page) : code_page_(code_page) {}
  ~BestFit() {
    if (cnv_ != nullptr) ucnv_close(cnv_);
  }
  // The page's bytes for one unit through best fit; 0 when there is no mapping.
  int bytes_for(char16_t unit, char out[4]) {
    if (!opened_) open();
    if (cnv_ == nullptr) return 0;
    ucnv_resetFromUnicode(cnv_);
    const UChar in = unit;
    const UChar* src = &in;
    char* target = out;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv_, &target, out + 4, &src, &in + 1, nullptr, true, &err);
    if (U_SUCCESS(err)) return static_cast<int>(target - out);
    // ICU's table of page 932 lacks three of Microsoft's best fits: the sign's full-width form.
    if (code_page_ == 932 && (unit == 0x00A2 || unit == 0x00A3 || unit == 0x00AC))
      return bytes_for(unit == 0x00A2 ? 0xFFE0 : unit == 0x00A3 ? 0xFFE1 : 0xFFE2, out);
    return 0;
  }

 private:
  void open() {
    opened_ = true;
    char name[32];
    std::snprintf(name, sizeof name, "windows-%u", code_page_);
    UErrorCode err = U_ZERO_ERROR;
    cnv_ = ucnv_open(name, &err);
    if (U_FAILURE(err)) {
      cnv_ = nullptr;
      return;
    }
    ucnv_setFallback(cnv_, true);
    ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  }
  UINT code_page_;
  bool opened_ = false;
  UConverter* cnv_ = nullptr;
};

// The argument rules both conversions share: a source of at least one element (-1: up to the
// terminator), an output size of 0 or more with an output when it is not 0, in another buffer.
bool arguments_valid(const void* src, int src_len, const void* out, int out_len) {
  return src != nullptr && src_len != 0 && src_len >= -1 && out_len >= 0 && (out != nullptr || out_len == 0) &&
         (out == nullptr || out != src);
}

bool is_combining_mark(char16_t unit) {
  const int8_t category = u_charType(unit);
  return category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_COMBINING_SPACING_MARK;
}

}  // namespace

UINT GetACP() {
  const UINT seam = acp_seam.get();
  return seam != 0 ? seam : DEFAULT_ACP;
}

UINT GetOEMCP() { return oem_of(GetACP()); }

bool compat_set_acp_seam(UINT code_page) {
  if (code_page == 0) {
    acp_seam.reset();
    return true;
  }
  if (code_page == CP_UTF8 || code_page == CP_UTF7 || code_page < 4) return false;
  const crt::codepage::Table* t = crt::codepage::get(code_page);
  if (t == nullptr || t->utf8) return false;
  acp_seam.set(code_page);
  return true;
}

void compat_set_user_locale_seam(const char* posix_locale) {
  user_locale_seam.set(posix_locale ? std::optional<std::string>(posix_locale) : std::nullopt);
}

LANGID GetUserDefaultLangID() {
  constexpr LANGID ENGLISH_US = 0x0409;
  std::string text;
  if (auto seam = user_locale_seam.get()) {
    text = *seam;
  } else {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = ::getenv(name);
      if (value != nullptr && value[0] != '\0') {
        text = value;
        break;
      }
    }
  }
  text = text.substr(0, text.find_first_of(".@"));
  if (text.empty() || text == "C" || text == "POSIX") return ENGLISH_US;
  const uint32_t lcid = uloc_getLCID(text.c_str());
  return lcid != 0 ? static_cast<LANGID>(lcid & 0xFFFF) : ENGLISH_US;
}

BOOL IsDBCSLeadByteEx(UINT code_page, BYTE byte) {
  const crt::codepage::Table* t = table_of(resolve(code_page));
  if (t == nullptr) return fail(ERROR_INVALID_PARAMETER);
  return t->lead[byte] ? 1 : 0;
}

int MultiByteToWideChar(UINT code_page, DWORD flags, const char* src, int src_len, WCHAR* out, int out_len) {
  const UINT cp = resolve(code_page);
  const crt::codepage::Table* t = arguments_valid(src, src_len, out, out_len) ? table_of(cp) : nullptr;
  if (t == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed = t->utf8 ? MB_ERR_INVALID_CHARS : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((flags & ~allowed) != 0 || (flags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE)) {
    return fail(ERROR_INVALID_FLAGS);
  }
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  const char16_t default_unit = cp == 932 ? u'\u30FB' : u'?';

  const size_t n = src_len == -1 ? std::strlen(src) + 1 : static_cast<size_t>(src_len);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  std::u16string result;
  result.reserve(n);
  for (size_t i = 0; i < n;) {
    char16_t units[2];
    int count = 0;
    const int used = crt::codepage::decode(*t, s + i, n - i, units, &count);
    if (used > 0) {
      result.append(units, static_cast<size_t>(count));
      i += static_cast<size_t>(used);
      continue;
    }
    if (strict) return fail(ERROR_NO_UNICODE_TRANSLATION);
    if (t->utf8) {
      result.push_back(u'\uFFFD');
      i += ill_formed_length(s + i, n - i);
    } else {
      result.push_back(default_unit);
      // A broken pair keeps a trail byte that cannot be one (below 0x40) for the next step.
      i += t->lead[s[i]] && i + 1 < n && s[i + 1] >= 0x40 ? 2 : 1;
    }
  }
  if ((flags & MB_COMPOSITE) != 0) {
    UErrorCode err = U_ZERO_ERROR;
    if (!normalize(unorm2_getNFDInstance(&err), result)) return fail(ERROR_INVALID_PARAMETER);
  }
  return deliver(result, out, out_len);
}

int WideCharToMultiByte(UINT code_page, DWORD flags, const WCHAR* src, int src_len, char* out, int out_len,
                        const char* default_char, BOOL* used_default_char) {
  const UINT cp = resolve(code_page);
  const crt::codepage::Table* t = arguments_valid(src, src_len, out, out_len) ? table_of(cp) : nullptr;
  if (t == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (t->utf8) {
    if (default_char != nullptr || used_default_char != nullptr) return fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~WC_ERR_INVALID_CHARS) != 0) return fail(ERROR_INVALID_FLAGS);
  } else {
    const DWORD allowed = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
    const DWORD exclusive = flags & (WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR);
    if ((flags & ~allowed) != 0 || (exclusive & (exclusive - 1)) != 0) return fail(ERROR_INVALID_FLAGS);
  }
  if (used_default_char != nullptr) *used_default_char = 0;

  const size_t n = src_len == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(src_len);
  std::u16string text(src, n);
  if ((flags & WC_COMPOSITECHECK) != 0) {
    UErrorCode err = U_ZERO_ERROR;
    if (!normalize(unorm2_getNFCInstance(&err), text)) return fail(ERROR_INVALID_PARAMETER);
  }

  std::string result;
  result.reserve(text.size());
  if (t->utf8) {
    for (size_t i = 0; i < text.size(); ++i) {
      uint32_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        if ((flags & WC_ERR_INVALID_CHARS) != 0) return fail(ERROR_NO_UNICODE_TRANSLATION);
        c = 0xFFFD;
      }
      char bytes[4];
      result.append(bytes, static_cast<size_t>(crt::codepage::encode(*t, c, bytes)));
    }
    return deliver(result, out, out_len);
  }

  // The default character: lpDefaultChar's first character (two bytes when it begins with a
  // lead byte of the page), else '?'.
  std::string fallback = "?";
  if (default_char != nullptr && default_char[0] != '\0') {
    const auto lead = static_cast<unsigned char>(default_char[0]);
    fallback.assign(default_char, t->lead[lead] && default_char[1] != '\0' ? 2 : 1);
  }
  BestFit best_fit(cp);
  auto use_default = [&] {
    result += fallback;
    if (used_default_char != nullptr) *used_default_char = 1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    char bytes[4];
    int count = crt::codepage::encode(*t, unit, bytes);
    if (count > 0) {
      result.append(bytes, static_cast<size_t>(count));
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;  // a pair: one character, which no Windows ANSI page holds
      use_default();
      continue;
    }
    if ((flags & WC_COMPOSITECHECK) != 0 && is_combining_mark(unit)) {
      if ((flags & WC_DISCARDNS) != 0) continue;
      if ((flags & WC_DEFAULTCHAR) != 0) {
        use_default();
        continue;
      }
    }
    count = (flags & WC_NO_BEST_FIT_CHARS) == 0 ? best_fit.bytes_for(unit, bytes) : 0;
    if (count > 0) {
      result.append(bytes, static_cast<size_t>(count));
    } else {
      use_default();
    }
  }
  return deliver(result, out, out_len);
}
