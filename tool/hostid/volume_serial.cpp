// The volume-serial reader: the identifier of last resort, the serial of volume "C:\".
#include "baselib/win32aw/btkwin32.h"
#include "tool/hostid/address_readers.h"

int read_volume_serial(unsigned char* address) {
  char volume_name[256];
  char file_system_name[256];
  DWORD serial = 0;
  DWORD max_component_length = 0;
  DWORD file_system_flags = 0;
  if (!btk_GetVolumeInformation("C:\\", volume_name, sizeof volume_name, &serial, &max_component_length,
                                &file_system_flags, file_system_name, sizeof file_system_name)) {
    (void)GetLastError();  // read, as on Windows, and used for nothing
    return 0;
  }
  for (int i = 0; i < 4; ++i) address[i] = static_cast<unsigned char>(serial >> (8 * i));
  address[4] = 0;
  address[5] = 0;
  return 1;
}
