// Reference-counted narrow strings of the library.
//
// TEMPORARY STAND-IN: a plain owning string with the interface the start-up code uses. The
// reference-counted string buffer with its shared empty string replaces it.
#pragma once

#include <cstdarg>
#include <string>

class btkMBString {
 public:
  btkMBString() = default;
  void Assign(const char* text) { text_ = text ? text : ""; }
  // Formats with the library's printf dialect (btkprintf.h).
  void InitFormat(const char* format, ...);
  void VFormat(const char* format, va_list args);
  const char* c_str() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }

 private:
  std::string text_;
};
