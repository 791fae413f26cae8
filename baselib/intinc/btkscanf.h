// The library's formatted input: one scan engine over a btkPrintfStream source, and its string
// front end btk_sscanf.
//
// The dialect is the printf engine's (btkprintf.h): "hh"/"I8" 8 bits, "h"/"I16" 16, no size and
// "l"/"I32" 32 (pass int32_t*, never long*), "ll"/"L"/"j"/"I64" 64; '%n$' numbered arguments may
// be mixed with plain ones; '*' suppresses. "%D", "%O" and every capital letter without a
// meaning of its own read a 32-bit decimal (octal for 'O'); any other unknown character reads a
// signed decimal. "%S", "%C", "%ls", "%lc", "%ws", "%l[" store UTF-16 (char16_t) decoded from
// UTF-8, a character outside the Basic Multilingual Plane as a surrogate pair. "%p" stores a
// whole pointer read in hexadecimal.
//
// Where the engine differs from C's scanf on purpose:
// - A 32-bit integer out of range saturates as the runtime's strtol/strtoul do
//   (compat/crt/strtonum.h); an unsigned conversion of "-1" gives all bits set.
// - Integer fields hold at most 31 characters, floating ones 127, leading zeros not counted
//   (a width counts them); the field ends there.
// - "0x" is a prefix only for 'i', 'x', 'X' and 'p', and only right after the first '0'.
// - "nan" in any case, unsigned, reads as positive infinity; "inf" and hexadecimal floating
//   text are not numbers. A float target gets the double value rounded to float.
// - "%c" with a width stores the characters that are there when at least one is.
// - A format that ends right after a '%' ends the call with -1, also after assignments. An
//   argument position of 0 or above 1024 ends the call as the end of the format does.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "baselib/intinc/btkprintf_records.h"

// Reads fields from `source` as `format` says, storing through the pointers of `args`. Returns
// the number of fields assigned, or -1 when the input ended before any was (and after a format
// ending in '%'). The input characters consumed are stored through `consumed` when it is not
// null. `ops->Fill` is called when `current` reaches `end` (-1: the input has ended); characters
// are given back by stepping `current` back while it is above `base`, else through `ops->Unget`.
int btk_vscanf_low(btkPrintfStream* source, const btkPrintfStreamOps* ops, const char* format, va_list args,
                   int* consumed);

// btk_vscanf_low over the text up to its terminator.
int btk_sscanf(const char* text, const char* format, ...);

// The length of the UTF-8 sequence at `text` within `n` bytes: 0 for NUL (or n 0), 1 for a byte
// below 0x80, 2 to 4 for a valid character, -2 for the valid start of one cut short by `n`, -1
// with errno EILSEQ for an invalid one.
int btk_utf8_char_len(const char* text, size_t n);
