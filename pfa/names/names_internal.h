// What the units of the names share.
#pragma once

#include <cstring>

#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"

// filetype_code_by_ext, remembering the last extension asked on this thread: a parse asks for
// the same extension twice (the split, then the object-type decision), and the table is constant.
int names_code_by_ext(const char* extension);

// Removes the "elem/.." steps of `text` (length bytes, NUL-terminated) after its first `prefix`
// bytes, the location, which no step removes; answers the length left. A run of separators is
// no element: the ".." of "a//.." removes a, and the separators after a removed ".." go with
// it ("a/..//x" is "x", never the rooted "/x"). A ".." after a ".." stays, and so does one at
// the root -- right after the prefix, or after nothing but separators -- which sets *at_root.
// *removed (when not null) tells whether a step was removed.
int names_remove_dotdot(char* text, int length, int prefix, bool* at_root, bool* removed);

// pfa_reset_location in place, for a record that a change builds: the location is claimed aside
// and replaced whole (4 when it does not fit beside the name), but whether the result composes
// is left to the change.
int names_reset_location(pfa* p, const char* text, int location_type);

// Whether p's full name fits its PFA_NAME_SIZE buffer: the stored text holds no separators, so
// a name that fits as stored may still compose one byte too long ("C:", the type's dot).
bool names_composes(pfa* p);

// Gives p the name that `made`, a changed copy of it, holds: the components that differ, the
// location type, the object type and the version; p's other fields stay.
void names_adopt_name(pfa* p, const pfa* made);

// The fresh-record values in *p, the name text emptied rather than cleared: a record that a
// parse fills is started this way.
inline void names_start_fresh(pfa* p) {
  p->magic = PFA_MAGIC;
  p->name[0] = '\0';
  for (pfa_range& r : p->components) r = {0, 0};
  p->obj_type = PFA_OBJ_UNKNOWN;
  p->version = 0;
  p->flags = 0;
  p->encoding = PFA_ENC_UNKNOWN;
  p->loc_type = PfaStdFilesystem;
  p->stream = nullptr;
  p->attached = nullptr;
}

// Copies the record *from into *to field by field, the name only as far as its text goes.
inline void names_move_record(pfa* to, const pfa* from) {
  to->magic = from->magic;
  std::memcpy(to->name, from->name, static_cast<size_t>(from->components[PFA_PRIVATE].end) + 1);
  std::memcpy(to->components, from->components, sizeof to->components);
  to->obj_type = from->obj_type;
  to->version = from->version;
  to->flags = from->flags;
  to->encoding = from->encoding;
  to->loc_type = from->loc_type;
  to->stream = from->stream;
  to->attached = from->attached;
}

// The one way a name changes: `change` works on a copy, and `out` takes the result only when the
// whole change succeeded and the result composes, so a refusal leaves every record as it was. The
// copy starts from `from`: out itself (out then takes the changed name and keeps its other
// fields), another record (out becomes a whole copy of the result), or null (a fresh record with
// out's location type and encoding, which out then becomes, keeping its stream). `too_long`,
// read once the change is done, is the answer for a result that does not compose.
template <class Change>
int names_change_on_copy(pfa* out, pfa* from, const int& too_long, Change change) {
  pfa made;
  int r = PFA_OK;
  if (from != nullptr) {
    pfa_init_fresh(&made);
    r = pfa_copy(from, &made);
  } else {
    names_start_fresh(&made);
    made.loc_type = out->loc_type;
    made.encoding = out->encoding;
  }
  if (r == PFA_OK) r = change(&made);
  if (r == PFA_OK && !names_composes(&made)) r = too_long;
  if (r == PFA_OK) {
    if (from == out) {
      names_adopt_name(out, &made);
    } else if (made.attached == nullptr && (out->flags & PFA_F_OPEN) == 0) {
      // Nothing attached to hand over: out is released and takes the copy as it stands.
      pfa_stream* stream = from == nullptr ? out->stream : nullptr;
      pfa_clear(out);
      made.stream = stream;
      names_move_record(out, &made);
      return PFA_OK;
    } else {
      r = pfa_copy(&made, out);
    }
  }
  pfa_clear(&made);
  return r;
}
