// The library's formatted output and input front ends.
//
// TEMPORARY STAND-IN: formatting goes through the C library and output to its standard output
// stream, flushed after each call. The library's own printf and scanf engines replace this.
#pragma once

#include <cstdarg>
#include <cstddef>

int btk_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int btk_vprintf(const char* format, va_list args);
int btk_vsprintf(char* buffer, const char* format, va_list args);
int btk_vsnprintf(char* buffer, size_t size, const char* format, va_list args);
int btk_sscanf(const char* text, const char* format, ...);
