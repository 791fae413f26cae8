// Floating-point conversion: big-number arithmetic, the two digit paths and the texts of the
// six floating conversions (see btkprintf_float.h).
//
// Everything lives on the caller's stack: the digits in the caller's buffer, the big numbers of
// the exact path in its own frame. The exact path runs on 64- or 128-bit integers when R and S
// fit them (most values print so), and on btkBigNum otherwise.
#include "baselib/intinc/btkprintf_float.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "baselib/intinc/btkprintf_internal.h"

static_assert(LDBL_MANT_DIG == 64, "the fast path's error bound assumes a 64-bit significand");

namespace {

using u128 = unsigned __int128;

// POW10[308 + n] holds 10^-n, each the double nearest to it.
constexpr double POW10[617] = {
    1e308, 1e307, 1e306, 1e305, 1e304, 1e303, 1e302, 1e301, 1e300, 1e299,
    1e298, 1e297, 1e296, 1e295, 1e294, 1e293, 1e292, 1e291, 1e290, 1e289,
    1e288, 1e287, 1e286, 1e285, 1e284, 1e283, 1e282, 1e281, 1e280, 1e279,
    1e278, 1e277, 1e276, 1e275, 1e274, 1e273, 1e272, 1e271, 1e270, 1e269,
    1e268, 1e267, 1e266, 1e265, 1e264, 1e263, 1e262, 1e261, 1e260, 1e259,
    1e258, 1e257, 1e256, 1e255, 1e254, 1e253, 1e252, 1e251, 1e250, 1e249,
    1e248, 1e247, 1e246, 1e245, 1e244, 1e243, 1e242, 1e241, 1e240, 1e239,
    1e238, 1e237, 1e236, 1e235, 1e234, 1e233, 1e232, 1e231, 1e230, 1e229,
    1e228, 1e227, 1e226, 1e225, 1e224, 1e223, 1e222, 1e221, 1e220, 1e219,
    1e218, 1e217, 1e216, 1e215, 1e214, 1e213, 1e212, 1e211, 1e210, 1e209,
    1e208, 1e207, 1e206, 1e205, 1e204, 1e203, 1e202, 1e201, 1e200, 1e199,
    1e198, 1e197, 1e196, 1e195, 1e194, 1e193, 1e192, 1e191, 1e190, 1e189,
    1e188, 1e187, 1e186, 1e185, 1e184, 1e183, 1e182, 1e181, 1e180, 1e179,
    1e178, 1e177, 1e176, 1e175, 1e174, 1e173, 1e172, 1e171, 1e170, 1e169,
    1e168, 1e167, 1e166, 1e165, 1e164, 1e163, 1e162, 1e161, 1e160, 1e159,
    1e158, 1e157, 1e156, 1e155, 1e154, 1e153, 1e152, 1e151, 1e150, 1e149,
    1e148, 1e147, 1e146, 1e145, 1e144, 1e143, 1e142, 1e141, 1e140, 1e139,
    1e138, 1e137, 1e136, 1e135, 1e134, 1e133, 1e132, 1e131, 1e130, 1e129,
    1e128, 1e127, 1e126, 1e125, 1e124, 1e123, 1e122, 1e121, 1e120, 1e119,
    1e118, 1e117, 1e116, 1e115, 1e114, 1e113, 1e112, 1e111, 1e110, 1e109,
    1e108, 1e107, 1e106, 1e105, 1e104, 1e103, 1e102, 1e101, 1e100, 1e99,
    1e98, 1e97, 1e96, 1e95, 1e94, 1e93, 1e92, 1e91, 1e90, 1e89,
    1e88, 1e87, 1e86, 1e85, 1e84, 1e83, 1e82, 1e81, 1e80, 1e79,
    1e78, 1e77, 1e76, 1e75, 1e74, 1e73, 1e72, 1e71, 1e70, 1e69,
    1e68, 1e67, 1e66, 1e65, 1e64, 1e63, 1e62, 1e61, 1e60, 1e59,
    1e58, 1e57, 1e56, 1e55, 1e54, 1e53, 1e52, 1e51, 1e50, 1e49,
    1e48, 1e47, 1e46, 1e45, 1e44, 1e43, 1e42, 1e41, 1e40, 1e39,
    1e38, 1e37, 1e36, 1e35, 1e34, 1e33, 1e32, 1e31, 1e30, 1e29,
    1e28, 1e27, 1e26, 1e25, 1e24, 1e23, 1e22, 1e21, 1e20, 1e19,
    1e18, 1e17, 1e16, 1e15, 1e14, 1e13, 1e12, 1e11, 1e10, 1e9,
    1e8, 1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e1, 1.0, 1e-1,
    1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11,
    1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21,
    1e-22, 1e-23, 1e-24, 1e-25, 1e-26, 1e-27, 1e-28, 1e-29, 1e-30, 1e-31,
    1e-32, 1e-33, 1e-34, 1e-35, 1e-36, 1e-37, 1e-38, 1e-39, 1e-40, 1e-41,
    1e-42, 1e-43, 1e-44, 1e-45, 1e-46, 1e-47, 1e-48, 1e-49, 1e-50, 1e-51,
    1e-52, 1e-53, 1e-54, 1e-55, 1e-56, 1e-57, 1e-58, 1e-59, 1e-60, 1e-61,
    1e-62, 1e-63, 1e-64, 1e-65, 1e-66, 1e-67, 1e-68, 1e-69, 1e-70, 1e-71,
    1e-72, 1e-73, 1e-74, 1e-75, 1e-76, 1e-77, 1e-78, 1e-79, 1e-80, 1e-81,
    1e-82, 1e-83, 1e-84, 1e-85, 1e-86, 1e-87, 1e-88, 1e-89, 1e-90, 1e-91,
    1e-92, 1e-93, 1e-94, 1e-95, 1e-96, 1e-97, 1e-98, 1e-99, 1e-100, 1e-101,
    1e-102, 1e-103, 1e-104, 1e-105, 1e-106, 1e-107, 1e-108, 1e-109, 1e-110, 1e-111,
    1e-112, 1e-113, 1e-114, 1e-115, 1e-116, 1e-117, 1e-118, 1e-119, 1e-120, 1e-121,
    1e-122, 1e-123, 1e-124, 1e-125, 1e-126, 1e-127, 1e-128, 1e-129, 1e-130, 1e-131,
    1e-132, 1e-133, 1e-134, 1e-135, 1e-136, 1e-137, 1e-138, 1e-139, 1e-140, 1e-141,
    1e-142, 1e-143, 1e-144, 1e-145, 1e-146, 1e-147, 1e-148, 1e-149, 1e-150, 1e-151,
    1e-152, 1e-153, 1e-154, 1e-155, 1e-156, 1e-157, 1e-158, 1e-159, 1e-160, 1e-161,
    1e-162, 1e-163, 1e-164, 1e-165, 1e-166, 1e-167, 1e-168, 1e-169, 1e-170, 1e-171,
    1e-172, 1e-173, 1e-174, 1e-175, 1e-176, 1e-177, 1e-178, 1e-179, 1e-180, 1e-181,
    1e-182, 1e-183, 1e-184, 1e-185, 1e-186, 1e-187, 1e-188, 1e-189, 1e-190, 1e-191,
    1e-192, 1e-193, 1e-194, 1e-195, 1e-196, 1e-197, 1e-198, 1e-199, 1e-200, 1e-201,
    1e-202, 1e-203, 1e-204, 1e-205, 1e-206, 1e-207, 1e-208, 1e-209, 1e-210, 1e-211,
    1e-212, 1e-213, 1e-214, 1e-215, 1e-216, 1e-217, 1e-218, 1e-219, 1e-220, 1e-221,
    1e-222, 1e-223, 1e-224, 1e-225, 1e-226, 1e-227, 1e-228, 1e-229, 1e-230, 1e-231,
    1e-232, 1e-233, 1e-234, 1e-235, 1e-236, 1e-237, 1e-238, 1e-239, 1e-240, 1e-241,
    1e-242, 1e-243, 1e-244, 1e-245, 1e-246, 1e-247, 1e-248, 1e-249, 1e-250, 1e-251,
    1e-252, 1e-253, 1e-254, 1e-255, 1e-256, 1e-257, 1e-258, 1e-259, 1e-260, 1e-261,
    1e-262, 1e-263, 1e-264, 1e-265, 1e-266, 1e-267, 1e-268, 1e-269, 1e-270, 1e-271,
    1e-272, 1e-273, 1e-274, 1e-275, 1e-276, 1e-277, 1e-278, 1e-279, 1e-280, 1e-281,
    1e-282, 1e-283, 1e-284, 1e-285, 1e-286, 1e-287, 1e-288, 1e-289, 1e-290, 1e-291,
    1e-292, 1e-293, 1e-294, 1e-295, 1e-296, 1e-297, 1e-298, 1e-299, 1e-300, 1e-301,
    1e-302, 1e-303, 1e-304, 1e-305, 1e-306, 1e-307, 1e-308,
};
// 10^e for -308 <= e <= 308.
inline double pow10_of(int e) { return POW10[308 - e]; }

constexpr uint64_t EXACT10[20] = {1ull,
                                   10ull,
                                   100ull,
                                   1000ull,
                                   10000ull,
                                   100000ull,
                                   1000000ull,
                                   10000000ull,
                                   100000000ull,
                                   1000000000ull,
                                   10000000000ull,
                                   100000000000ull,
                                   1000000000000ull,
                                   10000000000000ull,
                                   100000000000000ull,
                                   1000000000000000ull,
                                   10000000000000000ull,
                                   100000000000000000ull,
                                   1000000000000000000ull,
                                   10000000000000000000ull};

// The fast path serves up to this many digits: its error stays below 1.11 x 10^(n-16) units of
// the last digit (one rounding of the power of ten, one of the product), which leaves a margin
// of decision only while n is small.
constexpr int FAST_DIGITS = 14;

void normalize(btkBigNum* a) {
  while (a->high > 0 && a->limbs[a->high] == 0) --a->high;
}

// Writes the n decimal digits of v (zero-padded on the left) at out.
void write_decimal(char* out, uint64_t v, int n) {
  char* p = out + n;
  for (; p - out >= 2; v /= 100) {
    p -= 2;
    std::memcpy(p, btk_fmt_digit_pairs.text + 2 * (v % 100), 2);
  }
  if (p > out) *--p = static_cast<char>('0' + v % 10);
}

// --- Exact path ----------------------------------------------------------------------------

// Produces digits one by one into out[0 .. total): `next` returns the next digit and reports
// whether the rest became zero, after which the places left are zeros. Returns whether the rest
// after the last digit is zero.
template <class Next>
inline bool produce(char* out, int total, Next next) {
  for (int i = 0; i < total; ++i) {
    bool zero;
    out[i] = static_cast<char>('0' + next(&zero));
    if (zero) {
      std::memset(out + i + 1, '0', static_cast<size_t>(total - i - 1));
      return true;
    }
  }
  return false;
}

// Nineteen digits per step over big numbers: R is multiplied by 10^19 (10^18 for the first step,
// whose leading digit is the one before the point) and the quotient by S, below 10^19, gives the
// next nineteen digits at once. With S = 2^shift the quotient is the bits above `shift`;
// otherwise S is shifted until its top limb's high bit is set (R with it) and the quotient is
// estimated from the top limbs, at most two too high (Knuth's algorithm D), then corrected.
constexpr int CHUNK_DIGITS = 19;

bool is_zero(const btkBigNum* a) { return a->high == 0 && a->limbs[0] == 0; }

// a -= b, for a >= b.
void subtract(btkBigNum* a, const btkBigNum* b) {
  uint64_t borrow = 0;
  for (int i = 0; i <= a->high; ++i) {
    uint64_t x = a->limbs[i], y = i <= b->high ? b->limbs[i] : 0;
    a->limbs[i] = x - y - borrow;
    borrow = (x < y) || (x - y < borrow);
  }
  normalize(a);
}

// The bits of r from `shift` up (fewer than 64 of them), which are taken out of r.
uint64_t take_high_bits(btkBigNum* r, int shift) {
  int w = shift / 64, b = shift % 64;
  if (r->high < w) return 0;
  uint64_t q = r->limbs[w] >> b;
  if (b && r->high > w) q |= r->limbs[w + 1] << (64 - b);
  r->limbs[w] &= b ? (uint64_t{1} << b) - 1 : 0;
  r->high = w;
  normalize(r);
  return q;
}

// floor(r / s) for r < 2^64 x s, s normalized; r becomes the remainder.
uint64_t divide_step(btkBigNum* r, const btkBigNum* s) {
  int n = s->high;
  if (r->high < n) return 0;
  uint64_t top = r->high > n ? r->limbs[n + 1] : 0;
  uint64_t divisor = s->limbs[n];
  uint64_t q = top >= divisor ? ~uint64_t{0} : static_cast<uint64_t>((static_cast<u128>(top) << 64 | r->limbs[n]) / divisor);
  if (q == 0) return 0;
  btkBigNum product;
  btk_bignum_mul64(s, q, &product);
  while (btk_bignum_compare(&product, r) > 0) {
    --q;
    subtract(&product, s);
  }
  subtract(r, &product);
  return q;
}

// Produces the digits of R / S (1 <= R / S < 10) into out[0 .. total); returns whether the rest
// after the last one is zero. R and S are spoilt.
bool produce_big(char* out, int total, btkBigNum* r, btkBigNum* s, int shift) {
  if (shift < 0) {
    int t = __builtin_clzll(s->limbs[s->high]);
    btk_bignum_shl(s, t, s);
    btk_bignum_shl(r, t, r);
  }
  uint64_t factor = EXACT10[CHUNK_DIGITS - 1];
  for (int at = 0; at < total;) {
    btk_bignum_mul64(r, factor, r);
    factor = EXACT10[CHUNK_DIGITS];
    uint64_t q = shift >= 0 ? take_high_bits(r, shift) : divide_step(r, s);
    char chunk[CHUNK_DIGITS];
    write_decimal(chunk, q, CHUNK_DIGITS);
    int take = total - at < CHUNK_DIGITS ? total - at : CHUNK_DIGITS;
    std::memcpy(out + at, chunk, static_cast<size_t>(take));
    at += take;
    if (take < CHUNK_DIGITS) {
      for (int i = take; i < CHUNK_DIGITS; ++i)
        if (chunk[i] != '0') return false;
      return is_zero(r);
    }
    if (is_zero(r)) {
      std::memset(out + at, '0', static_cast<size_t>(total - at));
      return true;
    }
  }
  return is_zero(r);
}

// Digits of m x 2^e2 (m non-zero) by exact division, starting from the estimate k0 of the
// exponent (at most one too high). Writes at out (out[-1] is spare), NUL-terminated; returns k
// and the digit count in *digits, *first where they begin.
int exact_digits(char* out, char** first, int* digits, uint64_t m, int e2, int k0, int count, int mode) {
  btkBigNum r, s;
  int k = k0;
  int shift = -1;  // S = 2^shift when k0 <= 0
  if (k0 <= 0) {
    if (k0 == 0) btk_bignum_set_shifted(&r, m, e2 > 0 ? e2 : 0);
    else btk_bignum_mul64(&btk_pow5_table[static_cast<size_t>(-k0 - 1)], m, &r);
    shift = k0 == 0 ? (e2 < 0 ? -e2 : 0) : k0 - e2;
    btk_bignum_set_pow2(&s, shift);
  } else {
    btk_bignum_set_shifted(&r, m, e2 >= k0 ? e2 - k0 : 0);
    btk_bignum_shl(&btk_pow5_table[static_cast<size_t>(k0 - 1)], e2 >= k0 ? 0 : k0 - e2, &s);
  }
  if (btk_bignum_compare(&r, &s) < 0) {
    --k;
    btk_bignum_mul10(&r);
  }

  int n = mode == 'e' ? count : count + 1 + k;
  // 'f' of 10^15 and more: the integer digits only, rounded at the last; the decimals are zeros.
  bool integer_only = mode == 'f' && k >= 15;
  int wanted = integer_only ? k + 1 : n;
  *first = out;
  if (wanted < 0) {
    out[0] = '0';
    out[1] = 0;
    *digits = 1;
    return k;
  }
  // With no digit asked, a '0' stands for the place and one digit is produced to round it.
  int lead = wanted == 0 ? 1 : 0;
  if (lead) out[0] = '0';
  char* at = out + lead;
  int total = lead ? 1 : wanted + 1;  // the digits and the rounding digit
  bool rest_zero;
  if (shift >= 0 && shift <= 120 && r.high <= 1) {
    u128 rv = static_cast<u128>(r.limbs[0]) | (r.high ? static_cast<u128>(r.limbs[1]) << 64 : 0);
    u128 mask = (static_cast<u128>(1) << shift) - 1;
    rest_zero = produce(at, total, [&](bool* zero) {
      int d = static_cast<int>(rv >> shift);
      rv = (rv & mask) * 10;
      *zero = rv == 0;
      return d;
    });
  } else if (shift < 0 && s.high == 0 && s.limbs[0] < (uint64_t{1} << 59) && r.high == 0) {
    uint64_t rv = r.limbs[0], sv = s.limbs[0];
    rest_zero = produce(at, total, [&](bool* zero) {
      uint64_t d = rv / sv;
      rv = (rv - d * sv) * 10;
      *zero = rv == 0;
      return static_cast<int>(d);
    });
  } else {
    rest_zero = produce_big(at, total, &r, &s, shift);
  }

  int kept = lead + total - 1;  // the digits without the rounding digit
  char extra = out[kept];
  out[kept] = 0;
  // Ties go to even, except that a lone place with no digit asked rounds half up.
  bool up = extra > '5' || (extra == '5' && (!rest_zero || lead || (out[kept - 1] - '0') % 2));
  if (up && btk_fmt_round_digits(first, kept)) {
    ++k;
    if (mode == 'f') ++kept;  // one more integer digit
    else (*first)[kept] = 0;  // still `count` digits
  }
  // The lone place stands one above the first digit computed.
  if (lead) ++k;
  if (integer_only) {
    std::memset(*first + kept, '0', static_cast<size_t>(count));
    kept += count;
    (*first)[kept] = 0;
  }
  *digits = kept;
  return k;
}

// --- Fast path -----------------------------------------------------------------------------

// Scales |value| to an integer of n digits in extended precision and rounds it when the rest is
// clear of one half by more than the error bound. Returns false to hand over to the exact path.
// k is the estimate of the exponent and is corrected here.
bool fast_digits(char* out, int* digits, int* k_io, double a, int count, int mode) {
  int k = *k_io;
  long double z = 0;
  int n = 0, places = 0;
  for (int attempt = 0;; ++attempt) {
    n = mode == 'e' ? count : count + 1 + k;
    if (n > FAST_DIGITS) return false;
    places = n > 1 ? n : 1;  // digits in the scaled integer
    int e = places - 1 - k;
    if (e < -308 || e > 308) return false;
    z = static_cast<long double>(a) * pow10_of(e);
    if (z >= static_cast<long double>(EXACT10[places - 1])) break;
    if (attempt) return false;
    --k;  // the estimate was one too high
  }
  long double eps = 1.5L * pow10_of(places - 16);
  if (mode == 'f' && n < 0) {
    out[0] = '0';
    *digits = 1;
  } else if (mode == 'f' && n == 0) {
    // No digit asked: the first digit decides, half up.
    if (z >= 5 + eps) {
      out[0] = '1';
      ++k;
    } else if (z < 5 - eps) {
      out[0] = '0';
    } else {
      return false;
    }
    *digits = 1;
  } else {
    uint64_t v = static_cast<uint64_t>(z);
    long double rest = z - static_cast<long double>(v);
    if (rest > 0.5L + eps) ++v;
    else if (!(rest < 0.5L - eps)) return false;
    int produced = n;
    if (v == EXACT10[n]) {
      // Carried out of the first digit: one more digit in mode 'f', the same count in mode 'e'.
      ++k;
      if (mode == 'f') ++produced;
      else v /= 10;
    }
    write_decimal(out, v, produced);
    *digits = produced;
  }
  out[*digits] = 0;
  *k_io = k;
  return true;
}

}  // namespace

