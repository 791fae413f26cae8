// The volume query that the drive information calls (see pfa/bridge/pfa_bridge.h).
//
// TEMPORARY STAND-IN: the real one is one of the file layer's wide-path wrappers, converting
// through the language layer's wide-to-local conversion in both Unicode modes; this one uses
// the base library's mode-independent conversions, which give the internal encoding too.
#include "baselib/unicode/mbconv.h"
#include "compat/win32/volumes.h"
#include "pfa/bridge/pfa_bridge.h"

namespace {

constexpr int ROOT_UNITS = 32;
constexpr DWORD VOLUME_UNITS = 259;
constexpr DWORD FILE_SYSTEM_UNITS = 31;

}  // namespace

int w32_get_volume_information(const char* root, char* volume_name, char* file_system_name) {
  char16_t wide_root[ROOT_UNITS];
  char16_t wide_volume[VOLUME_UNITS + 1] = {};
  char16_t wide_file_system[FILE_SYSTEM_UNITS + 1] = {};
  int produced = 0;
  if (root != nullptr && btk_conv_mbstowcs_n(wide_root, ROOT_UNITS, &produced, root, -1) != 0) return 0;
  const BOOL ok = GetVolumeInformationW(root ? wide_root : nullptr, wide_volume, VOLUME_UNITS, nullptr, nullptr,
                                        nullptr, wide_file_system, FILE_SYSTEM_UNITS);
  if (!ok) return ok;
  // Names longer than their buffers are cut: both are for show, and a cut keeps whole characters.
  btk_conv_wcstombs_n(volume_name, W32_VOLUME_NAME_SIZE, &produced, wide_volume, -1);
  btk_conv_wcstombs_n(file_system_name, W32_FILE_SYSTEM_NAME_SIZE, &produced, wide_file_system, -1);
  return ok;
}
