// TEMPORARY STAND-IN of the file layer's services that naming relies on. The home directory is
// built as the whole service builds it; the local-host test knows only names without a host,
// single letters and this computer's own name (no host lookup); the parent knows no parent hook,
// no current directory and no location type's own parent rule.
#include <cstring>

#include "baselib/srcrtl/btkrtl.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "platform/messages/msgout.h"

namespace {

pfa home_record;  // magic 0 until built

// The text the environment gives for the home directory into out (PFA_NAME_SIZE bytes).
bool home_text(char* out) {
  const char* home = btk_getenv("HOME");
  if (home != nullptr) {
    if (std::strlen(home) >= static_cast<size_t>(PFA_NAME_SIZE)) return false;
    std::strcpy(out, home);
    return true;
  }
  const char* first = btk_getenv("HOMESHARE");
  if (first == nullptr) first = btk_getenv("HOMEDRIVE");
  const char* path = btk_getenv("HOMEPATH");
  if (first == nullptr || path == nullptr) return false;
  size_t a = std::strlen(first), b = std::strlen(path);
  if (a + b >= static_cast<size_t>(PFA_NAME_SIZE)) return false;
  std::memcpy(out, first, a);
  std::memcpy(out + a, path, b + 1);
  return true;
}

}  // namespace

int pfa_home_dir(pfa* out) {
  if (!pfa_is_valid(&home_record)) {
    char text[PFA_NAME_SIZE];
    // A home that itself begins with '~' would expand through itself: there is none.
    if (!home_text(text) || text[0] == '~') return PFA_FAILURE;
    pfa fresh;
    pfa_init_fresh(&fresh);
    int r = pfa_set_from_string(&fresh, nullptr, text, -1);
    if (r == PFA_OK) r = pfa_set_obj_type_low(PFA_OBJ_DIRECTORY, &fresh);
    if (r != PFA_OK) {
      pfa_clear(&fresh);
      return PFA_FAILURE;
    }
    home_record = fresh;
  }
  return pfa_copy(&home_record, out);
}

int pfa_is_local_host(pfa* p) {
  if (!pfa_is_valid(p)) return -1;
  if (p->loc_type != NoLocation && p->loc_type != PfaStdFilesystem) return 1;
  char host[PFA_WORD_SIZE];
  if (pfa_get_host_string(host, p) != PFA_OK || host[0] == '\0' || host[1] == '\0') return 1;
  char own[64];
  if (sys_get_computer_name(own, sizeof own) && btk_stricmp(host, own) == 0) return 1;
  return 0;
}

int pfa_make_parent(pfa* source, pfa* parent) {
  if (!pfa_is_valid(source) || !pfa_is_valid(parent)) return PFA_INVALID;
  if (source->obj_type == PFA_OBJ_DIRECTORY) {
    const pfa_range path = source->components[PFA_PATH];
    int n = path.end - path.start;
    if (n == 0 || (n == 1 && source->name[path.start] == '/')) return PFA_NO_PARENT;
  }
  if (source != parent && pfa_copy(source, parent) != PFA_OK) return PFA_INVALID;
  if (parent->obj_type != PFA_OBJ_DIRECTORY) {
    pfa_set_name(parent, "");
    pfa_set_component(PFA_TYPE, parent, "", 0, 1);
    pfa_set_component(PFA_PRIVATE, parent, "", 0, 1);
    parent->obj_type = PFA_OBJ_DIRECTORY;
    parent->version = 0;
    return PFA_OK;
  }
  const pfa_range path = parent->components[PFA_PATH];
  short start, end;
  if (!pfa_split_last_slash(path.end, path.start, &start, &end, parent->name)) return PFA_NOTHING;
  char kept[PFA_NAME_SIZE];
  std::memcpy(kept, parent->name + path.start, start - path.start);
  return pfa_set_component(PFA_PATH, parent, kept, start - path.start, 1);
}