// --- Powers of five -------------------------------------------------------------------------

namespace {

constexpr std::array<btkBigNum, 325> build_pow5() {
  std::array<btkBigNum, 325> rows{};
  btkBigNum v{};
  v.limbs[0] = 5;
  rows[0] = v;
  for (size_t i = 1; i < rows.size(); ++i) {
    uint64_t carry = 0;
    for (int j = 0; j <= v.high; ++j) {
      u128 product = static_cast<u128>(v.limbs[j]) * 5 + carry;
      v.limbs[j] = static_cast<uint64_t>(product);
      carry = static_cast<uint64_t>(product >> 64);
    }
    if (carry) v.limbs[++v.high] = carry;
    rows[i] = v;
  }
  return rows;
}

}  // namespace

constexpr std::array<btkBigNum, 325> btk_pow5_table = build_pow5();

// --- Big numbers ---------------------------------------------------------------------------

void btk_bignum_mul64(const btkBigNum* a, uint64_t factor, btkBigNum* out) {
  uint64_t carry = 0;
  int h = a->high;
  for (int i = 0; i <= h; ++i) {
    u128 p = static_cast<u128>(a->limbs[i]) * factor + carry;
    out->limbs[i] = static_cast<uint64_t>(p);
    carry = static_cast<uint64_t>(p >> 64);
  }
  out->high = h;
  if (carry) out->limbs[++out->high] = carry;
  normalize(out);
}

