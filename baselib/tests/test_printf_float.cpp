// The floating conversions: against glibc's exact %e, %f and %g on a million seeded random
// doubles (bit patterns, with powers of ten, ties and subnormals mixed in), the digit generator
// alone on the values the conversion itself zeroes, the deliberate differences as a table with
// Python's decimal as a second oracle, long items, and the big-number operations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "baselib/intinc/btkprintf.h"
#include "baselib/intinc/btkprintf_float.h"

namespace {

// The sanitizer builds run a tenth of the random values.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRandomValues = 100000;
#else
constexpr int kRandomValues = 1000000;
#endif

std::string vformat(bool library, const char* format, va_list args) {
  static std::vector<char> buffer(1 << 16);
  int n = library ? btk_vsnprintf(buffer.data(), static_cast<int>(buffer.size()), format, args)
                  : std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<size_t>(n < 0 ? 0 : n));
}
std::string ours(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = vformat(true, format, args);
  va_end(args);
  return s;
}
std::string glibc(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = vformat(false, format, args);
  va_end(args);
  return s;
}

double from_bits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Random doubles: mostly raw bit patterns, the rest the values where conversions go wrong.
class ValueSource {
 public:
  explicit ValueSource(uint64_t seed) : rng_(seed) {}
  double next() {
    uint64_t r = rng_();
    double sign = (r & 1) ? -1.0 : 1.0;
    switch (r >> 1 & 15) {
      case 0:  // an exact power of ten, or its neighbours
      case 1: {
        double p = std::pow(10.0, static_cast<double>(static_cast<int>(rng_() % 60) - 30));
        int step = static_cast<int>(rng_() % 3) - 1;
        return sign * (step ? std::nextafter(p, step * INFINITY) : p);
      }
      case 2:  // a tie at some decimal place: an odd multiple of 5 scaled by a power of two
      case 3: {
        double v = static_cast<double>(2 * (rng_() % 100000) + 1) * 5.0;
        return sign * std::ldexp(v, static_cast<int>(rng_() % 40) - 30);
      }
      case 4:  // small integers and halves
        return sign * static_cast<double>(rng_() % 2000) / 2;
      case 5:  // a subnormal
        return from_bits((rng_() & 0x800FFFFFFFFFFFFFull) | 1);
      case 6:  // a moderate magnitude with all its bits random
        return from_bits((rng_() & 0x800FFFFFFFFFFFFFull) | (static_cast<uint64_t>(1023 - 70 + rng_() % 140) << 52));
      default:
        return from_bits(rng_());
    }
  }
  uint64_t raw() { return rng_(); }

 private:
  std::mt19937_64 rng_;
};

// What glibc prints for the same specification under the library's rules: magnitudes below
// 1e-30 (and negative zero) are +0; 'f' of 10^15 or more rounds at its integer digits (ties to
// even) and writes zeros after the point; "%.0f" of one half rounds half up; a NaN has no sign.
double as_the_library_sees_it(double v, char conversion, int precision) {
  if (std::isnan(v)) return std::fabs(v);
  if (std::fabs(v) < 1e-30) return 0.0;
  if ((conversion | 0x20) == 'f') {
    if (std::fabs(v) >= 1e15) return std::nearbyint(v);
    if (precision == 0 && std::fabs(v) == 0.5) return v * 2;
  }
  return v;
}

// glibc's "%#g" drops the zeros after the point when rounding carries into a new power of ten
// ("1.e+06" for 999999.9999); '#' keeps them. C defines 'g' through 'e' and 'f', which glibc gets
// right: "%#.Pg" is "%#.(P-1)e" when the exponent X of that is below -4 or at least P, else
// "%#.(P-1-X)f".
std::string glibc_alt_g(const std::string& head, char conversion, int precision, double v) {
  if (precision == 0) precision = 1;
  std::string e = glibc(("%." + std::to_string(precision - 1) + "e").c_str(), v);
  int x = std::atoi(e.c_str() + e.find('e') + 1);
  bool upper = conversion == 'G';
  std::string format = x < -4 || x >= precision ? head + "." + std::to_string(precision - 1) + (upper ? "E" : "e")
                                                 : head + "." + std::to_string(precision - 1 - x) + (upper ? "F" : "f");
  return glibc(format.c_str(), v);
}

