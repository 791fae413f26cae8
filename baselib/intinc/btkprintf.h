// The library's formatted output: one printf engine, instantiated once over a caller's buffer
// (btk_vsnprintf) and once over a stream sink (btk_printf_stream_low), and its front ends.
//
// The dialect is the Microsoft runtime's on 64-bit Linux: "hh" and "I8" are 8 bits, "h" and
// "I16" 16; "l" and "I32" are 32 bits (pass int32_t, never long); "ll", "L", "j" and "I64" 64;
// "z", "t", "I" and "%p" pointer width; "%S", "%C", "%ls", "%lc", "%ws" and "%wc" take UTF-16
// text (char16_t) and print it in the internal encoding; "%D" and "%O" are "%ld" and "%lo";
// "N", "P" and "U" size forms are accepted on strings and printed narrow unless "l" or "w"
// follows. "%Lf" and "%llf" take a long double. Numbered arguments ("%n$", "*m$") may be
// mixed with plain ones. A precision of -1 is none; a '*' precision argument below 0 is none.
//
// The compiler's printf format checking knows glibc's dialect, in which "l" is 64 bits and
// "%S" a wchar_t string, so these functions and the front ends built on them (msg_printf,
// memmgr_info, ...) deliberately carry no format attribute: it would accept a 64-bit "%ld"
// argument that prints cut, and reject correct calls. Errors in a format are fatal (btk_abort); when a hook
// dismisses one, the call still ends with its sink flushed, or its buffer terminated.
//
// Widths and precisions are clamped to 32767; a format may refer to at most 1024 argument
// positions and hold at most 1024 specifications waiting for later arguments (past either limit
// the specification is invalid).
//
// After a dismissed error: an invalid specification ends the output (what has its arguments
// prints, then the literal text before the bad '%' when nothing is left waiting); a modifier
// that does not fit its conversion is kept for its size bits; a slot referred to under another
// category (also one only typed so far) prints as it was first typed; a width or precision
// argument of another type is taken from the slot's own value as an int, the slot keeping its
// type. Literal bytes that start no multibyte character are copied as they are. "%Lf" and
// "%llf" read a long double (what the compiler passes here), printed at double precision.
//
// The floating conversions are the library's own (btkprintf_float.h, which lists where they
// differ from C's on purpose). An item of any length prints whole: one too long for the 512-byte
// conversion buffer is converted in a buffer of the library's allocator, and when that cannot be
// had the specification is refused as invalid (fatal; dismissed, the item prints nothing).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "baselib/intinc/btkprintf_records.h"

// Formats into `buffer`, writing at most size - 1 characters and then a NUL. A negative size
// means no bound; a size of 0 writes nothing at all (the buffer may then be null). Returns the
// length of the complete output, also when it was cut.
int btk_vsnprintf(char* buffer, int size, const char* format, va_list args);
int btk_vsprintf(char* buffer, const char* format, va_list args);  // no bound
int btk_sprintf(char* buffer, const char* format, ...);

// Formats through `ops->Write` and ends with one `ops->Flush` (also for an empty format).
// Returns the number of characters produced; what Write took is not looked at.
int btk_printf_stream_low(btkPrintfStream* stream, const btkPrintfStreamOps* ops, const char* format,
                          va_list args);

// Through the stream's own sink with no buffer; every call ends with `file` flushed.
int btk_vfprintf(FILE* file, const char* format, va_list args);
// On the library's standard output stream.
int btk_vprintf(const char* format, va_list args);
int btk_printf(const char* format, ...);

// The two sinks.
extern const btkPrintfStreamOps& btk_file_stream_ops;    // over `file` (cells 35-38 of the table)
extern const btkPrintfStreamOps& btk_string_stream_ops;  // over base/current/end (cells 39-42)

// Parses the size modifier at `position`, whose first character `first` the caller has already
// read, ORs its bits into `*type` and returns the position after it (`position` itself when no
// modifier starts there). Shared with the scan engine.
const char* btk_fmt_parse_size_modifier(int first, const char* position, unsigned* type);

// The value of the decimal run at `position` (whose first digit is `first`); returns the position
// after the run. A run too long for an int gives INT_MAX.
const char* btk_fmt_parse_number(int first, const char* position, int* value);

// Writes the integer of `spec->arg` backwards so that it ends at `*end`, moves `*end` to its
// first digit and returns the digit count. Sets `spec->sign` to '-' for a negative value and
// `spec->minimum` to the precision. At most 24 bytes are written.
int btk_fmt_format_integer(btkPrintfSpec* spec, char** end);

// Prepares the string of `spec->arg`: returns its length and points `*text` at it. With a
// precision of -1 a narrow text ends at its NUL and a wide one at its terminator; with a
// precision of 0 or more no byte (unit) beyond what that many bytes of output need is read, so
// an array without a terminator may be passed; a precision below -1 gives an empty text. A buffer it
// had to allocate (wide text converted) is returned through `*to_free`, for the caller to free
// with the library's allocator once printed; otherwise `*to_free` is null.
int btk_fmt_string_arg(btkPrintfSpec* spec, const char** text, char** to_free);