void btk_bignum_mul10(btkBigNum* a) { btk_bignum_mul64(a, 10, a); }

void btk_bignum_set_pow2(btkBigNum* a, int n) { btk_bignum_set_shifted(a, 1, n); }

void btk_bignum_set_shifted(btkBigNum* a, uint64_t value, int n) {
  int w = n / 64, b = n % 64;
  for (int i = 0; i < w; ++i) a->limbs[i] = 0;
  a->limbs[w] = value << b;
  a->high = w;
  if (b && (value >> (64 - b))) a->limbs[++a->high] = value >> (64 - b);
  if (value == 0) a->high = 0, a->limbs[0] = 0;
}

void btk_bignum_shl(const btkBigNum* a, int n, btkBigNum* out) {
  int w = n / 64, b = n % 64;
  int h = a->high;
  // From the top down, so that `out` may be `a`.
  uint64_t top = b ? a->limbs[h] >> (64 - b) : 0;
  out->high = h + w;
  if (top) out->limbs[++out->high] = top;
  for (int i = h; i >= 0; --i) {
    uint64_t lower = (b && i > 0) ? a->limbs[i - 1] >> (64 - b) : 0;
    out->limbs[i + w] = (a->limbs[i] << b) | lower;
  }
  for (int i = 0; i < w; ++i) out->limbs[i] = 0;
  normalize(out);
}

