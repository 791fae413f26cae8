// The platform layer's process language: the language-code numbering, its name table, the
// current language and what a code implies (multibyte text, the Windows code page).
//
// The process language is one small integer that decides how the platform's text conversion
// and case mapping work and which Windows code page they use. It is determined once from the
// environment (locale_setup.h) on the first request for it, and afterwards changes only
// through lang_set_language. This numbering is the platform layer's own; the base library's
// language table (baselib/unicode) numbers its languages differently and the two never mix.
//
// State: the current language (-1 at start), the preset flag (0 until the first set), the
// Japanese flag (1 while the language is JAPANESE) and the custom-locale decision (made on
// the first call of lang_custom_locale_code). Every write is preceded by the MT-safe statics
// check under the static's name; none of it is locked, since the language is settled while
// the process still runs single-threaded.
#pragma once

// The language codes. GENERIC_LANG stands for a multibyte language the table does not name,
// GENERIC_LANG_SB for a single-byte one.
enum lang_code : int {
  LANG_UNKNOWN = -1,
  ENGLISH = 0,
  JAPANESE = 1,
  FRENCH = 2,
  GERMAN = 3,
  RUSSIAN = 4,
  ITALIAN = 5,
  GENERIC_LANG = 6,
  SPANISH = 7,
  KOREAN = 8,
  CHINESE_TW = 9,
  CHINESE_CN = 10,
  GENERIC_LANG_SB = 11,
  HEBREW = 12,
  GREEK = 13,
  TURKISH = 14,
  CZECH = 15,
  POLISH = 16,
  HUNGARIAN = 17,
  SLOVENIAN = 18,
  PORTUGUESE = 19,
  SLOVAK = 20,
};

// One row of the language-code name table.
struct lang_code_name {
  char name[64];
  int code;
  int reserved;  // 0
};

inline constexpr int LANG_CODE_NAME_COUNT = 22;
// The table itself, searched front to back: ENGLISH, C (also 0), JAPANESE, ... SLOVAK.
extern const lang_code_name lang_code_names[LANG_CODE_NAME_COUNT];

// The code of the first row whose name equals `name` exactly (case matters: "FRENCH" is 2,
// "french" is -1); -1 for none or a null name.
int lang_code_from_name(const char* name);

// Sets the current language, the preset flag and the Japanese flag; returns the previous
// language (-1 before the first set). The determination is its only caller.
int lang_set_language(int code);

// The current language, determined first (lang_determine_locale) while the preset flag is 0.
int lang_get_language();

// 1 for the multibyte languages JAPANESE, GENERIC_LANG, KOREAN, CHINESE_TW and CHINESE_CN.
int lang_is_multibyte(int code);

// The language's Windows code page, 0 for a language with none of its own; -1 asks for the
// current language's (determined first when needed).
int lang_code_page(int code);

// The code for a locale the locale table does not know: GENERIC_LANG when
// CUSTOM_LOCALE_IS_MULTIBYTE, read on the first call only, says "true" in any case (1 to 31
// characters), else GENERIC_LANG_SB.
int lang_custom_locale_code();
