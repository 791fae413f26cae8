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
  void InitFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void VFormat(const char* format, va_list args);
  const char* c_str() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }

 private:
  std::string text_;
};