int btk_bignum_compare(const btkBigNum* a, const btkBigNum* b) {
  if (a->high != b->high) return a->high > b->high ? 1 : -1;
  for (int i = a->high; i >= 0; --i)
    if (a->limbs[i] != b->limbs[i]) return a->limbs[i] > b->limbs[i] ? 1 : -1;
  return 0;
}

void btk_bignum_add(const btkBigNum* a, const btkBigNum* b, btkBigNum* out) {
  if (a->high < b->high) std::swap(a, b);
  int ha = a->high, hb = b->high;
  uint64_t carry = 0;
  for (int i = 0; i <= ha; ++i) {
    u128 sum = static_cast<u128>(a->limbs[i]) + (i <= hb ? b->limbs[i] : 0) + carry;
    out->limbs[i] = static_cast<uint64_t>(sum);
    carry = static_cast<uint64_t>(sum >> 64);
  }
  out->high = ha;
  if (carry) out->limbs[++out->high] = carry;
}

// One pass: each limb of the difference is multiplied as soon as it is known.
void btk_bignum_sub_mul10(const btkBigNum* a, btkBigNum* b) {
  uint64_t borrow = 0, carry = 0;
  int ha = a->high, hb = b->high;
  for (int i = 0; i <= hb; ++i) {
    uint64_t x = b->limbs[i], y = i <= ha ? a->limbs[i] : 0;
    uint64_t d = x - y - borrow;
    borrow = (x < y) || (x - y < borrow);
    u128 p = static_cast<u128>(d) * 10 + carry;
    b->limbs[i] = static_cast<uint64_t>(p);
    carry = static_cast<uint64_t>(p >> 64);
  }
  if (carry) b->limbs[++b->high] = carry;
  normalize(b);
}

