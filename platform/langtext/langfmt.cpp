// The message-formatting front ends and their hooks (see langfmt.h).
#include "platform/langtext/langfmt.h"

#include <cstdlib>
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/win32/nls.h"
#include "pfa/bridge/pfa_bridge.h"
#include "platform/langtext/langconv.h"
#include "platform/langtext/langtext_internal.h"
#include "platform/locale/lang_code.h"
#include "platform/messages/msgout.h"

namespace {

// The separator style of path_set_separators that writes backslashes.
constexpr int kBackslashStyle = 4;
// The specification copy of the precision cut: the ring's longest and its terminator.
constexpr int kSpecificationCopy = 20;
static_assert(kSpecificationCopy > BTK_FORMAT_SPEC_MAX);

// The length of the character that starts at `s` when its bytes are well formed, else 1: a
// byte that starts no character, or a sequence cut short or broken by a byte that cannot follow
// (the terminator and '%' among them), is one character of its own.
int well_formed_length(const unsigned char* s) {
  const unsigned b = s[0];
  if (b < 0x80) return 1;
  if (btk_unicode_enabled()) {
    if (!langtext_in_range(b, 0xC2, 0xF4)) return 1;
    const int n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The second byte's range excludes the overlong forms, the surrogates and what lies past U+10FFFF.
    const unsigned low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    const unsigned high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    if (!langtext_in_range(s[1], low, high)) return 1;
    for (int i = 2; i < n; ++i)
      if (!langtext_in_range(s[i], 0x80, 0xBF)) return 1;
    return n;
  }
  const int language = lang_get_language();
  if (language == JAPANESE) {
    const int n = b == 0x8F ? 3 : b == 0x8E || langtext_in_range(b, 0xA1, 0xFE) ? 2 : 1;
    for (int i = 1; i < n; ++i)
      if (!langtext_in_range(s[i], 0xA1, 0xFE)) return 1;
    return n;
  }
  if (!lang_is_multibyte(language) || !IsDBCSLeadByteEx(static_cast<UINT>(lang_code_page(language)), b)) return 1;
  // Every double-byte code page takes its trail bytes from 0x40 to 0xFE, 0x7F aside.
  return langtext_in_range(s[1], 0x40, 0xFE) && s[1] != 0x7F ? 2 : 1;
}

// The precision of the "%...s" specification in `specification`, or -1 for none.
long precision_of(const char* specification) {
  char copy[kSpecificationCopy];
  size_t n = strnlen(specification, sizeof copy - 1);
  std::memcpy(copy, specification, n);
  copy[n] = 0;
  char* percent = copy;
  while ((percent = std::strchr(percent, '%')) != nullptr && percent[1] == '%') percent += 2;
  if (percent == nullptr) return -1;
  if (char* s = std::strchr(percent, 's')) *s = 0;
  const char* point = std::strchr(percent, '.');
  if (point == nullptr) return -1;
  long precision = std::strtol(point + 1, nullptr, 10);
  return precision < 0 ? 0 : precision;
}

}  // namespace

const btkFormatOps lang_format_ops = {lang_fmt_wide_arg, lang_fmt_precision_cut, lang_fmt_path_arg,
                                      lang_fmt_char_length};

int lang_fmt_wide_arg(char* out, const char16_t* wide, int /*size*/) {
  if (wide_to_local(out, wide) != nullptr) return 1;
  out[0] = 0;
  return 0;
}

void lang_fmt_precision_cut(const char* specification, char* text) {
  const long precision = precision_of(specification);
  if (precision < 0 || static_cast<size_t>(precision) >= std::strlen(text)) return;
  text[lang_fmt_whole_prefix(text, static_cast<size_t>(precision))] = 0;
}

void lang_fmt_path_arg(char* name, int /*flag*/) { path_set_separators(name, kBackslashStyle); }

int lang_fmt_char_length(const char* text, int /*limit*/) {
  return well_formed_length(reinterpret_cast<const unsigned char*>(text));
}

size_t lang_fmt_whole_prefix(const char* text, size_t limit) {
  size_t at = 0;
  for (size_t n; text[at] != 0 && at + (n = static_cast<size_t>(lang_fmt_char_length(text + at, 4))) <= limit;)
    at += n;
  return at;
}

char* lang_vsprintf(char* buffer, const char* format, va_list args) {
  return btk_format_ring(buffer, -1, format, &lang_format_ops, args);
}

char* lang_sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = lang_vsprintf(buffer, format, args);
  va_end(args);
  return text;
}

int lang_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = lang_vsprintf(nullptr, format, args);
  va_end(args);
  if (text == nullptr) return 0;
  char* copy = lang_strdup(text);
  if (copy == nullptr) return 0;
  const int length = static_cast<int>(std::strlen(copy));
  msg_printf("%s", copy);
  memmgr_freemem(copy);
  return length;
}

char* lang_strdup(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(memmgr_getmem(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}
