// ICU's answers for the UTF-8 <-> UTF-16 conversion tests: whole conversions, the text before the
// first invalid character, and where characters begin and end.
#pragma once

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace utf_reference {

// ICU's conversion of the whole text; false when ICU refuses it.
inline bool icu_from_utf8(const std::string& in, std::u16string* out) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8(nullptr, 0, &n, in.data(), static_cast<int32_t>(in.size()), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
  out->assign(static_cast<size_t>(n), u'\0');
  err = U_ZERO_ERROR;
  u_strFromUTF8(out->data(), n + 1, &n, in.data(), static_cast<int32_t>(in.size()), &err);
  return U_SUCCESS(err);
}

inline bool icu_to_utf8(const std::u16string& in, std::string* out) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  u_strToUTF8(nullptr, 0, &n, in.data(), static_cast<int32_t>(in.size()), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
  out->assign(static_cast<size_t>(n), '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8(out->data(), n + 1, &n, in.data(), static_cast<int32_t>(in.size()), &err);
  return U_SUCCESS(err);
}

// The longest prefix ICU accepts (the text before the first invalid character) and whether the
// whole text was accepted.
template <typename Text, typename Other>
bool icu_valid_prefix(const Text& in, bool (*convert)(const Text&, Other*), Other* prefix) {
  for (size_t k = in.size() + 1; k-- > 0;)
    if (convert(in.substr(0, k), prefix)) return k == in.size();
  return false;
}

// The elements before the first character ICU's iteration macros find ill-formed (the whole
// length when there is none).
inline size_t icu_valid_length(const std::string& in) {
  const auto* s = reinterpret_cast<const uint8_t*>(in.data());
  const auto n = static_cast<int32_t>(in.size());
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return static_cast<size_t>(at);
  }
  return in.size();
}

inline size_t icu_valid_length(const std::u16string& in) {
  const auto n = static_cast<int32_t>(in.size());
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    U16_NEXT(in.data(), i, n, c);
    if (U_IS_SURROGATE(c)) return static_cast<size_t>(at);
  }
  return in.size();
}

inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// The element boundaries of a text: none inside a surrogate pair or a UTF-8 sequence.
inline std::vector<size_t> boundaries(const std::u16string& w) {
  std::vector<size_t> b{0};
  for (size_t i = 0; i < w.size(); ++i)
    if (!(w[i] >= 0xD800 && w[i] <= 0xDBFF)) b.push_back(i + 1);
  return b;
}

inline std::vector<size_t> boundaries(const std::string& s) {
  std::vector<size_t> b{0};
  for (size_t i = 1; i <= s.size(); ++i)
    if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) b.push_back(i);
  return b;
}

inline size_t last_boundary_within(const std::vector<size_t>& boundaries, size_t room) {
  size_t best = 0;
  for (size_t b : boundaries)
    if (b <= room) best = b;
  return best;
}

}  // namespace utf_reference