// --- Digits --------------------------------------------------------------------------------

bool btk_fmt_round_digits(char** first, int n) {
  char* d = *first;
  for (int i = n - 1; i >= 0; --i) {
    if (d[i] != '9') {
      ++d[i];
      return false;
    }
    d[i] = '0';
  }
  d[-1] = '1';
  *first = d - 1;
  return true;
}

namespace {

// The digits of a finite value; returns k, the digit count in *digits.
int float_digits(char* buffer, char** first, int* digits, double value, int count, int* negative, int mode) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  *negative = static_cast<int>(bits >> 63);
  int biased = static_cast<int>(bits >> 52 & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  char* out = buffer + 1;
  *first = out;
  if (mode == 'e' && count < 1) count = 1;
  if (biased == 0 && m == 0) {
    int n = mode == 'e' ? count : count + 1;
    if (n < 0) n = 0;
    std::memset(out, '0', static_cast<size_t>(n));
    out[n] = 0;
    *digits = n;
    return 0;
  }
  int e2, lead;  // binary exponent, position of the leading bit in m
  if (biased == 0) {
    e2 = -1074;
    lead = 63 - __builtin_clzll(m);
  } else {
    m |= uint64_t{1} << 52;
    e2 = biased - 1075;
    lead = 52;
  }
  int b = e2 + lead;
  constexpr double LOG10_OF_2 = 0.3010299956639812;
  int k = b >= 0 ? 1 + static_cast<int>(std::floor(b * LOG10_OF_2)) : static_cast<int>(b * LOG10_OF_2);

  int fast_k = k;
  if (fast_digits(out, digits, &fast_k, std::fabs(value), count, mode)) return fast_k;
  // The fast path may have corrected k on an inexact product: the exact path starts again from
  // the estimate, which is never low.
  return exact_digits(out, first, digits, m, e2, k, count, mode);
}

}  // namespace

