// Shared inside the wide-path wrappers: the bounded conversions between the internal encoding
// and UTF-16, and the change note.
#pragma once

#include "compat/base/wintypes.h"

// Room for a name of up to W32_PATH_UNITS units converted back: four bytes per unit and the
// terminator, the most the language layer's conversion writes.
inline constexpr int W32_LOCAL_SIZE = 4 * 260 + 1;

// `text` into `out` of `units` units, terminated. False (the last error set to
// ERROR_INVALID_PARAMETER for a null text, ERROR_FILENAME_EXCED_RANGE when it does not fit,
// ERROR_INVALID_NAME for an invalid character) when it cannot be converted whole.
bool w32_to_wide(const char* text, char16_t* out, int units);

// `wide` (at most W32_PATH_UNITS - 1 units are read) into `out` of W32_LOCAL_SIZE bytes,
// terminated. False (out empty) when the text cannot be written in the internal encoding.
bool w32_to_local(const char16_t* wide, char* out);
// The same into `out` of `size` bytes, cut at a character boundary where it does not fit.
void w32_to_local_cut(const char16_t* wide, char* out, int size);

// Tells the directory cache (or the test seam's receiver) that `path` changed; errno and the
// last error are as they were before.
void w32_note_change(const char* path);