TEST(PrintfFloat, RandomDoublesMatchGlibc) {
  ValueSource values(0x5eedf10a7ull);
  static const char kConversions[] = "eEfFgG";
  static const char* const kFlags[] = {"", "", "#", "-", "+", " ", "0", "#0", "-#", "+0", " #"};
  static const int kWidths[] = {-1, -1, 0, 1, 8, 12, 25, 40};
  int mismatches = 0;
  for (int i = 0; i < kRandomValues && mismatches < 20; ++i) {
    double v = values.next();
    uint64_t r = values.raw();
    char conversion = kConversions[r % 6];
    int precision = static_cast<int>(r >> 8 & 0xFF) % 19 - 1;  // -1: none
    const char* flags = kFlags[(r >> 16 & 0xFF) % 11];
    int width = kWidths[(r >> 24) % 8];
    char format[48], w[12] = "", p[12] = "";
    if (width >= 0) std::snprintf(w, sizeof w, "%d", width);
    if (precision >= 0) std::snprintf(p, sizeof p, ".%d", precision);
    std::snprintf(format, sizeof format, "%%%s%s%s%c", flags, w, p, conversion);
    std::string got = ours(format, v);
    double seen = as_the_library_sees_it(v, conversion, precision < 0 ? 6 : precision);
    bool alt_g = (conversion | 0x20) == 'g' && std::strchr(flags, '#') && std::isfinite(v);
    std::string expected = alt_g ? glibc_alt_g(std::string("%") + flags + w, conversion, precision < 0 ? 6 : precision, seen)
                                 : glibc(format, seen);
    if (got != expected) {
      ++mismatches;
      ADD_FAILURE() << format << " of " << glibc("%.17g", v) << " (bits " << std::hex
                    << [&] { uint64_t b; std::memcpy(&b, &v, 8); return b; }() << std::dec << "): got [" << got
                    << "] expected [" << expected << "]";
    }
  }
}

// Precisions past a double's 17 digits show every exact digit, on both sides of the conversion
// buffer's size.
TEST(PrintfFloat, LongPrecisionsMatchGlibc) {
  ValueSource values(31337);
  int mismatches = 0;
  for (int i = 0; i < kRandomValues / 50 && mismatches < 20; ++i) {
    double v = values.next();
    uint64_t r = values.raw();
    char conversion = "eEfFgG"[r % 6];
    int precision = 18 + static_cast<int>(r >> 8 & 0xFFFF) % 800;
    std::string format = std::string("%.") + std::to_string(precision) + conversion;
    double seen = as_the_library_sees_it(v, conversion, precision);
    std::string got = ours(format.c_str(), v);
    std::string expected = glibc(format.c_str(), seen);
    if (got != expected) {
      ++mismatches;
      ADD_FAILURE() << format << " of " << glibc("%.17g", v) << ": got [" << got << "] expected [" << expected << "]";
    }
  }
}

// Raw bit patterns (every magnitude, large integers and subnormals alike) at every precision from
// 0 to 40 of each conversion: the digit steps of the exact path meet every length of their last
// step.
TEST(PrintfFloat, RandomBitPatternsAtEveryPrecisionMatchGlibc) {
  std::mt19937_64 rng(0xb175u);
  int mismatches = 0;
  for (int i = 0; i < kRandomValues / 500 && mismatches < 20; ++i) {
    double v = from_bits(rng());
    if (!std::isfinite(v)) continue;
    for (char conversion : {'e', 'f', 'g'}) {
      for (int precision = 0; precision <= 40; ++precision) {
        char format[16];
        std::snprintf(format, sizeof format, "%%.%d%c", precision, conversion);
        std::string got = ours(format, v);
        std::string expected = glibc(format, as_the_library_sees_it(v, conversion, precision));
        if (got != expected && ++mismatches < 20)
          ADD_FAILURE() << format << " of " << glibc("%a", v) << ": got [" << got << "] expected [" << expected << "]";
      }
    }
  }
}

