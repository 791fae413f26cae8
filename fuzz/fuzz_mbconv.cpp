// The internal encoding's UTF-8 <-> UTF-16 conversions (baselib/unicode/mbconv.h). The input is
// read as UTF-8 text (up to its first NUL) and as UTF-16LE units. For each direction: measuring,
// the length-limited, runtime and allocating shapes agree; every output size gives a terminated
// prefix of the whole result; text without raw-byte runs converts exactly as ICU converts it,
// and where ICU refuses it, gives what ICU gives for the text before its first invalid
// character; UTF-16 that converts comes back unchanged from UTF-8.
#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "baselib/base/btkstatus.h"
#include "baselib/memory/memmgr.h"
#include "baselib/tests/utf_reference.h"
#include "baselib/unicode/mbconv.h"
#include "fuzz/fuzz_check.h"

namespace {

// ICU's conversion of the whole text, or false when ICU refuses it.
bool icu_convert(const std::string& in, std::u16string* out) {
  std::vector<UChar> buffer(in.size() + 1);
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8(buffer.data(), static_cast<int32_t>(buffer.size()), &n, in.data(), static_cast<int32_t>(in.size()), &err);
  if (U_FAILURE(err)) return false;
  out->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

bool icu_convert(const std::u16string& in, std::string* out) {
  std::vector<char> buffer(3 * in.size() + 1);
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8(buffer.data(), static_cast<int32_t>(buffer.size()), &n, in.data(), static_cast<int32_t>(in.size()), &err);
  if (U_FAILURE(err)) return false;
  out->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

struct Utf8ToUtf16 {
  using From = char;
  using To = char16_t;
  static int limited(To* out, int size, int* produced, const From* src) {
    return btk_mbstowcs_n(out, size, produced, src, -1);
  }
  static int runtime(To* out, const From* src, size_t size) { return btk_mbstowcs(out, src, size); }
  static int allocating(To** result, int* produced, const From* src) {
    return btk_mbs_to_new_wcs_n(result, produced, src, -1);
  }
};

struct Utf16ToUtf8 {
  using From = char16_t;
  using To = char;
  static int limited(To* out, int size, int* produced, const From* src) {
    return btk_wcstombs_n(out, size, produced, src, -1);
  }
  static int runtime(To* out, const From* src, size_t size) { return btk_wcstombs(out, src, size); }
  static int allocating(To** result, int* produced, const From* src) {
    return btk_wcs_to_new_mbs_n(result, produced, src, -1);
  }
};

// Checks one direction on a terminated text; the whole result and the status.
template <typename C>
std::basic_string<typename C::To> check(const std::basic_string<typename C::From>& text, int* status) {
  using To = typename C::To;
  int needed = -1;
  *status = C::limited(nullptr, 0, &needed, text.c_str());
  FUZZ_CHECK(*status == BTK_OK || *status == BTK_E_INVALID_CHARACTER);
  FUZZ_CHECK(needed >= 0);

  std::vector<To> out(static_cast<size_t>(needed) + 1);
  int produced = -1;
  FUZZ_CHECK(C::limited(out.data(), needed + 1, &produced, text.c_str()) == *status);
  FUZZ_CHECK(produced == needed && out[static_cast<size_t>(needed)] == 0);
  std::basic_string<To> whole(out.data(), static_cast<size_t>(needed));

  To* made = nullptr;
  FUZZ_CHECK(C::allocating(&made, &produced, text.c_str()) == *status);
  FUZZ_CHECK(made != nullptr && produced == needed && std::basic_string<To>(made) == whole);
  memmgr_freemem(made);

  FUZZ_CHECK(C::runtime(nullptr, text.c_str(), 0) == (*status == BTK_OK ? needed : -1));

  // Smaller outputs: a terminated prefix of the whole result, never written past.
  const int sizes = std::min(needed + 1, 40);
  for (int size = 1; size <= sizes; ++size) {
    std::vector<To> small(static_cast<size_t>(size) + 1, static_cast<To>(0x7F));
    int status_small = C::limited(small.data(), size, &produced, text.c_str());
    FUZZ_CHECK(produced >= 0 && produced < size && small[static_cast<size_t>(produced)] == 0);
    FUZZ_CHECK(small[static_cast<size_t>(size)] == static_cast<To>(0x7F));
    if (status_small == BTK_OK) FUZZ_CHECK(produced == needed);
    FUZZ_CHECK(status_small == BTK_OK || status_small == BTK_E_BUFFER_OVERFLOW ||
               status_small == BTK_E_INVALID_CHARACTER);
    // A cut raw-byte run ends in STX where the whole result goes on; anything else is a prefix.
    std::basic_string<To> part(small.data(), static_cast<size_t>(produced));
    if (part.empty() || part.back() != 0x02)
      FUZZ_CHECK(whole.compare(0, part.size(), part) == 0);
  }
  return whole;
}

template <typename Text>
bool holds_run_marks(const Text& text) {
  return std::any_of(text.begin(), text.end(), [](auto c) { return c == 0x01; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string narrow(reinterpret_cast<const char*>(data), size);
  narrow.resize(std::char_traits<char>::length(narrow.c_str()));
  int status;
  std::u16string wide = check<Utf8ToUtf16>(narrow, &status);
  if (!holds_run_marks(narrow)) {
    std::u16string reference;
    bool accepted = icu_convert(narrow, &reference);
    FUZZ_CHECK(accepted == (status == BTK_OK));
    if (accepted) FUZZ_CHECK(wide == reference);
    // Refused, the text before the invalid character converts as ICU converts it.
    if (!accepted) {
      const std::string before = narrow.substr(0, utf_reference::icu_valid_length(narrow));
      FUZZ_CHECK(icu_convert(before, &reference) && wide == reference);
    }
  }

  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == 0) break;
    units.push_back(unit);
  }
  std::string bytes = check<Utf16ToUtf8>(units, &status);
  if (!holds_run_marks(units)) {
    std::string reference;
    bool accepted = icu_convert(units, &reference);
    FUZZ_CHECK(accepted == (status == BTK_OK));
    if (accepted) FUZZ_CHECK(bytes == reference);
    if (!accepted) {
      const std::u16string before = units.substr(0, utf_reference::icu_valid_length(units));
      FUZZ_CHECK(icu_convert(before, &reference) && bytes == reference);
    }
  }
  if (status == BTK_OK) {
    std::u16string back = check<Utf8ToUtf16>(bytes, &status);
    FUZZ_CHECK(status == BTK_OK && back == units);
  }
  return 0;
}
