// Relative names: the absolute test, and joining a relative text or record onto a directory.
#include <cstring>

#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/names_internal.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/pfafs.h"

namespace {

bool component_empty(const pfa* p, int i) { return i < 0 || p->components[i].start == p->components[i].end; }

// The neutral location string of p into out (PFA_NAME_SIZE bytes): 0, "" when its type writes
// none, or 4 when it does not fit. A location that does not fit is no missing location: taken
// for one, it would drop the directory from the joined name.
int neutral_location(pfa* p, char* out) {
  short length = 0;
  out[0] = '\0';
  const int r = pfaloc_call_FPPS(p, PfaGetNeutralLocation, out, &length);
  if (r == 0) return PFA_OK;
  out[0] = '\0';
  return r == PFA_NO_METHOD ? PFA_OK : PFA_TOO_LONG;
}

// How many leading bytes of the directory's neutral location are its location prefix (host,
// drive, share): the neutral location of the same record without its path, less a closing '|'.
int neutral_prefix_length(pfa* directory) {
  int path = -1, host = -1, device = -1;
  pfa_get_location_indexes(directory, &path, &host, &device);
  if (path < 0) return 0;
  pfa bare;
  pfa_init_fresh(&bare);
  int length = 0;
  if (pfa_copy(directory, &bare) == PFA_OK && pfa_set_component(path, &bare, "", 0, 1) == PFA_OK) {
    char text[PFA_NAME_SIZE];
    neutral_location(&bare, text);
    length = static_cast<int>(std::strlen(text));
    if (length > 0 && text[length - 1] == '|') --length;
  }
  pfa_clear(&bare);
  return length;
}

}  // namespace

int pfa_is_absolute(pfa* p) {
  if (!pfa_is_valid(p) || p->loc_type == NoLocation) return 0;
  // Each index is asked for only when the answer still depends on it.
  int host = -1, device = -1, path = -1;
  pfa_get_location_indexes(p, nullptr, &host, nullptr);
  if (!component_empty(p, host)) return 1;
  pfa_get_location_indexes(p, nullptr, nullptr, &device);
  if (!component_empty(p, device) && !pfafs_is_drive_relative(p)) return 1;
  pfa_get_location_indexes(p, &path, nullptr, nullptr);
  if (path < 0) return 1;
  return !component_empty(p, path) && p->name[p->components[path].start] == '/';
}

namespace {

// A length failure of a join is a name too long (4), whatever the setter it came through says.
int as_join_result(int r) { return r == PFA_BAD_ARGUMENT ? PFA_TOO_LONG : r; }

// The join of `text` onto the directory, written into out's copy `made`.
int join_onto(const char* text, pfa* directory, pfa* made) {
  if (text == nullptr || text[0] == '\0') return pfa_replace_location(made, directory);
  if (directory->loc_type == PfaStdFilesystem && component_empty(directory, PFA_PATH)) {
    // The result is a place of the directory's type: a record of another type would read the
    // host and the drive by its own rules.
    made->loc_type = directory->loc_type;
    int r = pfa_copy_component(made, PFA_HOST, directory);
    if (r == PFA_OK) r = pfa_copy_component(made, PFA_DEVICE, directory);
    if (r == PFA_OK) r = pfa_set_path_string(text, made);
    return as_join_result(r);
  }
  // Room for the location and the text whole: the ".." steps come out before the length counts.
  char joined[2 * PFA_NAME_SIZE];
  if (neutral_location(directory, joined) != PFA_OK) return PFA_TOO_LONG;
  int length = static_cast<int>(std::strlen(joined));
  if (length == 0) return names_reset_location(made, text, directory->loc_type);
  int prefix = neutral_prefix_length(directory);
  if (joined[length - 1] == '|') joined[--length] = '\0';
  size_t text_length = std::strlen(text);
  if (text_length >= static_cast<size_t>(PFA_NAME_SIZE)) return PFA_TOO_LONG;
  if (joined[length - 1] != '/') joined[length++] = '/';
  std::memcpy(joined + length, text, text_length + 1);
  length += static_cast<int>(text_length);
  if (std::strncmp(text, "../", 3) == 0) {
    bool at_root = false;
    length = names_remove_dotdot(joined, length, prefix, &at_root, nullptr);
    if (at_root) return PFA_NO_PARENT;
  }
  if (length < PFA_NAME_SIZE) return names_reset_location(made, joined, directory->loc_type);
  // The neutral form spells a drive or a host longer than the full name writes it ("/////h///C"
  // for "\\h\C$"): a joined text too long to claim may still name a place that composes.
  // Its location prefix is the directory's own, claimed alone; the rest is the path.
  if (prefix == 0 || length - prefix >= PFA_NAME_SIZE) return PFA_TOO_LONG;
  const char path_start = joined[prefix];
  joined[prefix] = '\0';
  int r = names_reset_location(made, joined, directory->loc_type);
  if (r == PFA_OK) {
    joined[prefix] = path_start;
    r = pfa_set_path_bytes(joined + prefix, static_cast<size_t>(length - prefix), made);
  }
  return as_join_result(r);
}

}  // namespace

int pfa_join_relative(const char* text, pfa* directory, pfa* out) {
  if (!pfa_is_valid(directory) || !pfa_is_valid(out)) return PFA_INVALID;
  if (directory->obj_type != PFA_OBJ_DIRECTORY) return PFA_BAD_ARGUMENT;
  if ((text == nullptr || text[0] == '\0') && (out->flags & PFA_F_OPEN) != 0) return PFA_FAILURE;
  return names_change_on_copy(out, out, PFA_TOO_LONG,
                              [text, directory](pfa* made) { return join_onto(text, directory, made); });
}

int pfa_join_name(pfa* p, pfa* base) {
  if (!pfa_is_valid(p) || !pfa_is_valid(base)) return PFA_INVALID;
  int type = 0;
  if (!pfa_has_location(&type, base)) return PFA_TOO_LONG;
  if (p != base && pfa_is_absolute(p)) return PFA_NO_PARENT;
  char text[PFA_NAME_SIZE];
  if (neutral_location(p, text) != PFA_OK) return PFA_TOO_LONG;
  return pfa_join_relative(text, base, p);
}

int pfa_resolve_relative(pfa* relative, pfa* base, pfa* out) {
  if (!pfa_is_valid(relative) || !pfa_is_valid(base) || !pfa_is_valid(out)) return PFA_INVALID;
  if (base->name[0] == '\0') return pfa_copy(relative, out);
  if (base->obj_type != PFA_OBJ_DIRECTORY) return PFA_INVALID;
  if (pfa_is_absolute(relative)) return pfa_copy(relative, out);
  // Out becomes the joined copy of the relative record; the base is read whole before out
  // changes, whichever of the two out is.
  return names_change_on_copy(out, relative, PFA_TOO_LONG, [base](pfa* made) { return pfa_join_name(made, base); });
}

int pfa_copy_join(const char* text, pfa* directory, pfa* out) {
  if (!pfa_is_valid(directory) || !pfa_is_valid(out)) return PFA_INVALID;
  if (directory->obj_type != PFA_OBJ_DIRECTORY) return PFA_BAD_ARGUMENT;
  if (out != directory && (out->flags & PFA_F_OPEN) != 0) return PFA_INVALID;  // no copy into an open record
  return names_change_on_copy(out, directory, PFA_TOO_LONG,
                              [text, directory](pfa* made) { return join_onto(text, directory, made); });
}
