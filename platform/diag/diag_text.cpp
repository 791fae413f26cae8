// Messages of the diagnostics out of the format ring, and the cut at a character boundary
// (diag_internal.h).
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "platform/diag/diag_internal.h"
#include "platform/langtext/langfmt.h"

void diag_append_cut(char* buffer, size_t size, const char* text) {
  if (size == 0) return;
  const size_t used = strnlen(buffer, size - 1);
  // The character-length rule never reaches past the terminator, so whole characters are read.
  const size_t n = lang_fmt_whole_prefix(text, size - 1 - used);
  std::memcpy(buffer + used, text, n);
  buffer[used + n] = '\0';
}

void diag_vformat_cut(char* buffer, size_t size, const char* format, va_list args) {
  if (size == 0) return;
  buffer[0] = '\0';
  if (format == nullptr) return;
  if (const char* text = lang_vsprintf(nullptr, format, args)) diag_append_cut(buffer, size, text);
}

diag_message::diag_message(const char* format, va_list args) {
  local_[0] = '\0';
  const char* text = format != nullptr ? lang_vsprintf(nullptr, format, args) : nullptr;
  if (text == nullptr) return;
  const size_t length = std::strlen(text);
  if (length < sizeof local_) {
    std::memcpy(local_, text, length + 1);
    return;
  }
  heap_ = lang_strdup(text);
  if (heap_ == nullptr) diag_append_cut(local_, sizeof local_, text);
}

diag_message::~diag_message() {
  if (heap_ != nullptr) memmgr_freemem(heap_);
}
