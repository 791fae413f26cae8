// The language-code table and the process language (see lang_code.h).
#include "platform/locale/lang_code.h"

#include <cstring>

#include "baselib/srcrtl/btkrtl.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "platform/langtext/langcase.h"
#include "platform/locale/locale_seams.h"
#include "platform/locale/locale_setup.h"

const lang_code_name lang_code_names[LANG_CODE_NAME_COUNT] = {
    {"ENGLISH", ENGLISH, 0},       {"C", ENGLISH, 0},
    {"JAPANESE", JAPANESE, 0},     {"FRENCH", FRENCH, 0},
    {"GERMAN", GERMAN, 0},         {"RUSSIAN", RUSSIAN, 0},
    {"ITALIAN", ITALIAN, 0},       {"SPANISH", SPANISH, 0},
    {"GENERIC_LANG", GENERIC_LANG, 0}, {"KOREAN", KOREAN, 0},
    {"CHINESE_TW", CHINESE_TW, 0}, {"CHINESE_CN", CHINESE_CN, 0},
    {"GENERIC_LANG_SB", GENERIC_LANG_SB, 0}, {"HEBREW", HEBREW, 0},
    {"GREEK", GREEK, 0},           {"TURKISH", TURKISH, 0},
    {"CZECH", CZECH, 0},           {"POLISH", POLISH, 0},
    {"HUNGARIAN", HUNGARIAN, 0},   {"SLOVENIAN", SLOVENIAN, 0},
    {"PORTUGUESE", PORTUGUESE, 0}, {"SLOVAK", SLOVAK, 0},
};

namespace {

int lang_current = LANG_UNKNOWN;
int lang_preset = 0;
int lang_japanese = 0;
int lang_generic_mb_checked = 0;
int lang_generic_mb = 0;

// The longest CUSTOM_LOCALE_IS_MULTIBYTE value that is looked at.
constexpr size_t CUSTOM_LOCALE_VALUE_MAX = 31;

}  // namespace

int lang_code_from_name(const char* name) {
  if (name == nullptr) return LANG_UNKNOWN;
  for (const lang_code_name& row : lang_code_names)
    if (std::strcmp(row.name, name) == 0) return row.code;
  return LANG_UNKNOWN;
}

int lang_set_language(int code) {
  int previous = lang_current;
  // The preset flag goes first: the determination sets the language before it reads the
  // extension file, and the file layer asks for the language while reading it.
  AbortIfInMTSafeSet("preset_flag");
  lang_preset = 1;
  AbortIfInMTSafeSet("language");
  lang_current = code;
  AbortIfInMTSafeSet("lang_is_japanese");
  lang_japanese = code == JAPANESE ? 1 : 0;
  return previous;
}

int lang_get_language() {
  if (!lang_preset) lang_determine_locale();
  return lang_current;
}

int lang_is_multibyte(int code) {
  switch (code) {
    case JAPANESE:
    case GENERIC_LANG:
    case KOREAN:
    case CHINESE_TW:
    case CHINESE_CN:
      return 1;
    default:
      return 0;
  }
}

int lang_code_page(int code) {
  if (code == LANG_UNKNOWN) code = lang_get_language();
  switch (code) {
    case JAPANESE: return 932;
    case RUSSIAN: return 1251;
    case KOREAN: return 949;
    case CHINESE_TW: return 950;
    case CHINESE_CN: return 936;
    case HEBREW: return 28598;
    case GREEK: return 1253;
    case TURKISH: return 1254;
    case CZECH:
    case POLISH:
    case HUNGARIAN:
    case SLOVENIAN:
    case SLOVAK:
      return 1250;
    default:
      return 0;
  }
}

int lang_custom_locale_code() {
  if (!lang_generic_mb_checked) {
    AbortIfInMTSafeSet("generic_mb_checked");
    lang_generic_mb_checked = 1;
    const char* value = btk_getenv("CUSTOM_LOCALE_IS_MULTIBYTE");
    size_t length = value != nullptr ? std::strlen(value) : 0;
    if (length >= 1 && length <= CUSTOM_LOCALE_VALUE_MAX) {
      // Case follows the process language: settle it first, so that the determination (which
      // may ask for this decision itself) does not run inside the conversion.
      lang_get_language();
      char lower[CUSTOM_LOCALE_VALUE_MAX + 1];
      ConvertCase_BothEncodings(value, lower, 0);
      if (std::strcmp(lower, "true") == 0) {
        AbortIfInMTSafeSet("generic_mb");
        lang_generic_mb = 1;
      }
    }
  }
  return lang_generic_mb ? GENERIC_LANG : GENERIC_LANG_SB;
}

void lang_state_reset() {
  lang_current = LANG_UNKNOWN;
  lang_preset = 0;
  lang_japanese = 0;
  lang_generic_mb_checked = 0;
  lang_generic_mb = 0;
}

int lang_japanese_flag() { return lang_japanese; }
