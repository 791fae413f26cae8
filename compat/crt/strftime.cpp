// One pass over the format; locale texts for non-"C" locales come from ICU's date symbols and
// patterns, formatted in UTC from the tm's own fields.
#include "compat/crt/strftime.h"

#include <errno.h>

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <string>

#include "compat/crt/locale.h"
#include "compat/crt/locale_state.h"
#include "compat/text/utf16.h"

namespace crt {
namespace {

using locale_state::Category;

const char* const DAYS[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};

// Checks the ranges before anything is indexed by a field: tm_sec may reach 61 for leap seconds,
// and tm_year from -1900 to 8099 keeps the full year between 0 and 9999; a failing tm makes the
// caller answer EINVAL.
bool fields_valid(const ::tm& t) {
  return t.tm_sec >= 0 && t.tm_sec <= 61 && t.tm_min >= 0 && t.tm_min <= 59 && t.tm_hour >= 0 &&
         t.tm_hour <= 23 && t.tm_mday >= 1 && t.tm_mday <= 31 && t.tm_mon >= 0 && t.tm_mon <= 11 &&
         t.tm_wday >= 0 && t.tm_wday <= 6 && t.tm_yday >= 0 && t.tm_yday <= 365 &&
         t.tm_year >= -1900 && t.tm_year <= 8099;
}

// Zero-pads to `width` unless `strip` (the '#' flag), which uses width 1 and so no padding: 5 with
// width 2 gives "05", stripped gives "5".
std::string number(int value, int width, bool strip) {
  char buf[16];
  snprintf(buf, sizeof buf, "%0*d", strip ? 1 : width, value);
  return buf;
}

// Week of the year, the first `first_day` (0 Sunday, 1 Monday) starting week 1.
int week_of_year(const ::tm& t, int first_day) {
  // Shifts the weekday so `first_day` counts as 0, then counts whole weeks; days before the first
  // `first_day` fall in week 0. Example: 1 January on a Wednesday (yday 0, wday 3) with first_day
  // 0 gives (0+7-3)/7 = 0, and Sunday 5 January (yday 4, wday 0) gives (4+7)/7 = 1.
  const int wday = (t.tm_wday + 7 - first_day) % 7;
  return (t.tm_yday + 7 - wday) / 7;
}

// An ASCII text as UTF-16.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// ICU's text with its no-break spaces written as spaces.
std::u16string from_icu(const UChar* text, int32_t len) {
  // Both ICU no-break spaces, U+00A0 and U+202F, become plain spaces so the output holds only
  // ordinary spaces.
  std::u16string out(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(len));
  for (char16_t& u : out)
    if (u == 0xA0 || u == 0x202F) u = u' ';
  return out;
}

// UTF-16 to the category's code page.
std::string narrow(const Category& cat, const std::u16string& text) {
  std::string out;
  const size_t len = text.size();
  for (size_t i = 0; i < len; ++i) {
    char32_t cp;
    // A surrogate pair decodes to one code point and uses two units, so the extra step skips the
    // low surrogate; a code point the code page cannot encode is written as '?'.
    if (compat_utf16_decode(text.data() + i, len - i, cp) == 2) ++i;
    char bytes[4];
    const int n = codepage::encode(*cat.table, cp, bytes);
    if (n < 0)
      out += '?';
    else
      out.append(bytes, static_cast<size_t>(n));
  }
  return out;
}

// Counts days from 1970-01-01 in the proleptic Gregorian calendar, with the year starting in March
// so the leap day falls at its end. Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe
// 135080, and 584388 + 135080 - 719468 = 0.
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Lives for one format call: symbol() opens one default formatter on first use and reuses it for
// later specifiers, while pattern_text opens and closes its own. Copying is deleted because the
// object owns fmt_ and closes it.
class IcuTexts {
 public:
  explicit IcuTexts(const Category& cat) : cat_(cat) {}
  ~IcuTexts() {
    if (fmt_) udat_close(fmt_);
  }
  IcuTexts(const IcuTexts&) = delete;
  IcuTexts& operator=(const IcuTexts&) = delete;

  std::u16string symbol(UDateFormatSymbolType type, int index) {
    if (!open_default()) return u"";
    UChar buf[64];
    UErrorCode err = U_ZERO_ERROR;
    // ICU numbers weekdays from 1 (hence tm_wday + 1 in expand) and months from 0; any ICU error,
    // such as a symbol longer than 64 units, yields empty text.
    const int32_t len = udat_getSymbols(fmt_, type, index, buf, 64, &err);
    return U_SUCCESS(err) ? from_icu(buf, len) : u"";
  }

