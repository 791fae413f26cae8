// The dispatch table's public entries that need none of the runtime's records, and the printf
// engine's sinks that the table keeps (cells 35 to 42). Each entry continues through its cell
// of `btk_rtl_table` (btkrtlmbs.h), which it fills first when nothing has. Light enough for any
// unit: it pulls in no file-system records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "baselib/intinc/btkprintf_records.h"
#include "baselib/srcrtl/btkstreams.h"

char* btk_getenv(const char* name);                                    // 1
int btk_putenv(const char* text);                                      // 2
char* btk_getdcwd(int drive, char* buffer, int size);                  // 9
int btk_open(const char* name, int flags, ...);                        // 11: mode only with _O_CREAT
int btk_sopen(const char* name, int flags, int share, ...);            // 12: mode only with _O_CREAT
intptr_t btk_execv(const char* path, const char* const* argv);         // 26
crt::FILE* btk_fopen(const char* name, const char* mode);              // 49
int btk_strcoll(const char* a, const char* b);                         // 79
int btk_stricmp(const char* a, const char* b);                         // 102
int btk_strnicmp(const char* a, const char* b, size_t n);              // 103
int btk_mbtowc(char16_t* out, const char* text, size_t n);             // 110
int btk_wctomb(char* out, char16_t unit);                              // 111
int btk_mbstowcs_locale(char16_t* out, const char* text, size_t n);    // 116
int btk_wcstombs_locale(char* out, const char16_t* text, size_t n);    // 117
int btk_rtl_mbstowcs(char16_t* out, const char* text, size_t n);       // 120
int btk_rtl_wcstombs(char* out, const char16_t* text, size_t n);       // 121

// The printf engine's sinks, kept in cells 35 to 42 (defined with the engine).
int btk_file_stream_write(btkPrintfStream* stream, const char* data, unsigned length);
int btk_file_stream_flush(btkPrintfStream* stream);
int btk_file_stream_unget(int character, btkPrintfStream* stream);
int btk_file_stream_fill(btkPrintfStream* stream);
int btk_string_stream_write(btkPrintfStream* stream, const char* data, unsigned length);
int btk_string_stream_flush(btkPrintfStream* stream);        // 0
int btk_string_stream_unget(int character, btkPrintfStream* stream);  // -1
int btk_string_stream_fill(btkPrintfStream* stream);         // -1

