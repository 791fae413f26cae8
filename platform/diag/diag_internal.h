// What the diagnostics' units share: messages formatted through the format ring and copied out
// of it, and the bounded copy that never splits a character. Not for use outside platform/diag.
#pragma once

#include <cstdarg>
#include <cstddef>

// Appends to the text in `buffer` (`size` bytes, holding a terminated text) as many whole
// characters of `text` as fit before the terminator, and terminates it.
void diag_append_cut(char* buffer, size_t size, const char* text);

// Formats with lang_vsprintf and copies the result into `buffer` of `size` bytes, cut at a
// character boundary. A format that fails leaves the buffer empty.
void diag_vformat_cut(char* buffer, size_t size, const char* format, va_list args);

// A message formatted through the format ring and copied out of it before anything else
// formats: into a 260-byte local buffer when it fits, else into a block of the memory manager
// (when that cannot be had, the local copy is cut at a character boundary).
class diag_message {
 public:
  diag_message(const char* format, va_list args);
  ~diag_message();
  diag_message(const diag_message&) = delete;
  diag_message& operator=(const diag_message&) = delete;
  const char* text() const { return heap_ != nullptr ? heap_ : local_; }

 private:
  char local_[260];
  char* heap_ = nullptr;
};

// dbg_err_crash over an argument list.
int dbg_err_crash_v(const char* who, const char* format, va_list args);

