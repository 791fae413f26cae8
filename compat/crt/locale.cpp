// setlocale's name grammar: [language][_country][.codepage], split at the first '_' (or the
// first '.' when there is no '_') and the last '.', each part looked up in locale_table; the
// code page must be one the codepage tables can serve.
#include "compat/crt/locale.h"

#include <errno.h>

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <array>
#include <atomic>
#include <cctype>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "compat/crt/locale_state.h"
#include "compat/text/ascii_internal.h"
#include "compat/text/utf16.h"

namespace crt {
namespace locale_state {
namespace {

// Reached through a function so that a caller's static initialiser may set the locale.
struct Registry {
  // Guards both containers below: intern() takes it to look up or add a record, and query_all()
  // takes it to keep a composite answer.
  std::mutex lock;
  // Each record sits behind a unique_ptr and nothing here erases from the map, so the Category
  // pointers in the slots and the names setlocale hands out stay valid while the map grows.
  std::map<std::string, std::unique_ptr<Category>> interned;  // by name
  // Set nodes do not move when others are added, so a c_str() handed out for one combination stays
  // valid; asking again for the same combination finds the existing element instead of adding one.
  std::set<std::string> composite_names;                       // LC_ALL answers, kept alive
};
Registry& registry() {
  static Registry r;
  return r;
}

// Builds the name from the row and code page (English, United States and 932 give "English_United
// States.932") and returns the one record kept for that name. Equal names therefore always come
// back as the same pointer, which lets query_all() compare pointers. When the name is already
// present, the stored record is returned and this call's entry and table are not used.
const Category* intern(const locale_table::Entry* entry, uint32_t codepage,
                       const codepage::Table* table) {
  std::string name = "C";
  if (entry != nullptr)
    name = std::string(entry->language) + "_" + entry->country + "." + std::to_string(codepage);
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto& slot = r.interned[name];
  // operator[] leaves an empty unique_ptr for a new name; only then is the record made.
  if (!slot) slot = std::make_unique<Category>(Category{name, entry, codepage, table});
  return slot.get();
}

// Interned once, on first use, with code page 0; every later call returns that same pointer.
const Category* c_locale() {
  static const Category* const c = intern(nullptr, 0, codepage::get(0));
  return c;
}

// One atomic record pointer per category constant, index 0 (CRT_LC_ALL) included so the constants
// index it directly; every slot starts at the "C" record.
struct Slots {
  Slots() {
    for (auto& p : slot) p.store(c_locale());
  }
  std::array<std::atomic<const Category*>, CRT_LC_MAX + 1> slot;
};
// The first call builds the slots, which interns "C" through registry(); since the setters below
// store only non-null records, no slot is ever read as null.
std::array<std::atomic<const Category*>, CRT_LC_MAX + 1>& slots() {
  static Slots s;
  return s.slot;
}

}  // namespace

// No range check: the category must be CRT_LC_COLLATE..CRT_LC_MAX, which _get_category_codepage
// checks before calling. A record never changes after interning, so one atomic load yields a
// whole, consistent category.
const Category& current(int category) { return *slots()[category].load(); }

}  // namespace locale_state

namespace {

using locale_state::Category;

// Indexed by the CRT_LC_ constants, so the order must follow their values, 0 to 5.
const char* const CATEGORY_NAMES[] = {"LC_ALL", "LC_COLLATE", "LC_CTYPE", "LC_MONETARY",
                                      "LC_NUMERIC", "LC_TIME"};

// Accepts "ACP" or "OCP" in any case, or one to five digits: "65001" passes, while "123456" and ""
// do not. The five-digit limit also keeps the later stoul below 100000, within uint32_t and
// without an exception.
bool is_codepage_token(std::string_view t) {
  if (t.size() == 3 && (compat_equal_no_case_n(t.data(), "ACP", 3) || compat_equal_no_case_n(t.data(), "OCP", 3)))
    return true;
  if (t.empty() || t.size() > 5) return false;
  for (char c : t)
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The category record a locale name stands for, or null when it is refused.
const Category* resolve(std::string_view text) {
  // Only an exact, upper-case "C" takes this shortcut; "c" goes through the table lookups.
  if (text == "C") return locale_state::c_locale();
  if (text.size() > 130) return nullptr;
  std::string_view language, country, cp_token;
  // Trace: "English_United States.1252" splits into "English" and "United States.1252"; the text
  // after the last dot, "1252", is a code page, so country becomes "United States". In
  // "Chinese_Hong Kong S.A.R." the text after the last dot is empty, not a code page, so the
  // country keeps its dots.
  const size_t underscore = text.find('_');
  if (underscore != std::string_view::npos) {
    language = text.substr(0, underscore);
    country = text.substr(underscore + 1);
    // Country names may hold dots ("Hong Kong S.A.R."): only a trailing code page splits.
    const size_t dot = country.rfind('.');
    if (dot != std::string_view::npos && is_codepage_token(country.substr(dot + 1))) {
      cp_token = country.substr(dot + 1);
      country = country.substr(0, dot);
    }
    // "English_" and "English_.1252" leave no country and are refused.
    if (country.empty()) return nullptr;
  } else {
    // Without '_', the first dot splits, and everything after it must be a code page:
    // "English.ACP" passes, "English.utf8" and "a.b.1252" are refused, and ".932" leaves an empty
    // language.
    const size_t dot = text.find('.');
    language = text.substr(0, dot);
    if (dot != std::string_view::npos) {
      cp_token = text.substr(dot + 1);
      if (!is_codepage_token(cp_token)) return nullptr;
    }
  }
  if (language.size() > 64 || country.size() > 64) return nullptr;

  // A language word whose country is unknown gives null, not the language's own row; an empty
  // language with a country ("_Canada") looks up the country alone.
  const locale_table::Entry* entry = nullptr;
  if (!language.empty()) {
    entry = locale_table::find_language(language);
    if (entry != nullptr && !country.empty()) entry = locale_table::find_country(entry, country);
  } else if (!country.empty()) {
    entry = locale_table::find_country_only(country);
  } else {
    entry = locale_table::user_default();  // "" and ".CodePage"
  }
  if (entry == nullptr) return nullptr;

  uint32_t codepage = entry->ansi_cp;
  if (!cp_token.empty()) {
    if (compat_equal_no_case_n(cp_token.data(), "ACP", 3)) {
      codepage = entry->ansi_cp;
    } else if (compat_equal_no_case_n(cp_token.data(), "OCP", 3)) {
      codepage = entry->oem_cp;
    } else {
      // The token holds one to five digits here, so stoul cannot throw; "0" and "000" are refused.
      // Any served page is allowed, not only the row's: "English_United States.932" yields code
      // page 932 when codepage::get has a table for it.
      codepage = static_cast<uint32_t>(std::stoul(std::string(cp_token)));
      if (codepage == 0) return nullptr;
    }
  }
  // A page without a table refuses the whole name, and nothing is interned.
  const codepage::Table* table = codepage::get(codepage);
  if (table == nullptr) return nullptr;
  return locale_state::intern(entry, codepage, table);
}

// Because records are interned, equal pointers mean equal names, so when all five categories hold
// one record its name is returned, e.g. "C". Otherwise the composite, such as
// "LC_COLLATE=C;LC_CTYPE=Japanese_Japan.932;LC_MONETARY=C;LC_NUMERIC=C;LC_TIME=C", is kept in the
// registry's set, which grows by one entry for each distinct combination.
char* query_all() {
  auto& s = locale_state::slots();
  const Category* first = s[CRT_LC_COLLATE].load();
  bool same = true;
  for (int c = CRT_LC_COLLATE; c <= CRT_LC_MAX; ++c) same = same && s[c].load() == first;
  if (same) return const_cast<char*>(first->name.c_str());
  std::string text;
  for (int c = CRT_LC_COLLATE; c <= CRT_LC_MAX; ++c) {
    if (c != CRT_LC_COLLATE) text += ';';
    text += CATEGORY_NAMES[c];
    text += '=';
    text += s[c].load()->name;
  }
  locale_state::Registry& r = locale_state::registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return const_cast<char*>(r.composite_names.insert(text).first->c_str());
}

// "LC_COLLATE=...;LC_TIME=..." for LC_ALL: every part must name a category and resolve, or
// nothing changes.
char* set_composite(std::string_view text) {
  // Null means untouched, so categories the text leaves out keep their current records. Every part
  // is resolved before any store, so one refused part refuses the whole text.
  std::array<const Category*, CRT_LC_MAX + 1> chosen{};
  while (!text.empty()) {
    const size_t semi = text.find(';');
    const std::string_view part = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    const size_t eq = part.find('=');
    // A part without '=' refuses the text, including the empty part of ";;"; a trailing ';' simply
    // ends the loop.
    if (eq == std::string_view::npos) return nullptr;
    int category = 0;
    // Names compare exactly, and "LC_ALL" is not searched for, so it gives category 0 and is
    // refused. A category named twice takes its last value.
    for (int c = CRT_LC_COLLATE; c <= CRT_LC_MAX; ++c)
      if (part.substr(0, eq) == CATEGORY_NAMES[c]) category = c;
    if (category == 0) return nullptr;
    // An empty value, as in "LC_CTYPE=", resolves to the user default row.
    chosen[category] = resolve(part.substr(eq + 1));
    if (chosen[category] == nullptr) return nullptr;
  }
  for (int c = CRT_LC_COLLATE; c <= CRT_LC_MAX; ++c)
    if (chosen[c] != nullptr) locale_state::slots()[c].store(chosen[c]);
  return query_all();
}

// lconv strings: a UTF-16 symbol from ICU in the category's code page ('?' for what the page
// cannot hold).
std::string narrow(const Category& cat, const UChar* text, int32_t len) {
  std::string out;
  for (int32_t i = 0; i < len; ++i) {
    char bytes[4];
    char32_t cp;
    // compat_utf16_decode reports how many units it used; a surrogate pair uses two, so the index
    // skips the second.
    if (compat_utf16_decode(reinterpret_cast<const char16_t*>(text) + i, static_cast<size_t>(len - i), cp) == 2) ++i;
    const int n = codepage::encode(*cat.table, cp, bytes);
    if (n < 0) {
      // The no-break spaces ICU uses as separators read as plain spaces.
      out += (cp == 0xA0 || cp == 0x202F) && codepage::encode(*cat.table, 0x20, bytes) == 1 ? ' ' : '?';
    } else {
      out.append(bytes, static_cast<size_t>(n));
    }
  }
  return out;
}

// A symbol longer than the 32-unit buffer fails in ICU and, like any other failure, gives "".
std::string icu_symbol(const Category& cat, UNumberFormat* fmt, UNumberFormatSymbol symbol) {
  UChar buf[32];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t len = unum_getSymbol(fmt, symbol, buf, 32, &err);
  if (U_FAILURE(err)) return "";
  return narrow(cat, buf, len);
}

// Group sizes become raw char values, as lconv expects: a primary size of 3 gives "\x03", and a
// differing secondary size of 2 gives "\x03\x02". An equal secondary is dropped because the last
// size repeats. Without a primary size the secondary is ignored and there is no grouping.
std::string grouping_of(UNumberFormat* fmt) {
  const int32_t primary = unum_getAttribute(fmt, UNUM_GROUPING_SIZE);
  const int32_t secondary = unum_getAttribute(fmt, UNUM_SECONDARY_GROUPING_SIZE);
  std::string g;
  if (primary > 0 && primary < CHAR_MAX) g += static_cast<char>(primary);
  if (!g.empty() && secondary > 0 && secondary < CHAR_MAX && secondary != primary)
    g += static_cast<char>(secondary);
  return g;
}

}  // namespace

char* setlocale(int category, const char* locale) {
  // Only a bad category sets errno; a refused locale name returns null and leaves errno alone.
  if (category < CRT_LC_ALL || category > CRT_LC_MAX) {
    errno = EINVAL;
    return nullptr;
  }
  auto& s = locale_state::slots();
  if (locale == nullptr)
    return category == CRT_LC_ALL ? query_all() : const_cast<char*>(s[category].load()->name.c_str());
  const std::string_view text(locale);
  // Only LC_ALL takes the composite form, recognised by its "LC_" prefix.
  if (category == CRT_LC_ALL && text.substr(0, 3) == "LC_") return set_composite(text);
  const Category* chosen = resolve(text);
  if (chosen == nullptr) return nullptr;
  if (category == CRT_LC_ALL) {
    // Every category gets the same record, so query_all() answers with that record's single name.
    for (int c = CRT_LC_COLLATE; c <= CRT_LC_MAX; ++c) s[c].store(chosen);
    return query_all();
  }
  s[category].store(chosen);
  return const_cast<char*>(chosen->name.c_str());
}

uint32_t _get_current_codepage() { return locale_state::current(CRT_LC_CTYPE).codepage; }

// Code pages have at most five digits, so the value fits in int.
int _getmbcp() { return static_cast<int>(_get_current_codepage()); }

// 0 stands both for an out-of-range category and for "C".
uint32_t _get_category_codepage(int category) {
  if (category < CRT_LC_COLLATE || category > CRT_LC_MAX) return 0;
  return locale_state::current(category).codepage;
}

// In "C" this is the max_bytes of the table for code page 0.
int mb_cur_max() { return locale_state::current(CRT_LC_CTYPE).table->max_bytes; }

// The strings are static because record points into them. The mutex stops two callers from
// rebuilding at once, but the pointers an earlier caller holds still change at the next call.
lconv* localeconv() {
  static std::mutex lock;
  static lconv record;
  static std::string decimal_point, thousands_sep, grouping, int_curr, currency, mon_decimal,
      mon_thousands, mon_grouping, negative_sign;
  static char empty[1];
  std::lock_guard<std::mutex> guard(lock);

  const Category& numeric = locale_state::current(CRT_LC_NUMERIC);
  const Category& monetary = locale_state::current(CRT_LC_MONETARY);
  // Each call starts from the "C" values, so nothing from an earlier locale survives when a
  // category is "C" or ICU cannot open a format for it.
  decimal_point = ".";
  thousands_sep = grouping = int_curr = currency = mon_decimal = mon_thousands = mon_grouping =
      negative_sign = "";
  record = lconv{};
  record.int_frac_digits = record.frac_digits = record.p_cs_precedes = record.p_sep_by_space =
      record.n_cs_precedes = record.n_sep_by_space = record.p_sign_posn = record.n_sign_posn =
          CHAR_MAX;

  if (!numeric.is_c()) {
    UErrorCode err = U_ZERO_ERROR;
    // entry->icu is the row's ICU locale; the is_c() test above keeps the null entry of "C" away
    // from here.
    UNumberFormat* fmt = unum_open(UNUM_DECIMAL, nullptr, 0, numeric.entry->icu, nullptr, &err);
    if (U_SUCCESS(err)) {
      decimal_point = icu_symbol(numeric, fmt, UNUM_DECIMAL_SEPARATOR_SYMBOL);
      thousands_sep = icu_symbol(numeric, fmt, UNUM_GROUPING_SEPARATOR_SYMBOL);
      grouping = grouping_of(fmt);
      unum_close(fmt);
    }
  }
  if (!monetary.is_c()) {
    UErrorCode err = U_ZERO_ERROR;
    UNumberFormat* fmt = unum_open(UNUM_CURRENCY, nullptr, 0, monetary.entry->icu, nullptr, &err);
    if (U_SUCCESS(err)) {
      currency = icu_symbol(monetary, fmt, UNUM_CURRENCY_SYMBOL);
      int_curr = icu_symbol(monetary, fmt, UNUM_INTL_CURRENCY_SYMBOL);
      mon_decimal = icu_symbol(monetary, fmt, UNUM_MONETARY_SEPARATOR_SYMBOL);
      mon_thousands = icu_symbol(monetary, fmt, UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL);
      mon_grouping = grouping_of(fmt);
      negative_sign = "-";
      const int32_t digits = unum_getAttribute(fmt, UNUM_MAX_FRACTION_DIGITS);
      // The single ICU maximum serves both the international and the local fraction digits.
      record.int_frac_digits = record.frac_digits = static_cast<char>(digits);
      unum_close(fmt);
    }
  }
  // Pointers are taken only after every string holds its final value, since assigning to a string
  // can move its buffer.
  record.decimal_point = decimal_point.data();
  record.thousands_sep = thousands_sep.data();
  record.grouping = grouping.data();
  record.int_curr_symbol = int_curr.data();
  record.currency_symbol = currency.data();
  record.mon_decimal_point = mon_decimal.data();
  record.mon_thousands_sep = mon_thousands.data();
  record.mon_grouping = mon_grouping.data();
  // A writable one-byte zero buffer, because lconv's fields are char*.
  record.positive_sign = empty;
  record.negative_sign = negative_sign.data();
  return &record;
}

}  // namespace crt