// The digit generator on its own, on every magnitude (those the conversion zeroes included,
// down to the smallest subnormal): its digits and exponent against glibc's "%.*e".
TEST(PrintfFloat, DigitsOfAnyMagnitudeMatchGlibc) {
  ValueSource values(20261212);
  std::vector<char> buffer(static_cast<size_t>(btk_fmt_float_digits_size(40)));
  int mismatches = 0;
  for (int i = 0; i < kRandomValues / 4 && mismatches < 20; ++i) {
    double v = values.next();
    if (!std::isfinite(v)) continue;
    int count = 1 + static_cast<int>(values.raw() % 40);
    int exponent, negative;
    char* digits = btk_fmt_float_digits_exp(buffer.data(), v, count, &exponent, &negative);
    std::string got = std::string(digits) + " " + std::to_string(v == 0 ? 0 : exponent - 1);
    std::string e = glibc("%.*e", count - 1, std::fabs(v));
    std::string expected = e.substr(0, 1) + (count > 1 ? e.substr(2, static_cast<size_t>(count - 1)) : "") + " " +
                           std::to_string(std::atoi(e.c_str() + e.find('e') + 1));
    if (got != expected || negative != std::signbit(v)) {
      ++mismatches;
      ADD_FAILURE() << count << " digits of " << glibc("%.17g", v) << ": got [" << got << "] expected [" << expected
                    << "]";
    }
  }
}

// The digit generator's own answer, case by case: the digits (after the spare position, or in it
// when rounding carried out of the first digit), the exponent k and the sign bit.
TEST(PrintfFloat, DigitsExponentAndSignOfTheGenerator) {
  struct Row {
    double value;
    int count;
    int mode;
    const char* digits;
    int k;
    int negative;
  };
  const Row rows[] = {
      {1.5, 3, 'e', "150", 0, 0},
      {12345.678, 7, 'e', "1234568", 4, 0},
      {-0.00123, 2, 'e', "12", -3, 1},
      {9.996, 3, 'e', "100", 1, 0},        // 9.996 to three digits carries into 10.0
      {5e-324, 3, 'e', "494", -324, 0},    // the smallest subnormal, on the exact path
      {1.7976931348623157e308, 2, 'e', "18", 308, 0},
      {0.0, 3, 'e', "000", 0, 0},          // zero: count zeros
      {-0.0, 2, 'f', "000", 0, 1},         // count + 1 zeros in mode 'f', the sign bit kept
      {1.5, 6, 'f', "1500000", 0, 0},      // mode 'f': down to the count-th decimal place
      {2.5, 0, 'f', "2", 0, 0},            // ties to even
      {3.5, 0, 'f', "4", 0, 0},
      {99.5, 0, 'f', "100", 2, 0},
      {0.5, 0, 'f', "1", 0, 0},            // no digit asked: the first digit decides, half up
      {0.004, 2, 'f', "0", -3, 0},
      {0.006, 2, 'f', "1", -2, 0},
      {0.0001, 2, 'f', "0", -4, 0},        // no digit reaches the place: "0"
      {-123.456, 1, 'f', "1235", 2, 1},
      {1e15 + 0.5, 1, 'f', "10000000000000000", 15, 0},  // integer digits, the decimal as zero
  };
  std::vector<char> buffer(static_cast<size_t>(btk_fmt_float_digits_size(40)));
  for (const Row& r : rows) {
    SCOPED_TRACE(glibc("%.17g %c %d", r.value, r.mode, r.count));
    std::memset(buffer.data(), 'Z', buffer.size());
    char* first = nullptr;
    int negative = -1;
    int k = btk_fmt_float_digits(buffer.data(), &first, r.value, r.count, &negative, r.mode);
    EXPECT_EQ(std::string(first), r.digits);
    EXPECT_EQ(k, r.k);
    EXPECT_EQ(negative, r.negative);
    EXPECT_TRUE(first == buffer.data() + 1 || first == buffer.data());
    // What glibc prints for the same request has the same digits.
    if (r.mode == 'e' && r.value != 0) {
      std::string e = glibc("%.*e", r.count - 1, std::fabs(r.value));
      e.erase(1, 1);
      EXPECT_EQ(e.substr(0, static_cast<size_t>(r.count)), r.digits);
    }
  }
}

