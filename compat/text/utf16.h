// UTF-8 <-> UTF-16 conversion for compat's own use: the wide (W) entry points take UTF-16
// and the Linux side speaks UTF-8. Strict in both directions: UTF-8 must be shortest-form,
// without encoded surrogates and at most U+10FFFF (lead bytes C2..F4 only); UTF-16 must have
// no unpaired surrogate. Invalid input is refused as a whole, never replaced with U+FFFD.
// Stateless; the only allocation is the one exact-size growth of a string result.
#pragma once

#include <cstddef>
#include <string>

// Units before the terminating 0 of a UTF-16 string.
size_t compat_utf16_length(const char16_t* s);

// Converts in[0..in_len) (which may hold 0 units; no terminator is looked for) into out.
// False on invalid input; out is then empty.
bool compat_utf8_to_utf16(const char* in, size_t in_len, std::u16string& out);
bool compat_utf16_to_utf8(const char16_t* in, size_t in_len, std::string& out);

// Fixed-buffer forms, shaped for the A/W calls: convert in[0..in_len) into out and always
// terminate it. The result counts the units written including the terminator; 0 when the
// input is invalid or the result does not fit in out_size units (out is then left with an
// empty string when out_size > 0). With out == nullptr and out_size == 0 nothing is written
// and the result is the size needed, terminator included (still 0 for invalid input), so a
// caller can tell ERROR_INSUFFICIENT_BUFFER from invalid text.
int compat_utf8_to_utf16_buf(const char* in, size_t in_len, char16_t* out, int out_size);
int compat_utf16_to_utf8_buf(const char16_t* in, size_t in_len, char* out, int out_size);
