// Encoding-to-encoding conversion of whole narrow strings, with a caller-chosen treatment of
// characters the target cannot hold and a flag that tells whether anything was lost. The file
// layer turns paths in the internal encoding into the runtime code page with btk_mbs_convert.
//
// Substitution modes: 0 stops at the first unconvertible character (the text before it written
// and terminated, status 368); -1 writes its escape (uconv.h); -2 writes SOH 'o' STX, a raw-byte
// run that survives later conversions; any other value writes that value's low byte. Raw-byte
// runs are copied unchanged in every form.
//
// The length-limited interface of all four functions: the source ends at its terminator or
// after `src_len` bytes (-1: at its terminator). A null or empty source: *produced 0, an empty
// output when there is one, status 0. A non-null output of size 0 or below: 35. With an output
// the result is always terminated and one byte is always kept for the terminator; *produced is
// the bytes written. 68 when the output was too small (cut at a whole character; a raw-byte run
// closed early as mbconv.h says), 368 at an invalid character or where mode 0 stopped. Without
// an output *produced is the length the conversion needs.
#pragma once

#include <cstdint>

#include <unicode/ucnv.h>

#include "baselib/unicode/uconv.h"

// Any narrow encoding to any other, through UTF-16. The caller fills status (0), the context's
// flag pointer and encoding id, the mode and the ids; the conversion functions open and close
// the pair.
struct btkConvPair {
  int32_t status = 0;  // an ICU error code
  uconvFromUContext ctx{};
  int32_t mode = 0;
  int32_t target_id = 0;
  int32_t source_id = 0;
  UConverter* target = nullptr;
  UConverter* source = nullptr;

  bool Open();
  void Close();
  // Add the target bytes of [*src, src_end) to *count / write them into [*out, out_end); the
  // ICU code goes to status; true when it shows no error.
  bool Measure(int* count, const char** src, const char* src_end);
  bool Convert(char** out, char* out_end, const char** src, const char* src_end);
};

// UTF-8 to an encoding, the first half done by the system's own UTF-8 decoder.
struct btkUtf8ConvPair {
  int32_t status = 0;
  uconvFromUContext ctx{};
  int32_t mode = 0;
  int32_t target_id = 0;
  UConverter* target = nullptr;

  bool Open();
  void Close();
  bool Measure(int* count, const char** src, const char* src_end);
  bool Convert(char** out, char* out_end, const char** src, const char* src_end);
};

int btk_encoding_to_encoding(char* out, int out_size, int* produced, const char* src, int src_len, btkConvPair* pair);
int btk_utf8_to_encoding(char* out, int out_size, int* produced, const char* src, int src_len, btkUtf8ConvPair* pair);
// The same interface without conversion.
int btk_narrow_copy(char* out, int out_size, int* produced, const char* src, int src_len);
// Text in the internal encoding to the runtime code page (encoding 0); *lost is set to 0 first
// and to 1 when a character was substituted, escaped or stopped at. A plain copy when the
// internal encoding already is the runtime's.
int btk_mbs_convert(char* out, int out_size, int* produced, const char* src, int src_len, int mode, int* lost);