// --- The rules, value by value ----------------------------------------------------------------

TEST(PrintfFloat, EdgeCases) {
  const double inf = INFINITY, nan = NAN;
  struct Row {
    const char* format;
    double value;
    const char* expected;
  };
  const Row rows[] = {
      {"%f", 1.5, "1.500000"},
      {"%.0f", 2.5, "2"},  // ties to even
      {"%.0f", 3.5, "4"},
      {"%.0f", 0.5, "1"},  // no digit asked: the first digit decides, half up
      {"%.0f", -0.5, "-1"},
      {"%.0f", 0.49999999999999994, "0"},
      {"%.2f", 0.001, "0.00"},
      {"%.2f", 0.005, "0.01"},
      {"%.1f", 0.25, "0.2"},
      {"%.1f", 0.35, "0.3"},  // 0.34999999999999997779...
      {"%e", 0.0, "0.000000e+00"},
      {"%e", 12345.678, "1.234568e+04"},
      {"%E", 1e-300, "0.000000E+00"},  // below 1e-30: +0
      {"%e", 1e-30, "1.000000e-30"},
      {"%e", 9.99e-31, "0.000000e+00"},
      {"%g", -1e-31, "0"},
      {"%f", -0.0, "0.000000"},
      {"%f", -1e-31, "0.000000"},
      {"%.0e", 2.5, "2e+00"},
      {"%#.0e", 3.0, "3.e+00"},
      {"%#.0f", 3.0, "3."},
      {"%e", 1.7976931348623157e308, "1.797693e+308"},
      {"%g", 100000, "100000"},
      {"%g", 1000000, "1e+06"},
      {"%g", 0.0001, "0.0001"},
      {"%g", 0.00001, "1e-05"},
      {"%G", 0.00001, "1E-05"},
      {"%g", 999999.5, "1e+06"},
      {"%#g", 1.0, "1.00000"},
      {"%#g", 0.0, "0.00000"},
      {"%#.3g", 100.0, "100."},
      {"%#g", 999999.99999999988, "1.00000e+06"},
      {"%g", 0.0, "0"},
      {"%.0g", 0.0, "0"},
      {"%.17g", 0.1, "0.10000000000000001"},
      {"%.3g", 1e100, "1e+100"},
      {"%.1f", 1e15 + 0.5, "1000000000000000.0"},  // 10^15 and more: integer digits, then zeros
      {"%.1f", 1e15 + 0.75, "1000000000000001.0"},
      {"%.2f", 1e15 + 1.5, "1000000000000002.00"},
      {"%.3f", 4503599627370495.5, "4503599627370496.000"},
      {"%f", inf, "inf"},
      {"%F", inf, "INF"},
      {"%f", -inf, "-inf"},
      {"%+e", inf, "+inf"},
      {"%05f", inf, "  inf"},  // a word: padded with spaces
      {"%-6G|", -inf, "-INF  |"},
      {"%e", nan, "nan"},
      {"%E", -nan, "NAN"},
      {"%g", nan, "nan"},
  };
  for (const Row& r : rows) EXPECT_EQ(ours(r.format, r.value), r.expected) << r.format << " of " << glibc("%.17g", r.value);
  std::string big = ours("%f", 1e300);
  EXPECT_EQ(big.size(), 301u + 7u);
  EXPECT_EQ(big, glibc("%f", 1e300));  // every integer digit exact
}

// Items longer than the 512-byte conversion buffer print whole.
TEST(PrintfFloat, LongItemsPrintWhole) {
  struct Row {
    const char* format;
    double value;
  };
  const Row rows[] = {
      {"%.300f", 1e300},  {"%.600f", 0.1},       {"%.600e", 1.0 / 3}, {"%#.700g", 2.0 / 3},
      {"%.32767f", 1e308}, {"%.32767e", -0.1}, {"%-2000.1000f|", 1e-30}, {"%.200f", 1.5},
  };
  for (const Row& r : rows) {
    std::string got = ours(r.format, r.value);
    EXPECT_EQ(got, glibc(r.format, r.value)) << r.format;
  }
  EXPECT_EQ(ours("%.600f", 1.0), "1." + std::string(600, '0'));
}