  // The date (or time) of `t` in the pattern of ICU's style for this locale.
  std::u16string pattern_text(const ::tm& t, UDateFormatStyle time_style, UDateFormatStyle date_style,
                           bool four_digit_year) {
    UErrorCode err = U_ZERO_ERROR;
    // The zone is UTC so that the tm fields come out unchanged, with no local offset applied.
    UDateFormat* f = udat_open(time_style, date_style, cat_.entry->icu, u"UTC", -1, nullptr, 0, &err);
    if (U_FAILURE(err)) return u"";
    UChar pattern[128];
    const int32_t plen = udat_toPattern(f, false, pattern, 128, &err);
    std::u16string p(reinterpret_cast<const char16_t*>(pattern), static_cast<size_t>(U_SUCCESS(err) ? plen : 0));
    if (four_digit_year) p = widen_year(p);
    udat_applyPattern(f, false, reinterpret_cast<const UChar*>(p.data()), static_cast<int32_t>(p.size()));
    // Milliseconds since the epoch built from the tm fields; a leap second 60 or 61 is clamped to
    // 59. Example: 1970-01-02 00:00:00 gives 86400 * 1000 = 86400000.
    const double when =
        (static_cast<double>(days_from_civil(t.tm_year + 1900LL, t.tm_mon + 1, t.tm_mday)) * 86400.0 +
         t.tm_hour * 3600.0 + t.tm_min * 60.0 + (t.tm_sec > 59 ? 59 : t.tm_sec)) * 1000.0;
    UChar out[256];
    err = U_ZERO_ERROR;
    const int32_t len = udat_format(f, when, out, 256, nullptr, &err);
    udat_close(f);
    return U_SUCCESS(err) ? from_icu(out, len) : u"";
  }

 private:
  // Every run of 'y' outside quotes becomes "yyyy".
  static std::u16string widen_year(const std::u16string& p) {
    std::u16string out;
    bool quoted = false;
    // Quotes toggle a flag so that a 'y' inside quoted literal text stays as it is; outside
    // quotes, "d/M/yy" becomes "d/M/yyyy".
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == u'\'') quoted = !quoted;
      if (!quoted && p[i] == u'y') {
        while (i + 1 < p.size() && p[i + 1] == u'y') ++i;
        out += u"yyyy";
      } else {
        out += p[i];
      }
    }
    return out;
  }

  bool open_default() {
    if (fmt_ == nullptr) {
      UErrorCode err = U_ZERO_ERROR;
      fmt_ = udat_open(UDAT_DEFAULT, UDAT_DEFAULT, cat_.entry->icu, u"UTC", -1, nullptr, 0, &err);
      if (U_FAILURE(err)) fmt_ = nullptr;
    }
    return fmt_ != nullptr;
  }

  const Category& cat_;
  UDateFormat* fmt_ = nullptr;
};

// The expansion of one specifier, or false for an invalid one.
bool expand(char16_t spec, bool alt, const ::tm& t, const Category& cat, IcuTexts& icu, std::u16string& out) {
  // In the "C" locale the texts are the fixed English names; in any other locale they come from
  // ICU.
  const bool c = cat.is_c();
  switch (spec) {
    case 'a': out += c ? widen(std::string(DAYS[t.tm_wday], 3)) : icu.symbol(UDAT_SHORT_WEEKDAYS, t.tm_wday + 1); break;
    case 'A': out += c ? widen(DAYS[t.tm_wday]) : icu.symbol(UDAT_WEEKDAYS, t.tm_wday + 1); break;
    case 'b': out += c ? widen(std::string(MONTHS[t.tm_mon], 3)) : icu.symbol(UDAT_SHORT_MONTHS, t.tm_mon); break;
    case 'B': out += c ? widen(MONTHS[t.tm_mon]) : icu.symbol(UDAT_MONTHS, t.tm_mon); break;
    case 'p': out += c ? (t.tm_hour < 12 ? u"AM" : u"PM") : icu.symbol(UDAT_AM_PMS, t.tm_hour < 12 ? 0 : 1); break;
    case 'd': out += widen(number(t.tm_mday, 2, alt)); break;
    case 'H': out += widen(number(t.tm_hour, 2, alt)); break;
    // Hour 0 and hour 12 both show as 12; hour 13 shows as 1.
    case 'I': out += widen(number(t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, 2, alt)); break;
    case 'j': out += widen(number(t.tm_yday + 1, 3, alt)); break;
    case 'm': out += widen(number(t.tm_mon + 1, 2, alt)); break;
    case 'M': out += widen(number(t.tm_min, 2, alt)); break;
    case 'S': out += widen(number(t.tm_sec, 2, alt)); break;
    case 'U': out += widen(number(week_of_year(t, 0), 2, alt)); break;
    case 'W': out += widen(number(week_of_year(t, 1), 2, alt)); break;
    case 'w': out += widen(number(t.tm_wday, 1, alt)); break;
    case 'y': out += widen(number((t.tm_year + 1900) % 100, 2, alt)); break;
    case 'Y': out += widen(number(t.tm_year + 1900, 4, alt)); break;
    case 'x':
    case 'X':
    case 'c': {
      // %c gives the date and the time, %x only the date, %X only the time.
      const bool date = spec != 'X', time = spec != 'x';
      std::u16string text;
      if (date) {
        // With '#', the long form: "C" gives, for example, "Friday, March 5, 2021" with the day
        // unpadded.
        if (alt) {
          text += c ? widen(std::string(DAYS[t.tm_wday]) + ", " + MONTHS[t.tm_mon] + " " +
                                number(t.tm_mday, 2, true) + ", " + number(t.tm_year + 1900, 4, false))
                    : icu.pattern_text(t, UDAT_NONE, UDAT_FULL, false);
        } else {
          // The "C" short date is mm/dd/yy, for example 03/05/21; other locales take ICU's short
          // pattern with its year widened to four digits.
          text += c ? widen(number(t.tm_mon + 1, 2, false) + "/" + number(t.tm_mday, 2, false) + "/" +
                                number((t.tm_year + 1900) % 100, 2, false))
                    : icu.pattern_text(t, UDAT_NONE, UDAT_SHORT, true);
        }
      }
      if (date && time) text += u' ';
      if (time) {
        text += c ? widen(number(t.tm_hour, 2, false) + ":" + number(t.tm_min, 2, false) + ":" +
                              number(t.tm_sec, 2, false))
                  : icu.pattern_text(t, UDAT_MEDIUM, UDAT_NONE, false);
      }
      out += text;
      break;
    }
    case 'z':
    case 'Z':
      // tzset refreshes tzname first; %z and %Z both give the zone name, the daylight one when
      // tm_isdst is positive, and not a numeric offset.
      tzset();
      out += widen(tzname[t.tm_isdst > 0 ? 1 : 0]);
      break;
    case '%': out += u'%'; break;
    // An unknown specifier makes the whole call fail with EINVAL.
    default: return false;
  }
  return true;
}

