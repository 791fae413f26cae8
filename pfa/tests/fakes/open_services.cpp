// Test-only fakes of the pfa services that opening, closing and the version scans call, each
// following the services' own rules as far as these tests reach them.
#include <cstring>

#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/streams/open_pending.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/tests/fakes/open_fakes.h"

namespace open_fakes {
std::vector<std::string> prepare_calls;
int make_absolute_calls = 0;
pfa* current_directory = nullptr;
bool alt_stream_takes_over = false;
std::vector<std::string> noted_changes;
int cache_debug = 0;
int drive_types[26];

void reset() {
  prepare_calls.clear();
  make_absolute_calls = 0;
  current_directory = nullptr;
  alt_stream_takes_over = false;
  noted_changes.clear();
  cache_debug = 0;
  for (int& type : drive_types) type = 0;
  drive_types['C' - 'A'] = 3;
}

}  // namespace open_fakes

int pfa_is_instance(pfa* p) { return static_cast<int>(p->flags & PFA_F_INSTANCE); }

int pfa_loc_versioning(pfa* p) {
  if (!pfa_is_valid(p)) return 0;
  const int answer = pfaloc_call_F(p, PfaLocGetVersioning);
  return answer == -1 ? 1 : (answer & 2) != 0;
}

int pfa_make_absolute(pfa* p) {
  ++open_fakes::make_absolute_calls;
  return pfa_is_valid(p) ? 0 : PFA_INVALID;
}

int pfa_get_location_string(pfa* p, char* out, int* location_type) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (location_type != nullptr) *location_type = p->loc_type;
  if (out == nullptr) return 0;
  out[0] = '\0';
  short length = 0;
  return pfaloc_call_FPPS(p, PfaGetLocationString, out, &length);
}

int pfa_close_alt_stream(pfa* p) {
  if ((p->flags & PFA_F_BORROWED) == 0 || !open_fakes::alt_stream_takes_over) return 0;
  pfa** donor = reinterpret_cast<pfa**>(p->stream);
  pfa_close_next(*donor);
  pfa_free_zem_file(donor);
  p->flags &= ~PFA_F_BORROWED;
  return 1;
}

int pfa_get_content_hints(pfa* p, pfa_content_hints** model, int* dependency_count, int* flags) {
  if (!pfa_is_valid(p) || dependency_count == nullptr || flags == nullptr) return PFA_BAD_ARGUMENT;
  extdata_value* slot = pfa_get_attached(p, pfa_content_hints_kind(), 0);
  auto* hints = slot != nullptr ? reinterpret_cast<pfa_content_hints*>(*slot) : nullptr;
  if (model != nullptr) *model = hints != nullptr && hints->model_name[0] != 0 ? hints : nullptr;
  *dependency_count = hints != nullptr ? hints->dependency_count : 0;
  *flags = hints != nullptr ? hints->flags : 0;
  return hints != nullptr ? 0 : PFA_NOTHING;
}

pfa* pfa_dir_of(pfa* p) {
  pfa* directory = nullptr;
  if (pfa_alloc_zem_file(&directory) != 0) return nullptr;
  if (pfa_copy(p, directory) != 0) {
    pfa_free_zem_file(&directory);
    return nullptr;
  }
  if (directory->obj_type == PFA_OBJ_DIRECTORY) return directory;
  int r = pfa_set_name(directory, "");
  if (r == 0) r = pfa_set_component(PFA_TYPE, directory, "", 0, 1);
  directory->version = 0;
  if (r == 0) r = pfa_set_obj_type_low(PFA_OBJ_DIRECTORY, directory);
  if (r != 0) pfa_free_zem_file(&directory);
  return directory;
}

pfa* pfa_cur_dir() { return open_fakes::current_directory; }

nt_drive_row* nt_drive_info(char letter) {
  static nt_drive_row rows[26];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z' || open_fakes::drive_types[letter - 'A'] == 0) return nullptr;
  nt_drive_row& row = rows[letter - 'A'];
  row.info.letter = letter;
  row.info.drive_type = open_fakes::drive_types[letter - 'A'];
  return &row;
}
