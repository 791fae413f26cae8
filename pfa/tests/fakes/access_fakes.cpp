// Test-only stand-ins for what the access methods take from modules not yet in this tree: the
// drive rows' remote and Samba tests, answered from the drive itself as the rows will read it
// (its type and file-system name), and the current directory, built from the path model's
// current directory on first need and again after pfa_init_cur_dir.
#include <cstring>
#include <string>

#include "compat/paths/path_model.h"
#include "compat/win32/volumes.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/names/pfa_names.h"

namespace {

pfa* current_record = nullptr;
bool current_built = false;

std::string root_of(char letter) { return std::string(1, letter) + ":\\"; }

}  // namespace

int nt_drive_is_remote(char letter) { return GetDriveTypeA(root_of(letter).c_str()) == DRIVE_REMOTE; }

int nt_drive_is_samba(char letter) {
  char file_system[32];
  if (!GetVolumeInformationA(root_of(letter).c_str(), nullptr, 0, nullptr, nullptr, nullptr, file_system,
                             sizeof file_system))
    return 0;
  return std::strcmp(file_system, "NTFS") != 0 && std::strcmp(file_system, "Samba") == 0;
}

void pfa_init_cur_dir(pfa*) { current_built = false; }

pfa* pfa_cur_dir() {
  if (current_record == nullptr && pfa_alloc_zem_file(&current_record) != PFA_OK) return nullptr;
  if (!current_built) {
    std::string text = compat_path_get_current();
    if (!text.empty() && text.back() != '\\') text += '\\';
    pfa_recycle_zem_file(&current_record);
    pfa_set_from_string(current_record, nullptr, text.c_str(), 0);
    current_built = true;
  }
  return current_record;
}
