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

// The child-process front end that starts the exit reporter (platform/process).
//
// TEMPORARY STAND-IN declaration and definition (diag_process_standin.cpp) until the
// child-process unit is in this tree: the stand-in starts nothing and answers 0 (failure). The
// real one formats the command and starts it as a detached process in the TMP directory.
int zem_start_background_process(const char* format, ...);
