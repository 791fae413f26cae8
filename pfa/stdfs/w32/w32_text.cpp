// The wrappers' conversions, each bounded by its buffer, and where their change notes go.
#include <cerrno>
#include <cstring>

#include "baselib/base/btkstatus.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/base/seam.h"
#include "compat/base/winerror.h"
#include "compat/text/utf16.h"
#include "pfa/dircache/dircache.h"
#include "pfa/stdfs/w32/w32_internal.h"
#include "pfa/stdfs/w32/w32_paths.h"
#include "pfa/stdfs/w32/w32_seams.h"
#include "platform/langtext/langconv.h"

namespace {

compat_seam<w32_change_note_fn> change_note{&pfa_dir_cache_note_change};

// The units of `wide` before its terminator, at most `limit`.
int wide_length(const char16_t* wide, int limit) {
  int n = 0;
  while (n < limit && wide[n] != 0) ++n;
  return n;
}

}  // namespace

void w32_set_change_note(w32_change_note_fn note) {
  change_note.set(note != nullptr ? note : &pfa_dir_cache_note_change);
}

void w32_note_change(const char* path) {
  // The note comes after the call whose outcome the caller reads next: errno and the last error
  // stay the call's, whatever the directory cache does meanwhile.
  const int saved_errno = errno;
  const DWORD saved_error = GetLastError();
  change_note.get()(path);
  SetLastError(saved_error);
  errno = saved_errno;
}

bool w32_to_wide(const char* text, char16_t* out, int units) {
  out[0] = 0;
  if (text == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (btk_unicode_enabled()) {
    int produced = 0;
    const int status = btk_mbstowcs_n(out, units, &produced, text, -1);
    if (status == 0) return true;
    out[0] = 0;
    SetLastError(status == BTK_E_BUFFER_OVERFLOW ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
    return false;
  }
  // strtows writes up to one unit per byte.
  if (std::strlen(text) >= static_cast<size_t>(units)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return strtows(text, out) != nullptr;
}

bool w32_to_local(const char16_t* wide, char* out) {
  char16_t copy[W32_PATH_UNITS];
  const int n = wide_length(wide, W32_PATH_UNITS - 1);
  std::memcpy(copy, wide, sizeof(char16_t) * static_cast<size_t>(n));
  copy[n] = 0;
  out[0] = 0;
  if (wide_to_local(out, copy) != nullptr) return true;
  out[0] = 0;
  return false;
}

void w32_to_local_cut(const char16_t* wide, char* out, int size) {
  char16_t copy[W32_PATH_UNITS];
  int n = wide_length(wide, W32_PATH_UNITS - 1);
  std::memcpy(copy, wide, sizeof(char16_t) * static_cast<size_t>(n));
  char local[W32_LOCAL_SIZE];
  // Drop whole characters from the end until the text fits: the cut then falls on a character
  // boundary in any encoding the language layer writes.
  for (;;) {
    copy[n] = 0;
    if (w32_to_local(copy, local) && std::strlen(local) < static_cast<size_t>(size)) break;
    if (n == 0) {
      local[0] = 0;
      break;
    }
    n -= (n >= 2 && compat_utf16_is_low_surrogate(copy[n - 1]) && compat_utf16_is_high_surrogate(copy[n - 2])) ? 2 : 1;
  }
  std::memcpy(out, local, std::strlen(local) + 1);
}