int btk_fmt_float_digits(char* buffer, char** first, double value, int count, int* negative, int mode) {
  int digits;
  return float_digits(buffer, first, &digits, value, count, negative, mode);
}

char* btk_fmt_float_digits_exp(char* buffer, double value, int count, int* exponent, int* negative) {
  char* first;
  int digits;
  int k = float_digits(buffer, &first, &digits, value, count, negative, 'e');
  *exponent = k + 1;
  return first;
}

char* btk_fmt_float_digits_fixed(char* buffer, double value, int precision, int* exponent, int* digits,
                                 int* negative) {
  char* first;
  int k = float_digits(buffer, &first, digits, value, precision, negative, 'f');
  *exponent = k + 1;
  if (*digits == 1 && first[0] == '0' && value != 0) *exponent = 1 - precision;
  *digits = precision + *exponent;
  return first;
}

// --- The conversion ------------------------------------------------------------------------

namespace {

// Writes the letter, the exponent's sign and at least two digits of it; returns the end.
char* write_exponent(char* p, int letter, int exponent) {
  *p++ = static_cast<char>(letter);
  *p++ = exponent < 0 ? '-' : '+';
  unsigned e = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  if (e >= 100) {
    *p++ = static_cast<char>('0' + e / 100);
    e %= 100;
  }
  std::memcpy(p, btk_fmt_digit_pairs.text + 2 * e, 2);
  return p + 2;
}

// d.ddd, at d (n digits there); returns the end.
char* exponent_style(char* d, int n, bool alt, int letter, int x) {
  char* p = d + 1;
  if (n > 1 || alt) {
    std::memmove(d + 2, d + 1, static_cast<size_t>(n - 1));
    d[1] = '.';
    p = d + 1 + n;
  }
  return write_exponent(p, letter, x - 1);
}

// The fixed style of n digits at d with x of them before the point; returns the end.
char* fixed_style(char* d, int n, int x, bool alt) {
  if (x > 0) {
    if (n <= x) {
      std::memset(d + n, '0', static_cast<size_t>(x - n));
      char* p = d + x;
      if (alt) *p++ = '.';
      return p;
    }
    std::memmove(d + x + 1, d + x, static_cast<size_t>(n - x));
    d[x] = '.';
    return d + n + 1;
  }
  std::memmove(d + 2 - x, d, static_cast<size_t>(n));
  d[0] = '0';
  char* p = d + 1;
  if (x != 0 || n != 0) {
    *p++ = '.';
    std::memset(p, '0', static_cast<size_t>(-x));
    p += n - x;
  }
  return p;
}

}  // namespace

