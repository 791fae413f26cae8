// Between the printf engine's parser (btkprintf_i.cpp), its output side (btkprintf_out.cpp) and
// its floating conversion (btkprintf_float.cpp): the layout of one printed specification, the
// constant tables of digits and padding runs, and the emission of a layout through either sink.
#pragma once

#include "baselib/intinc/btkprintf_records.h"

// 16 spaces, 16 zeros, upper-case digits, 16 spaces, lower-case digits: the digit of value v for
// conversion c is at BTK_FMT_DIGITS + (c & 0x20) + v.
extern const char btk_fmt_table[80];
constexpr int BTK_FMT_SPACES = 0;
constexpr int BTK_FMT_ZEROS = 16;
constexpr int BTK_FMT_DIGITS = 32;
constexpr int BTK_FMT_PAD_RUN = 16;

// "00" to "99": the digits of two decimal places per division.
struct btkFmtDigitPairs {
  char text[200];
  constexpr btkFmtDigitPairs() : text() {
    for (int i = 0; i < 100; ++i) text[2 * i] = static_cast<char>('0' + i / 10), text[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
};
inline constexpr btkFmtDigitPairs btk_fmt_digit_pairs;

// One converted item: an integer's digits (at most 24), a character, a floating-point text.
constexpr int BTK_FMT_CONVERSION_BUFFER = 512;

// The pieces of one printed specification, in output order.
struct btkPrintfLayout {
  int lead;             // spaces
  char prefix[2];       // the sign, or '0' and the conversion character
  int prefix_length;
  int zeros;            // zero padding and the zeros up to the minimum digit count
  const char* text;
  int length;
  int trail;            // spaces
  char* to_free;        // from btk_fmt_string_arg, for btk_fmt_release
};

// Lays out a specification whose width and precision are final and whose slot holds its value.
// `buffer` is the conversion buffer (BTK_FMT_CONVERSION_BUFFER bytes); a floating item too long
// for it is converted into a buffer of the library's allocator, released by btk_fmt_release.
enum btkFmtLayoutResult {
  BTK_FMT_LAYOUT_PRINTS,
  BTK_FMT_LAYOUT_NOTHING,  // a count: stored here with `produced`, nothing printed
  BTK_FMT_LAYOUT_REFUSED,  // the item's buffer could not be had: nothing printed
};
btkFmtLayoutResult btk_fmt_layout(btkPrintfSpec* spec, int produced, char* buffer, btkPrintfLayout* layout);
void btk_fmt_release(btkPrintfLayout* layout);

// Emits `n` padding characters of the run at `run` (BTK_FMT_SPACES or BTK_FMT_ZEROS).
template <class Sink>
inline void btk_fmt_pad(Sink& sink, int run, int n) {
  for (; n > BTK_FMT_PAD_RUN; n -= BTK_FMT_PAD_RUN) sink.write(btk_fmt_table + run, BTK_FMT_PAD_RUN);
  if (n > 0) sink.write(btk_fmt_table + run, static_cast<unsigned>(n));
}

// Emits a layout; returns the characters it stands for.
template <class Sink>
inline int btk_fmt_emit(Sink& sink, const btkPrintfLayout& l) {
  if (l.lead) btk_fmt_pad(sink, BTK_FMT_SPACES, l.lead);
  if (l.prefix_length) sink.write(l.prefix, static_cast<unsigned>(l.prefix_length));
  if (l.zeros) btk_fmt_pad(sink, BTK_FMT_ZEROS, l.zeros);
  if (l.length) sink.write(l.text, static_cast<unsigned>(l.length));
  if (l.trail) btk_fmt_pad(sink, BTK_FMT_SPACES, l.trail);
  return l.lead + l.prefix_length + l.zeros + l.length + l.trail;
}
