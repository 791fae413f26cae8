// Text conversion between UTF-16 and the process's narrow encoding, by the process language
// (platform/locale/lang_code.h).
//
// With Unicode on (btk_unicode_enabled) the narrow encoding is UTF-8 and wide_to_local and
// local_to_wide go through the base library's converters. With Unicode off, wstostr and
// strtows convert by language:
//   JAPANESE            EUC-JP, through code page 932 and the JIS/Shift-JIS arithmetic;
//   RUSSIAN, HEBREW to  the language's Windows code page (GENERIC_LANG: the system's ANSI
//   SLOVENIAN, SLOVAK,  page) with WideCharToMultiByte / MultiByteToWideChar;
//   the other multibyte
//   languages
//   ENGLISH             one byte per unit: U+20AC is 0x80, any other unit its low byte;
//   FRENCH, GERMAN,     the runtime's wctomb / mbtowc, unit by unit, up to the first unit or
//   ITALIAN, SPANISH,   character the runtime's locale cannot convert.
//   PORTUGUESE,
//   GENERIC_LANG_SB and
//   codes outside the
//   table
// Raw-byte runs (0x01, then units or bytes up to and including 0x02, or to the end; a unit
// above 0xFF ends one before it) pass through every language path one byte per unit; ENGLISH
// alone does not look for runs, so a run's 0x80 reads as U+20AC there (and writes back as 0x80).
//
// State: none of its own; the language is read on every call.
#pragma once

// wstostr's modes: the code page's own multibyte form (Shift-JIS for JAPANESE), or EUC.
constexpr int LANG_CONVERT_MULTIBYTE = 1;
constexpr int LANG_CONVERT_EUC = 0;

// What the EUC and multibyte writers put in place of a unit that cannot be written.
constexpr char LANG_UNCONVERTIBLE = ' ';

// UTF-16 `wide` into the narrow encoding of the process language, terminated; `out` holds four
// bytes per input unit and a terminator. A null pointer is reported ("WSTOSTR :  Illegal NULL
// pointer !!!") and gives null. A code-page failure is reported by its Windows error name
// ("wstostr:ERROR_INVALID_FLAGS") and `out` keeps what the system wrote, terminated. `mode`
// matters for JAPANESE only.
char* wstostr(const char16_t* wide, char* out, int mode);
// The reverse: `out` holds one unit per input byte and a terminator. A null pointer is
// reported ("STRTOWS :Illegal NULL pointer !!!") and gives null; code-page failures as above.
char16_t* strtows(const char* text, char16_t* out);

// The conversions the platform layer uses: with Unicode on, the base library's converters with
// the output trusted to be large enough (null when the text is not valid); otherwise wstostr in
// EUC mode and strtows.
char* wide_to_local(char* out, const char16_t* wide);
char16_t* local_to_wide(char16_t* out, const char* text);

// EUC-JP `text` into UTF-16 in `out` (one unit per byte and a terminator), through the current
// language's code page (932 for JAPANESE: EUC pairs and single-shift 2 half-width katakana;
// other languages: the code page's lead bytes). A sequence that does not give exactly one unit
// gives the unit 0 for JAPANESE and the conversion goes on. For other languages a failure is
// reported ("euc_str_to_unicode_str:Error - %d") and the conversion stops there: `out` is
// terminated where it stopped and null is returned.
char16_t* euc_str_to_unicode_str(char16_t* out, const char* text);
// UTF-16 into EUC-JP (JAPANESE; other languages: the code page's bytes as they come), four bytes
// per unit and a terminator. A unit the code page cannot write is reported
// ("unicode_str_to_euc_str:Error - %d") and written as LANG_UNCONVERTIBLE, as is a double-byte
// character whose EUC form would not be two bytes of 0xA1-0xFE (the code page's IBM extensions
// and user-defined area, which EUC-JP has no room for).
char* unicode_str_to_euc_str(const char16_t* wide, char* out);
// UTF-16 into the current language's code page, unit by unit, a failing unit reported
// ("unicode_str_to_multibyte_str:Error - %d") and written as LANG_UNCONVERTIBLE.
char* unicode_str_to_multibyte_str(const char16_t* wide, char* out);

// JIS X 0208 row and cell bytes (0x21-0x7E each) to their Shift-JIS pair, in place; a first
// byte of 0 leaves both alone.
void jis_to_sjis(unsigned char* first, unsigned char* second);
