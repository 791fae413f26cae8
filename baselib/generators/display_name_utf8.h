// A display name in UTF-8 as the start-up's conversion gives it: the runtime shape of
// utf16_to_utf8_str (baselib/unicode/mbconv.h) into 64 bytes, taken only when it ends
// terminated. The generators run before the library is built, so they cannot call the
// conversion; this is its walk over the same character encoder (utf8codec.h) and the same
// raw-byte runs (mbconv_walk.h), and baselib/tests/test_unicode_init.cpp holds the two against
// each other.
#pragma once

#include <cstddef>
#include <string>

#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/mbconv_walk.h"
#include "baselib/unicode/utf8codec.h"

// `units` up to its terminator into *out. False where the start-up has no name: an invalid
// character, a text that fills all 64 bytes (the conversion then writes no terminator), or a
// raw-byte run cut by the end of the output (the conversion answers the output's size). A
// longer text cut at a character boundary, leaving room for the terminator, is a name: the
// conversion answers the bytes that fit.
inline bool display_name_utf8(const char16_t* units, std::string* out) {
  constexpr size_t kOutSize = 64;
  char bytes[kOutSize];
  size_t o = 0;
  size_t end = 0;
  while (units[end] != 0) ++end;
  int r = 0;
  for (size_t s = 0; s < end;) {
    const size_t room = kOutSize - o;
    if (units[s] == RAW_RUN_OPEN) {
      if (size_t length = mbconv_walk::run_length(units + s, units + end); length != 0) {
        if (length <= room) {
          for (size_t i = 0; i < length; ++i) bytes[o + i] = static_cast<char>(units[s + i]);
          o += length, s += length;
          continue;
        }
        return false;
      }
    }
    // A run that follows opens with SOH, which no surrogate pairs with: the units up to the
    // terminator are as good as those up to the run.
    const int n_units = end - s >= 2 ? 2 : 1;
    char scratch[4];
    if (room == 0) {
      r = units[s] >= 0x80 && utf16_to_utf8_char(scratch, 4, units + s, n_units) < 0 ? UTF_STEP_INVALID
                                                                                      : UTF_STEP_SHORT;
      break;
    }
    if (units[s] < 0x80) {
      bytes[o++] = static_cast<char>(units[s++]);
      continue;
    }
    r = utf16_to_utf8_char(bytes + o, static_cast<int>(room), units + s, n_units);
    if (r < 0) break;
    o += static_cast<size_t>(r);
    s += r == 4 ? 2 : 1;
  }
  if (r == UTF_STEP_INVALID || o >= kOutSize) return false;
  out->assign(bytes, o);
  return true;
}