int btk_fmt_format_float(btkPrintfSpec* spec, char** text) {
  char* buffer = *text;
  double v = spec->arg->value.d;
  int conversion = spec->conversion;
  bool upper = !(conversion & 0x20);
  if (!std::isfinite(v)) {
    if (std::isnan(v)) {
      std::memcpy(buffer, upper ? "NAN" : "nan", 3);
    } else {
      std::memcpy(buffer, upper ? "INF" : "inf", 3);
      if (v < 0) spec->sign = '-';
    }
    spec->flags &= ~BTK_FMT_ZERO;  // a word, not a number: padded with spaces
    return 3;
  }
  if (std::fabs(v) < 1e-30) v = 0.0;
  bool alt = spec->flags & BTK_FMT_ALT;
  int precision = spec->precision < 0 ? 6 : spec->precision;
  int negative, x;
  char* d;
  char* end;
  switch (conversion | 0x20) {
    case 'f': {
      int n;
      d = btk_fmt_float_digits_fixed(buffer, v, precision, &x, &n, &negative);
      end = fixed_style(d, n, x, alt);
      break;
    }
    case 'e':
      d = btk_fmt_float_digits_exp(buffer, v, precision + 1, &x, &negative);
      end = exponent_style(d, precision + 1, alt, upper ? 'E' : 'e', x);
      break;
    default: {  // 'g'
      if (precision == 0) precision = 1;
      d = btk_fmt_float_digits_exp(buffer, v, precision, &x, &negative);
      int n = precision;
      if (!alt)
        while (n > 1 && d[n - 1] == '0') --n;
      if (x < -3 || x > precision) end = exponent_style(d, n, alt, upper ? 'E' : 'e', x);
      else end = fixed_style(d, n, x, alt);
    }
  }
  if (negative) spec->sign = '-';
  *text = d;
  return static_cast<int>(end - d);
}
