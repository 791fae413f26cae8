// Names of pfa records: parsing a text into a record, the setters that change one part while
// keeping the object type consistent, composition of any selection of the parts back into text,
// and relative names joined onto a base directory.
//
// Texts are in the internal encoding; a name text holds at most 259 bytes, and composed text is
// written into caller buffers of PFA_NAME_SIZE (260) bytes. Host and device strings are read
// into buffers of PFA_WORD_SIZE (32) bytes. Only the file layer and its tests include this.
#pragma once

#include <cstddef>

#include "pfa/handle/pfa_handle.h"

inline constexpr int PFA_WORD_SIZE = 32;     // host and device string buffers
inline constexpr int PFA_NAME_THRESHOLD = 32;  // a shorter name always suits its file type

// ---- parsing ------------------------------------------------------------------------------------

// Expands every $NAME (the name ends at '/', '\', '.', ']' or the end) from the environment
// into `out` (PFA_NAME_SIZE bytes); unset or empty names stay as written. 1 done, 0 when the
// result would reach 260 bytes.
int pfa_expand_env(const char* text, char* out);
// Expands a leading "~" (alone or before '/' or '\') to the home directory's full name into
// `out` (PFA_NAME_SIZE bytes). 1 done (also for a text without '~'), 0 refused: "~user", no
// home directory, or a result that would reach 260 bytes.
int pfa_expand_home(const char* text, char* out);

// Parses `text` into p: the location through the location types (location_type -1 every
// registered one, 0 none, else that one alone), then name, type, version and private part, and
// the object type. The record keeps its location type, encoding and stream fields. 8 for an
// open record (nothing changed), 9 for a text of 260 bytes or more, else the claim's failure or
// 0. `copy` is accepted for its callers; the text is always parsed in a private copy.
int pfa_parse_name(pfa* p, int location_type, const char* text, int copy, int case_check, int hint);
// pfa_parse_name on a copy; 9 for a null text.
int pfa_parse_name_ex(pfa* p, int location_type, const char* text, int case_check, int hint);
// Decides the object type of a freshly parsed record whose object type is unknown (11 otherwise):
// from the extension, then `kept` when it is not unknown, then a directory when the name is on
// this machine and the hint is 1, or another non-zero hint and the location type says folder.
int pfa_finish_parse(pfa* p, int hint, int kept);
// The whole parse of a user's text: $NAME and ~ expansion, the parse, resolution of a relative
// name against `base` (a directory, or the directory of a file) and the object type. Hint 0 no
// folder test, 1 a directory, other values ask the location type. 11 invalid pfa, 8 for an open
// one, 9 for the current-directory record, a null or too long text (a name that would not
// compose within 259 bytes included), or a refused expansion, 4 for a join with the base that
// does not fit; the record changes only when the whole parse succeeds (it may be the base).
int pfa_set_from_string(pfa* p, pfa* base, const char* text, int hint);

// ---- setters and conversions (each answers 11 for an invalid pfa) --------------------------------
// A setter changes the record only when the whole change succeeds and the name it leaves
// composes within 259 bytes; otherwise it answers 9 (4 for a location) and changes nothing.

int pfa_set_name(pfa* p, const char* name);
int pfa_set_type(pfa* p, const char* extension);
// Sets the path from `text`: both separators become '/', "./" steps are dropped with the
// separators after them, and a closing '/' is added. 11 when the location type has no path, 9 for a null or too long text.
int pfa_set_path_string(const char* text, pfa* p);
// The same for the `length` bytes at `text`, which hold no NUL, in place: for a record being
// built (a claim), whose whole name is checked when it is done.
int pfa_set_path_bytes(const char* text, size_t length, pfa* p);
// Changes the object type, moving a directory's own name between its path and its name. A
// change that fails leaves the record as it was: 9 for a type without an extension, for a
// directory whose own name (32 bytes or more) would leave a typed file without a name, or for a
// text that does not fit; 4 when a file's name joined onto its path does not fit.
int pfa_set_obj_type_low(int type, pfa* p);
// The object type from the type component, for a name of `name_length` bytes; `any_name` set
// when the name is no identifier. A directory whose own name cannot become a typed file's name
// becomes a plain file of that name. Always 0 for a valid pfa.
int pfa_obj_type_from_ext(pfa* p, int name_length, int any_name);
// A directory kept with its own name as the last element of its path takes that element back as
// its name. Changes nothing for other records, or for an element of 32 bytes or more unless the
// new type is a plain or undetermined file. 0, or 11 for an invalid pfa.
int pfa_dir_name_to_path(pfa* p, int new_type);
// Makes `text`, claimed whole with that location type, the record's location: 0; the claim's
// failure, or 4 when the location does not fit beside the name; a refusal changes nothing.
int pfa_reset_location(pfa* p, const char* text, int location_type);