// The deliberate differences and a sample of ordinary values, against Python's decimal (exact
// arithmetic, its own rounding modes).
TEST(PrintfFloat, DecimalAgreesWhereTheRulesDiffer) {
  ASSERT_EQ(std::system("command -v python3 >/dev/null 2>&1"), 0) << "python3 is not installed";
  struct Probe {
    std::string kind;
    int precision;
    double value;
  };
  std::vector<Probe> probes = {{"lone", 0, 0.5}, {"lone", 0, -0.5}, {"lone", 2, 0.005}, {"big", 1, 1e15 + 0.5},
                               {"big", 1, 1e15 + 0.75}};
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> big(1e15, 9007199254740992.0), unit(1.0, 10.0);
  for (int i = 0; i < 300; ++i) {
    int p = static_cast<int>(rng() % 18);
    probes.push_back({"big", 1 + p % 17, big(rng)});
    probes.push_back({"lone", p, unit(rng) * std::pow(10.0, -p - 1)});  // rounds from no digit
    double any = std::ldexp(unit(rng), static_cast<int>(rng() % 160) - 80) * ((rng() & 1) ? -1 : 1);
    probes.push_back({"e", p, any});
    probes.push_back({"f", p, any});
  }
  char input[] = "/tmp/morvik-decimal-in-XXXXXX";
  int fd = mkstemp(input);
  ASSERT_GE(fd, 0);
  FILE* in = fdopen(fd, "w");
  for (const Probe& p : probes) {
    uint64_t bits;
    std::memcpy(&bits, &p.value, sizeof bits);
    std::fprintf(in, "%s %d %016llx\n", p.kind.c_str(), p.precision, static_cast<unsigned long long>(bits));
  }
  std::fclose(in);
  const char* script =
      "import sys, struct\n"
      "from decimal import Decimal, ROUND_HALF_EVEN, ROUND_HALF_UP, getcontext\n"
      "getcontext().prec = 1200\n"
      "for line in open(sys.argv[1]):\n"
      "    kind, p, h = line.split(); p = int(p)\n"
      "    d = Decimal(struct.unpack('<d', struct.pack('<Q', int(h, 16)))[0])\n"
      "    if kind == 'big':\n"
      "        s = str(abs(d).quantize(Decimal(1), rounding=ROUND_HALF_EVEN)) + ('.' + '0' * p if p else '')\n"
      "        s = ('-' if d < 0 else '') + s\n"
      "    elif kind == 'lone':\n"
      "        s = format(d.quantize(Decimal(1).scaleb(-p), rounding=ROUND_HALF_UP), 'f')\n"
      "    elif kind == 'f':\n"
      "        s = format(d, '.%df' % p)\n"
      "    else:\n"
      "        m, e = format(d, '.%de' % p).split('e')\n"
      "        s = m + 'e' + e[0] + e[1:].rjust(2, '0')\n"
      "    print(s)\n";
  std::string command = std::string("python3 -c \"$(cat <<'EOF'\n") + script + "EOF\n)\" " + input;
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[4096];
  size_t i = 0;
  for (; i < probes.size() && std::fgets(line, sizeof line, out); ++i) {
    std::string expected(line);
    expected.pop_back();
    const Probe& p = probes[i];
    std::string format = "%." + std::to_string(p.precision) + (p.kind == "e" ? "e" : "f");
    EXPECT_EQ(ours(format.c_str(), p.value), expected) << p.kind << " " << format << " of " << glibc("%.17g", p.value);
  }
  pclose(out);
  unlink(input);
  EXPECT_EQ(i, probes.size());
}

// --- Powers of five --------------------------------------------------------------------------------

std::string decimal(btkBigNum v) {
  std::string digits;
  for (;;) {
    bool zero = true;
    unsigned __int128 rest = 0;
    for (int i = v.high; i >= 0; --i) {
      unsigned __int128 cur = rest << 64 | v.limbs[i];
      v.limbs[i] = static_cast<uint64_t>(cur / 10);
      rest = cur % 10;
      if (v.limbs[i]) zero = false;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest)));
    if (zero) return digits;
  }
}

