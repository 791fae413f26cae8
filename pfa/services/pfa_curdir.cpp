// The current and home directories, and the file layer's notification row.
//
// The current-directory record comes from the pool (pfa_cur_dir_record, which release refuses)
// and is rebuilt only on request; event 1 of "ctpfa" may supply another pfa for any one request.
// The home record (pfa_services.home) is a static record outside the pool whose magic tells
// whether it has been built; it is built under the services mutex and never rebuilt. This unit
// also holds the services' state.
#include <cstring>

#include "baselib/srcrtl/btkrtl.h"
#include "pfa/names/pathutil.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_internal.h"
#include "pfa/streams/pfa_open.h"
#include "platform/notify/notify.h"

pfa_services_state pfa_services;

namespace {

// The text the environment gives for the home directory into out (PFA_NAME_SIZE bytes); false
// when it gives none that fits.
bool home_text(char* out) {
  const char* home = btk_getenv("HOME");
  if (home != nullptr) {
    size_t n = std::strlen(home);
    if (n >= static_cast<size_t>(PFA_NAME_SIZE)) return false;
    std::memcpy(out, home, n + 1);
    return true;
  }
  const char* first = btk_getenv("HOMESHARE");
  if (first == nullptr) first = btk_getenv("HOMEDRIVE");
  if (first == nullptr) return false;
  size_t a = std::strlen(first);
  if (a >= static_cast<size_t>(PFA_NAME_SIZE)) return false;
  const char* path = btk_getenv("HOMEPATH");
  if (path == nullptr) return false;
  size_t b = std::strlen(path);
  if (a + b >= static_cast<size_t>(PFA_NAME_SIZE)) return false;
  std::memcpy(out, first, a);
  std::memcpy(out + a, path, b + 1);
  return true;
}

// The parse of pfa_set_from_string without its home expansion: the home directory must not
// be asked for while it is being built.
int parse_home(pfa* p, const char* text) {
  char expanded[PFA_NAME_SIZE];
  if (!pfa_expand_env(text, expanded)) return PFA_BAD_ARGUMENT;
  int r = pfa_parse_name(p, -1, expanded, 1, 0, -1);
  if (r != PFA_OK) return r;
  if (p->obj_type == PFA_OBJ_DIRECTORY && p->components[PFA_NAME].start == p->components[PFA_NAME].end) return PFA_OK;
  int kept = p->obj_type;
  p->obj_type = PFA_OBJ_UNKNOWN;
  return pfa_finish_parse(p, -1, kept);
}

// The working directory with a closing '\' into out (PFA_NAME_SIZE bytes); "" when it cannot be
// read or does not fit with its separator.
void working_directory(char* out) {
  if (btk_getdcwd(0, out, PFA_NAME_SIZE - 1) == nullptr) {
    out[0] = '\0';
    return;
  }
  if (out[0] != '\0') add_dir_delim(out, PFA_NAME_SIZE, '\\', 0);
}

}  // namespace

pfa* pfa_cur_dir() {
  int row = pfa_ctpfa_register();
  if (pfa_cur_dir_record == nullptr) pfa_init_cur_dir(nullptr);
  pfa* record = pfa_cur_dir_record;
  if (record == nullptr) return nullptr;
  Zem_notify_pos cursor;
  zem_notifications_init_loop(row, PFA_EVENT_CUR_DIR, &cursor);
  Zem_notify_callback handler;
  int key;
  void* data;
  while (zem_notifications_get_next(row, PFA_EVENT_CUR_DIR, &cursor, &handler, &key, &data)) {
    void* supplied = nullptr;
    if (handler != nullptr && handler(key, data, record, &supplied) != 0 && supplied != nullptr)
      return static_cast<pfa*>(supplied);
  }
  return record;
}

void pfa_init_cur_dir(pfa* given) {
  thrLazyMutexGuard hold(&pfa_services.mutex, true);
  if (pfa_cur_dir_record == nullptr) {
    pfa* record = nullptr;
    if (pfa_alloc_zem_file(&record) != PFA_OK) return;
    pfa_cur_dir_record = record;
  }
  pfa* record = pfa_cur_dir_record;
  if (pfa_is_valid(given) && pfa_is_absolute(given)) {
    pfa_copy(given, record);
  } else {
    char text[PFA_NAME_SIZE];
    working_directory(text);
    // A text ending with a separator leaves an empty rest: the record becomes a directory. A
    // working directory that no location type takes leaves the record without a location.
    if (pfa_parse_name(record, -1, text, 1, 0, 0) != PFA_OK) pfa_parse_name(record, -1, "", 1, 0, 0);
  }
  record->version = 0;
}

int pfa_home_dir(pfa* out) {
  if (!pfa_is_valid(&pfa_services.home)) {
    thrLazyMutexGuard hold(&pfa_services.mutex, true);
    if (!pfa_is_valid(&pfa_services.home)) {
      char text[PFA_NAME_SIZE];
      // An empty home names nothing, and one that begins with '~' would name itself.
      if (!home_text(text) || text[0] == '\0' || text[0] == '~') return PFA_FAILURE;
      pfa fresh;
      pfa_init_fresh(&fresh);
      int r = parse_home(&fresh, text);
      if (r == PFA_OK) r = pfa_set_obj_type_low(PFA_OBJ_DIRECTORY, &fresh);
      if (r != PFA_OK) {
        pfa_clear(&fresh);
        return PFA_FAILURE;
      }
      std::memcpy(static_cast<void*>(&pfa_services.home), &fresh, sizeof fresh);
    }
  }
  return pfa_copy(&pfa_services.home, out);
}
