// Test-only stand-in for what the access methods take from the services, not yet in this tree:
// the current directory, built from the path model's current directory on first need and again
// after pfa_init_cur_dir.
#include <string>

#include "compat/paths/path_model.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/names/pfa_names.h"

namespace {

pfa* current_record = nullptr;
bool current_built = false;

}  // namespace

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