std::string times5(const std::string& n) {
  std::string out(n.size() + 1, '0');
  int carry = 0;
  for (size_t i = n.size(); i-- > 0;) {
    int d = (n[i] - '0') * 5 + carry;
    out[i + 1] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  out[0] = static_cast<char>('0' + carry);
  return out[0] == '0' ? out.substr(1) : out;
}

TEST(PrintfFloat, PowersOfFiveAreExact) {
  std::string power = "1";
  for (size_t i = 0; i < btk_pow5_table.size(); ++i) {
    power = times5(power);
    ASSERT_EQ(decimal(btk_pow5_table[i]), power) << "5^" << i + 1;
    const btkBigNum& v = btk_pow5_table[i];
    EXPECT_NE(v.limbs[v.high], 0u) << i;
    for (int j = v.high + 1; j < 24; ++j) EXPECT_EQ(v.limbs[j], 0u) << i;
  }
  EXPECT_EQ(power.size(), 228u);  // 5^325 has 228 digits
  struct Row {
    int power;
    int high;
  } rows[] = {{1, 0}, {27, 0}, {28, 1}, {325, 11}};
  for (const Row& r : rows) EXPECT_EQ(btk_pow5_table[static_cast<size_t>(r.power - 1)].high, r.high) << r.power;
}

// The big-number operations of the floating conversion, on values up to 5^325 x 2^300, checked
// in decimal against string arithmetic.
std::string times_small(const std::string& n, int factor) {
  std::string out;
  int carry = 0;
  for (size_t i = n.size(); i-- > 0;) {
    int d = (n[i] - '0') * factor + carry;
    out.insert(out.begin(), static_cast<char>('0' + d % 10));
    carry = d / 10;
  }
  for (; carry; carry /= 10) out.insert(out.begin(), static_cast<char>('0' + carry % 10));
  size_t nz = out.find_first_not_of('0');
  return nz == std::string::npos ? "0" : out.substr(nz);
}
std::string shifted(std::string n, int bits) {
  for (int i = 0; i < bits; ++i) n = times_small(n, 2);
  return n;
}

TEST(PrintfFloat, BigNumberOperations) {
  for (int row : {0, 1, 26, 27, 100, 200, 324}) {
    const btkBigNum& p = btk_pow5_table[static_cast<size_t>(row)];
    std::string pd = decimal(p);
    for (int bits : {0, 1, 63, 64, 65, 130, 300}) {
      btkBigNum a, b, c;
      btk_bignum_shl(&p, bits, &a);
      std::string ad = shifted(pd, bits);
      EXPECT_EQ(decimal(a), ad) << row << " << " << bits;
      b = p;
      btk_bignum_shl(&b, bits, &b);  // in place
      EXPECT_EQ(btk_bignum_compare(&a, &b), 0);
      btk_bignum_mul64(&a, 0xFFFFFFFFFFFFFFC5ull, &c);
      EXPECT_EQ(btk_bignum_compare(&c, &a), 1);
      EXPECT_EQ(btk_bignum_compare(&a, &c), -1);
      btk_bignum_add(&a, &a, &b);
      EXPECT_EQ(decimal(b), times_small(ad, 2));
      btk_bignum_mul10(&b);
      EXPECT_EQ(decimal(b), times_small(ad, 20));
      // (3a - a) x 10 = 20a
      btk_bignum_add(&a, &a, &c);
      btk_bignum_add(&c, &a, &c);
      btk_bignum_sub_mul10(&a, &c);
      EXPECT_EQ(btk_bignum_compare(&c, &b), 0) << row << " " << bits;
      btk_bignum_sub_mul10(&a, &a);  // a - a is zero
      EXPECT_EQ(a.high, 0);
      EXPECT_EQ(a.limbs[0], 0u);
    }
  }
  btkBigNum v;
  btk_bignum_set_pow2(&v, 777);
  EXPECT_EQ(decimal(v), shifted("1", 777));
  btk_bignum_set_shifted(&v, 0xFEDCBA9876543210ull, 100);
  EXPECT_EQ(decimal(v), shifted("18364758544493064720", 100));
  btk_bignum_set_shifted(&v, 0, 100);
  EXPECT_EQ(v.high, 0);
  EXPECT_EQ(v.limbs[0], 0u);
}

}  // namespace