// ---- composition (out: PFA_NAME_SIZE bytes unless said) ------------------------------------------

// Writes the parts of p that `flags` selects (location all or nothing), lower-casing name and
// type when `lower`. 11 invalid pfa or null out, 9 for a split location, 1 when the text or the
// location does not fit (out is then empty), else 0.
int pfa_get_full_name_low(int lower, pfa* p, char* out, int flags);
// As pfa_get_full_name_low, and for the standard file system any selection of host, device and
// path; without the path and with an empty name, the leaf name.
int pfa_get_file_name_mixed_case(pfa* p, int flags, char* out, int lower);
// The case rule of the object type: 1 when names of its file type are written in lower case.
int pfa_lower_case_rule(const pfa* p);
int pfa_get_file_name(pfa* p, int flags, char* out);
int pfa_get_full_name(pfa* p, char* out);
// The key of the directory cache: device and path for the standard file system, the whole
// location otherwise.
int pfa_cache_dir_name(pfa* p, char* out);
// Lower-cases text[0, length) in place: 'A'-'Z', and with Unicode off in a Latin-1 language the
// bytes 0xC0-0xDE other than 0xD7.
void pfa_lower_range(char* text, int length);

// The last element of the name: a file's name component, a directory's last path element (or of
// its device or host when the path is empty or "/"). 0, or 11 for an invalid pfa.
int pfa_leaf_range(const pfa* p, short* start, short* end);
int pfa_get_leaf_name(const pfa* p, char* out);
// The host or device component into out (PFA_WORD_SIZE bytes): 0, 1 when it does not fit, ""
// when the location type has none, 11 for an invalid pfa.
int pfa_get_host_string(char* out, pfa* p);
int pfa_get_device_string(char* out, pfa* p);
// The directory part of the path in backslash form, ".." steps removed. 0, or 11.
int pfa_get_path_string(pfa* p, char* out);
// The same, with the length of the text written in *length (0 when nothing was).
int pfa_get_path_text(pfa* p, char* out, int* length);
// Removes every "elem/.." step of a '/' text in place, a run of separators being no element;
// 1 when something was removed.
int pfa_collapse_dotdot(char* text);

// ---- relative names -----------------------------------------------------------------------------

int pfa_is_absolute(pfa* p);
// The joins build their result on a copy: out changes only when the whole join succeeds, and
// the records they read (the base, the relative record) are read whole before out changes,
// whichever of them out is. A result that does not fit, as stored or composed, answers 4.
//
// Joins `text` onto the directory's location into out's location, out keeping its name. 11
// invalid pfas, 9 when `directory` is not one, 14 when a ".." would climb above the root, 4 when
// the result (its ".." steps removed) does not fit or the directory's neutral location does not.
int pfa_join_relative(const char* text, pfa* directory, pfa* out);
// Joins p's own location onto the base's: 4 for a base without a location, 14 for an absolute p.
int pfa_join_name(pfa* p, pfa* base);
// Out becomes the relative record, joined onto the base directory unless it is absolute.
int pfa_resolve_relative(pfa* relative, pfa* base, pfa* out);
// Out becomes the directory with `text` joined onto it (11 when out is open).
int pfa_copy_join(const char* text, pfa* directory, pfa* out);