// One pass over the format in units of Char: literal units go to `literal`, the specifiers'
// expansions (UTF-16) to `expanded`. False for an invalid specifier.
template <class Char, class Literal, class Expanded>
bool format_time(const Char* format, const ::tm& time, Literal literal, Expanded expanded) {
  // The LC_TIME category is read once, so every specifier of one call uses the same locale.
  const Category& cat = locale_state::current(CRT_LC_TIME);
  IcuTexts icu(cat);
  std::u16string text;
  for (const Char* f = format; *f; ++f) {
    if (*f != '%') {
      literal(*f);
      continue;
    }
    bool alt = false;
    // The '#' flag is consumed here and applies to the specifier that follows it.
    if (f[1] == '#') {
      alt = true;
      ++f;
    }
    text.clear();
    // Fails on a '%' (or "%#") at the end of the format, on a specifier unit above ASCII, and on
    // an unknown specifier.
    if (f[1] == '\0' || static_cast<uint32_t>(f[1]) > 0x7F || !expand(static_cast<char16_t>(f[1]), alt, time, cat, icu, text))
      return false;
    expanded(cat, text);
    // Steps onto the specifier, so that the loop's increment moves past it.
    ++f;
  }
  return true;
}

// The checks and the result rule both front ends share.
template <class Char>
size_t time_text(Char* out, size_t size, const Char* format, const struct ::tm* time) {
  if (out == nullptr || size == 0 || format == nullptr || time == nullptr) {
    errno = EINVAL;
    return 0;
  }
  // Terminated at once, so every failure after this point, ERANGE included, leaves `out` as an
  // empty string.
  out[0] = 0;
  if (!fields_valid(*time)) {
    errno = EINVAL;
    return 0;
  }
  std::basic_string<Char> text;
  auto literal = [&](Char c) { text += c; };
  auto expanded = [&](const Category& cat, const std::u16string& units) {
    // Narrow output converts the expansions to the locale's code page; wide output takes them as
    // UTF-16. Literal units are copied unconverted in both cases.
    if constexpr (sizeof(Char) == 1)
      text += narrow(cat, units);
    else
      text += units;
  };
  if (!format_time(format, *time, literal, expanded)) {
    errno = EINVAL;
    return 0;
  }
  // The text needs one more unit for its terminator: 10 units need a size of at least 11,
  // otherwise the result is 0 with ERANGE.
  if (text.size() + 1 > size) {
    errno = ERANGE;
    return 0;
  }
  text.copy(out, text.size());
  out[text.size()] = 0;
  return text.size();
}

}  // namespace

size_t strftime(char* out, size_t size, const char* format, const struct ::tm* time) {
  return time_text(out, size, format, time);
}

size_t wcsftime(char16_t* out, size_t size, const char16_t* format, const struct ::tm* time) {
  return time_text(out, size, format, time);
}

}  // namespace crt
