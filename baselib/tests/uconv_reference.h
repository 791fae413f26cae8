// ICU's answer for text written through the streaming converter: a UTF-8 text converted whole
// by ICU alone into an encoding of the table, its converters carrying the callbacks a
// btkUConverter installs (invalid UTF-8 widened; what the encoding lacks escaped in the code
// pages, 0x1A in UTF-8, U+FFFD in UTF-16 and UTF-32). ICU knows no raw-byte run: the text must
// hold no SOH; nor the ASCII that ICU's table moves (icu_moves_ascii), which this system
// writes as it stands.
#pragma once

#include <unicode/ucnv.h>

#include <cstring>
#include <string>

#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_tables.h"

namespace uconv_reference {

// ICU's conversion of the UTF-8 `text` into `target_id` (1..55 with a name); empty when ICU fails.
inline std::string icu_from_utf8(int target_id, const std::string& text) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* source = ucnv_open("UTF-8", &err);
  UConverter* target = ucnv_open(uni_encoding_table[target_id].name, &err);
  uconvFromUContext ctx{{0x1A}, 1, nullptr, target_id};
  static const char utf_subs[4][4] = {{'\xFD', '\xFF'}, {'\xFF', '\xFD'}, {'\xFD', '\xFF', 0, 0}, {0, 0, '\xFF', '\xFD'}};
  const bool utf16_32 = target_id >= 2 && target_id <= 5;
  if (utf16_32) {
    std::memcpy(ctx.sub_bytes, utf_subs[target_id - 2], 4);
    ctx.sub_count = target_id <= 3 ? 2 : 4;
  }
  ucnv_setToUCallBack(source, uconv_to_u_widen, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(target, target_id == 1 || utf16_32 ? uconv_from_u_replace : uconv_from_u_escape, &ctx,
                        nullptr, nullptr, &err);
  std::string out(text.size() * 24 + 16, '\0');
  char* o = out.data();
  const char* s = text.data();
  if (U_SUCCESS(err))
    ucnv_convertEx(target, source, &o, out.data() + out.size(), &s, text.data() + text.size(), nullptr, nullptr,
                   nullptr, nullptr, true, true, &err);
  ucnv_close(source);
  ucnv_close(target);
  if (U_FAILURE(err)) return std::string();
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

// Whether ICU's table of `target_id` writes an ASCII character of `text` as another byte (a few
// of ICU's IBM tables swap the controls 0x1A, 0x1C and 0x7F).
inline bool icu_moves_ascii(int target_id, const std::string& text) {
  bool seen[128] = {};
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x80) seen[static_cast<unsigned char>(c)] = true;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(uni_encoding_table[target_id].name, &err);
  bool moved = false;
  for (int c = 0; c < 128 && U_SUCCESS(err) && !moved; ++c) {
    if (!seen[c]) continue;
    const UChar unit = static_cast<UChar>(c);
    char byte[8];
    moved = ucnv_fromUChars(cnv, byte, sizeof byte, &unit, 1, &err) != 1 || byte[0] != static_cast<char>(c);
  }
  ucnv_close(cnv);
  return moved;
}

}  // namespace uconv_reference
