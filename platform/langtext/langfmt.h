// The message-formatting front ends of the platform and file layers: lang_sprintf,
// lang_vsprintf and lang_printf format through the base library's per-thread format ring
// (baselib/srcrtl/btkvsprintf.h) with one fixed record of hooks that make the ring's extra
// conversions work in the process encoding: "%S"/"%ws" arguments are converted with
// wide_to_local and cut at a character boundary, "%pd"/"%pf" names get backslash separators,
// and the ring learns how many bytes a character of the process encoding takes.
//
// State: the hook record (lang_format_ops) is constant; the ring's buffers are per thread, so
// a text the front ends return stays valid until the same thread has formatted nine more.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "baselib/srcrtl/btkvsprintf.h"

// Formats into `buffer`, or into one of the ring's buffers when `buffer` is null, with no size
// limit; the text, or null when the format holds a conversion the ring does not know.
char* lang_sprintf(char* buffer, const char* format, ...);
char* lang_vsprintf(char* buffer, const char* format, va_list args);

// Formats into the ring and prints the text with msg_printf as one "%s" argument, through a
// copy, since msg_printf formats again and may reuse the ring's buffer. The text's length in
// bytes; 0, with nothing printed, when formatting failed or no memory was left for the copy.
int lang_printf(const char* format, ...);

// A copy of `text` in a block from memmgr_getmem (free it with memmgr_freemem); null for null or
// when memory ran out.
char* lang_strdup(const char* text);

// The hooks, in the ring's order.
//
// Converts `wide` with wide_to_local into `out`, which the ring makes four bytes per UTF-16 unit
// and a terminator long; `size` is not looked at. Non-zero on success; on failure `out` is left
// empty.
int lang_fmt_wide_arg(char* out, const char16_t* wide, int size);
// Cuts `text` to the precision of `specification` ("%-8.5s": 5 bytes) at a character boundary:
// the longest prefix of whole characters that fits, empty when the first does not fit. A
// specification without a precision, or one longer than the ring's, leaves the text alone.
void lang_fmt_precision_cut(const char* specification, char* text);
// Turns every '/' and '|' of `name` into '\' (path_set_separators in style 4). `flag` (1 for
// "pd", 0 for "pf") changes nothing.
void lang_fmt_path_arg(char* name, int flag);
// The byte length of the character that starts at `text` in the process encoding, never
// reaching past the terminator; `limit` is not looked at. A byte that starts no character of
// the encoding, and a lead byte whose sequence is cut short or broken by a byte that cannot
// follow it (the terminator, '%', ASCII), is one character of its own.
//   Unicode on (UTF-8): 2 for 0xC2-0xDF, 3 for 0xE0-0xEF, 4 for 0xF0-0xF4, each when the bytes
//   after it are well-formed UTF-8 (no overlong form, surrogate or value past U+10FFFF), else 1.
//   Unicode off: 1 for every byte of a single-byte language; for Japanese (EUC-JP) 2 for 0x8E
//   and 0xA1-0xFE, 3 for 0x8F, each followed by bytes 0xA1-0xFE, else 1; for the other
//   multibyte languages 2 for a lead byte of the language's code page (936, 949, 950 or the
//   system's) followed by a byte 0x40-0xFE other than 0x7F, else 1.
int lang_fmt_char_length(const char* text, int limit);
// The length of the longest prefix of whole characters of `text` (as lang_fmt_char_length
// counts them) that takes at most `limit` bytes.
size_t lang_fmt_whole_prefix(const char* text, size_t limit);

extern const btkFormatOps lang_format_ops;
