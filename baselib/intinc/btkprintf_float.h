// The floating conversions of the printf engine ('e', 'E', 'f', 'F', 'g', 'G'): correctly rounded
// decimal digits of a double without the C library, and the texts built from them.
//
// Digits come from a fast path in extended precision for up to 14 digits, whose rounding is taken
// only when the rest lies clear of the boundary by more than the path's error bound, and from an
// exact path (value = R / S x 10^k) for everything else: one digit per step on 64- or 128-bit
// integers when R and S fit them, nineteen digits per step over btkBigNum otherwise.
// Nothing here allocates or keeps state; the powers of five are a table the compiler builds.
//
// Where the output differs from C's on purpose: a magnitude below 1e-30 (negative zero included)
// prints as +0; 'f' of a value of 10^15 or more rounds at its last integer digit (ties to even)
// and writes its decimals as zeros; a value that rounds to one unit of the last place from no
// digit at all ("%.0f" of 0.5, "%.2f" of 0.005) rounds half up; a NaN prints "nan" or "NAN"
// without a sign.
#pragma once

#include <array>
#include <cstdint>

#include "baselib/intinc/btkprintf_records.h"

// --- Big numbers -------------------------------------------------------------------------------
// An unsigned integer of 24 limbs, least significant first, with the index of its highest used
// limb (0 for values that fit one limb).
struct btkBigNum {
  uint64_t limbs[24];
  int32_t high;
};
// Row i holds 5^(i+1). Built by the compiler, so that a conversion made before anything is
// initialised finds it complete.
extern const std::array<btkBigNum, 325> btk_pow5_table;

// Unsigned; every operation reads limbs up to `high` only and keeps limbs[high] non-zero (or
// high 0). The callers keep values below 2^1536.
void btk_bignum_mul10(btkBigNum* a);                                  // a *= 10
void btk_bignum_mul64(const btkBigNum* a, uint64_t factor, btkBigNum* out);  // out = a * factor
void btk_bignum_set_pow2(btkBigNum* a, int n);                        // a = 2^n
void btk_bignum_set_shifted(btkBigNum* a, uint64_t value, int n);     // a = value << n
void btk_bignum_shl(const btkBigNum* a, int n, btkBigNum* out);       // out = a << n (may be a)
int btk_bignum_compare(const btkBigNum* a, const btkBigNum* b);       // 1, 0 or -1
void btk_bignum_add(const btkBigNum* a, const btkBigNum* b, btkBigNum* out);  // may alias
void btk_bignum_sub_mul10(const btkBigNum* a, btkBigNum* b);          // b = (b - a) * 10, b >= a

// --- Digits ------------------------------------------------------------------------------------
// Writes the decimal digits of |value| at buffer + 1 (buffer[0] is kept for a carry), ends them
// with a NUL, points `*first` at the first one, stores in `*negative` whether the sign bit is set
// and returns k, the exponent of the first digit (|value| = d1.d2d3... x 10^k). Mode 'e': `count`
// significant digits (at least 1). Mode 'f': the digits down to the count-th decimal place, that
// is count + 1 + k of them; when that is 0 or less a single digit, '1' (exponent k + 1) when the
// value rounds up to one unit of the last place, else '0'. Zero gives count zeros (mode 'e') or
// count + 1 (mode 'f') and k = 0. Infinities and NaNs are the caller's. The buffer needs
// btk_fmt_float_digits_size(count) bytes.
int btk_fmt_float_digits(char* buffer, char** first, double value, int count, int* negative, int mode);
constexpr int btk_fmt_float_digits_size(int count) { return count + 320; }

// The form for 'e' and 'g': exactly `count` digits; `*exponent` is k + 1 (digits before the point).
char* btk_fmt_float_digits_exp(char* buffer, double value, int count, int* exponent, int* negative);
// The form for 'f': `*exponent` is k + 1 and `*digits` the digit count (precision + exponent);
// a lone '0' for a non-zero value reports the exponent 1 - precision, so that the count is 1.
char* btk_fmt_float_digits_fixed(char* buffer, double value, int precision, int* exponent, int* digits,
                                 int* negative);

// Adds one to the last of the n digits at *first with carry; a carry out of the first digit
// writes '1' at (*first)[-1] and moves *first there. Returns whether that happened.
bool btk_fmt_round_digits(char** first, int n);

// --- The conversion ----------------------------------------------------------------------------
// Formats the double of `spec->arg` by `spec->conversion`, `spec->precision` (already 6 when none
// was given, at least 1 for 'g') and '#', without its sign, into the buffer at *text, which must
// hold btk_fmt_float_buffer_size(spec) bytes; points *text at the text and returns its length.
// Sets `spec->sign` to '-' for a negative value.
int btk_fmt_format_float(btkPrintfSpec* spec, char** text);
inline int btk_fmt_float_buffer_size(const btkPrintfSpec* spec) {
  return btk_fmt_float_digits_size(spec->precision < 0 ? 6 : spec->precision);
}
