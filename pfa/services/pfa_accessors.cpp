// The small accessors of a pfa: object type, location type and strings, the hidden and instance
// flags, the versioning of its location, and the reading of an open mode text.
#include <cstring>

#include "pfa/loc/pfaloc.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_internal.h"
#include "platform/diag/diag.h"

namespace {

constexpr int DEBUG_ID_PFA = 9998;

// A location string through `method` into out (PFA_NAME_SIZE bytes, written from its start).
int location_text(pfa* p, int method, char* out) {
  out[0] = '\0';
  short length = 0;
  return pfaloc_call_FPPS(p, method, out, &length);
}

}  // namespace

int pfa_get_obj_type(pfa* p) {
  if (dbg_debug_id_on(DEBUG_ID_PFA)) dbg_info_message("pfa_get_obj_type", "Getting the object type");
  return pfa_is_valid(p) ? p->obj_type : -1;
}

int pfa_is_std_filesystem(pfa* p) { return pfa_is_valid(p) && p->loc_type == PfaStdFilesystem ? 1 : 0; }

int pfa_get_location_string(pfa* p, char* out, int* location_type) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (location_type != nullptr) *location_type = p->loc_type;
  return out != nullptr ? location_text(p, PfaGetLocationString, out) : PFA_OK;
}

int pfa_get_neutral_location(char* out, pfa* p) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  return out != nullptr ? location_text(p, PfaGetNeutralLocation, out) : PFA_OK;
}

int pfa_set_hidden_flag(pfa* p, int on) {
  if (!pfa_is_valid(p)) return 0;
  int old = (p->flags & PFA_F_HIDDEN) != 0 ? 1 : 0;
  if (on) p->flags |= PFA_F_HIDDEN;
  else p->flags &= ~PFA_F_HIDDEN;
  return old;
}

int pfa_is_instance(pfa* p) { return pfa_is_valid(p) && (p->flags & PFA_F_INSTANCE) != 0 ? 1 : 0; }

int pfa_loc_versioning(pfa* p) {
  if (!pfa_is_valid(p)) return 0;
  int answer = pfaloc_call_F(p, PfaLocGetVersioning);
  if (answer == PFA_NO_METHOD) return 1;
  return (answer & 0x2) != 0 ? 1 : 0;
}

int pfa_mode_is_write(const char* mode) {
  return mode != nullptr && (std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr) ? 1 : 0;
}
