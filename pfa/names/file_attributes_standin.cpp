// TEMPORARY STAND-IN (see file_attributes_standin.h): the base library's mode-independent
// conversion to UTF-16, then compat's GetFileAttributesW. The system's critical-error dialogs
// have no counterpart on this platform, so there is no error mode to suppress around the call.
#include "pfa/names/file_attributes_standin.h"

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/mbconv.h"
#include "compat/win32/filenames.h"

unsigned pfa_get_file_attributes_standin(const char* path) {
  char16_t* wide = nullptr;
  int produced = 0;
  if (btk_conv_mbs_to_new_wcs_n(&wide, &produced, path, -1) != 0 || wide == nullptr) {
    memmgr_freemem(wide);
    return PFA_INVALID_FILE_ATTRIBUTES;
  }
  const DWORD attributes = GetFileAttributesW(wide);
  memmgr_freemem(wide);
  return attributes;
}
