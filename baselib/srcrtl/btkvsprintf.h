// The format ring: printf-style messages for the message front ends, formatted one conversion at
// a time through the runtime's sprintf after a fixed translation into the Windows runtime's
// dialect ("%lld" is given as "%I64d"), with the library's own conversions "pd" and "pf" (a file
// name shown through the caller's display hook) and "ws" and "S" (a wide string converted by the
// caller's hook). Any other conversion is a fatal error.
//
// Each thread keeps nine result buffers in a ring: a returned text stays valid until the same
// thread has made nine further calls, and the caller frees nothing.
#pragma once

#include <cstdarg>

// The caller's hooks, in this order.
struct btkFormatOps {
  // Converts a wide string into the internal encoding; `size` is the destination's size in bytes.
  int (*ToMultibyte)(char* destination, const char16_t* wide, int size);
  // May be null: sees (and may rewrite in place) a converted wide string before it is formatted.
  void (*PostProcess)(const char* specification, char* text);
  // May be null: rewrites a file name in place (flag 1 for "pd", 0 for "pf"). The buffer holds
  // BTK_FORMAT_NAME_BUFFER bytes.
  void (*Display)(char* name, int flag);
  // The length in bytes (1 to 4) of the character that starts at `text`, looking at no more
  // than `n` bytes; may be null (every byte is a character). Asked only for bytes of 0x80 and
  // above: a byte below is a character of its own in every internal encoding.
  int (*CharLength)(const char* text, int n);
};

// A file name of the file layer's 259 characters in UTF-8, and its terminator.
constexpr int BTK_FORMAT_NAME_BUFFER = 259 * 4 + 1;
// A specification after translation, with its stars replaced by numbers, fits this many
// characters; a longer one is invalid.
constexpr int BTK_FORMAT_SPEC_MAX = 19;
// The largest result, terminator included.
constexpr int BTK_FORMAT_RESULT_MAX = 2047984;

// Argument kinds of the translation table.
enum btkFormatKind {
  BTK_FORMAT_INVALID = -1,
  BTK_FORMAT_INT32 = 1,
  BTK_FORMAT_DOUBLE = 2,
  BTK_FORMAT_STRING = 3,
  BTK_FORMAT_WIDE = 4,
  BTK_FORMAT_NAME_DISPLAY = 6,  // "pd"
  BTK_FORMAT_NAME = 7,          // "pf"
  BTK_FORMAT_INT64 = 8,
  BTK_FORMAT_POINTER = 9,
};

// One row of the translation table.
struct btkFormatSpec {
  const char* conversion;   // matched without regard to case
  const char* replacement;  // null: the matched characters as written
  int kind;
};
constexpr int BTK_FORMAT_SPEC_ROWS = 38;
extern const btkFormatSpec btk_format_specs[BTK_FORMAT_SPEC_ROWS];

// Formats `format`. With `length` 0 or more the result is cut to at most that many bytes. With a
// destination the result is copied into it (terminator included) and the destination returned;
// otherwise the ring entry's buffer is returned. A conversion outside the table, or a
// specification too long, is reported through btk_abort ("Invalid printf specifier!"); when the
// report is dismissed the result is null. A buffer that cannot grow far enough (the result is
// limited to BTK_FORMAT_RESULT_MAX bytes) ends the text where it stood.
char* btk_format_ring(char* destination, int length, const char* format, const btkFormatOps* hooks, va_list args);

// Cuts the specification whose '%' is at *position into `specification` (BTK_FORMAT_SPEC_MAX + 1
// bytes), translated, and moves *position past it; stores its kind and returns the number of
// '*' in it. An invalid one is reported as above and gets the kind BTK_FORMAT_INVALID.
int btk_format_next_spec(const char** position, int* kind, char* specification);

// Makes an extensible byte array whose capacity is *capacity hold at least n + 1 bytes; 0 when
// it cannot (n beyond the largest extensible byte array, or no memory).
int btk_format_ring_reserve(char** buffer, int* capacity, int n);

// The thread-exit routine: frees the ring that `holder` (the thread's ring holder) refers to,
// its buffers and the holder.
void btk_format_ring_free(void* holder);
