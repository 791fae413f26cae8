// Pieces of the Unicode start-up that its tests reach directly. Internal to baselib/unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct UResourceBundle;

// The English names of ISO languages and countries, as uloc_getDisplayLanguage and
// uloc_getDisplayCountry give them for the display locale "en_US", read from ICU's language or
// region bundle opened once: asking ICU code by code canonicalises a locale each time and
// costs the start-up more than all the rest of its work. A code without an entry in the bundle
// is named by itself, as ICU's display functions name it; only when the bundle cannot be
// opened are those functions asked.
class EnglishNames {
 public:
  enum Kind { LANGUAGES, COUNTRIES };
  explicit EnglishNames(Kind kind);
  ~EnglishNames();
  EnglishNames(const EnglishNames&) = delete;
  EnglishNames& operator=(const EnglishNames&) = delete;
  // The name of the ISO code in UTF-8; false when ICU or the conversion failed.
  bool get(const char* code, char (&out)[64]);
  // The codes of the bundle's entries whose names (as get gives them) `accept` takes, in one
  // pass over the bundle's table; false, with nothing collected, when the bundle is not open.
  // A code without an entry is not among them, whatever its name. Names of more than
  // `longest` bytes are passed over without asking `accept`.
  bool collect(const std::function<bool(const char* name)>& accept, std::vector<std::string>* codes,
               size_t longest = SIZE_MAX);

 private:
  Kind kind_;
  UResourceBundle* bundle_ = nullptr;
  UResourceBundle* table_ = nullptr;
};

// The ISO language of a runtime locale name: the language ICU extracts when it is an ISO code,
// else the first ISO code (in ICU's list order) whose English name begins the extracted word,
// ignoring case; null when none fits.
const char* uni_find_language(const char* rtl_name);
// The ISO country of a runtime locale name and its language code (see uni_init.h); null when
// neither the name nor the language's fallback gives one.
const char* uni_find_country(const char* rtl_name, const char* language);

// The ICU name of the runtime's code page for encoding 0: "windows-" and the text after the
// name's last '.'; for a name without a code page, the runtime's current code page, and
// "ISO-8859-1" (the byte-per-unit mapping) for that of "C". Never empty.
void uni_codepage_name(const char* rtl_name, char (&out)[60]);
