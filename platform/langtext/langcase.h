// Letter case by language, the identifier prefix of names and two small text tests.
//
// Case: ASCII letters always; the Latin-1 letters (lower case 0xE0-0xFE without 0xF7, upper
// case 0xC0-0xDE without 0xD7, a distance of 0x20) in Unicode mode for every language, and with
// Unicode off for the Latin-1 languages FRENCH, GERMAN, ITALIAN, SPANISH and PORTUGUESE only.
// Nothing else changes case: the sharp s (0xDF) and the y with diaeresis (0xFF) keep theirs.
//
// State: the wide ranges (six UTF-16 bounds, an active flag, the language they were decided
// for) and the narrow decision (the language it was made for, whether it uses the Latin-1
// ranges), both made once per process with Unicode off and on every call in Unicode mode; the
// extra identifier characters (an empty list) and the angle-group switch (off), which nothing
// in the system changes (langtext_seams.h does, for tests).
#pragma once

#include <cstddef>

// The case-mapped copy of `input` into `output` (which may be `input`), `upper` 1 for upper
// case. In Unicode mode a text with a byte of 0x80 or above is mapped through UTF-16 (the
// result has the length of the input); when that conversion fails, `output` receives the input
// unchanged and the failure is reported through dbg_err_crash. Otherwise byte by byte.
void ConvertCase_BothEncodings(const char* input, char* output, int upper);
void lang_to_upper(const char* input, char* output);
void lang_to_lower(const char* input, char* output);

// Byte-wise case copies of `input` into `output` (which may be `input`): the ASCII letters, and
// with Unicode off in a Latin-1 language the Latin-1 letters too.
void lang_ascii_upper_copy(char* output, const char* input);
void lang_ascii_lower_copy(char* output, const char* input);

// UTF-16 case copies of `input` into `output` (which may be `input`): the ASCII letters, and the
// Latin-1 letters while the wide ranges are active. Return 1.
int lang_wide_to_upper(const char16_t* input, char16_t* output);
int lang_wide_to_lower(const char16_t* input, char16_t* output);
// Decides the wide ranges (see above) and returns the active flag.
int lang_init_latin1_ranges();
// Whether the process language uses the Latin-1 ranges for narrow text with Unicode off; decided
// on the first call. The file layer's own range lower-casing asks the same question.
int lang_narrow_uses_latin1();

// The length of the identifier prefix of `text`: its leading ASCII letters, digits, '_', '-'
// and extra identifier characters; 0 for null, an empty text or one that begins with '-'. With
// the angle-group switch on (and '<' no extra character) a "<...>" group after the first unit
// may hold identifier characters: a '>' that ends the text belongs to the prefix, a '>' with
// text after it ends the prefix before it, and a walk that stops inside an open group gives one
// less than where it stopped.
int lang_ident_length(const char16_t* text);
// The same for a text of ASCII bytes only (each byte the unit of its value), without widening it.
int lang_ident_length_ascii(const char* text);
// 1 when `unit` is in the extra identifier characters; 0 for the terminator.
int lang_is_extra_ident_char(char16_t unit);
// 1 when `name` (narrow, converted with the process's conversion) has characters beyond its
// identifier prefix, or cannot be converted; 0 otherwise and for null. Any length is converted.
int lang_has_non_ident_chars(const char* name);

// 1 when `text` is null, empty or only white space (the runtime's isspace), else 0.
int lang_str_is_blank(const char* text);
// The units before the terminator; 0 for null.
size_t lang_wcslen(const char16_t* text);
