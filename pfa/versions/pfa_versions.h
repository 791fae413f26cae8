// Numbered versions of files: beside name.type a directory may hold name.type.1, name.type.2
// and so on (a pfa's version 0 is the plain name). This unit answers which version an open
// means (the one named, the highest existing, the next new one), lists all versions of a file,
// and reads version suffixes strictly.
//
// Versions are found by listing the file's directory through pfa_open_dir_subset (so the
// listing usually comes from the directory cache) and matching each entry against the file's
// name and type, exactly first and then regardless of case. On Windows NT every version settled
// is passed to the registration of numbered extensions (register_version_extensions). Nothing
// here keeps state.
#pragma once

#include "pfa/handle/pfa_handle.h"

// The number that `text` spells, or 0 for anything but a strict decimal that fits a 16-bit
// signed value: a first digit other than '0' (or '-' and a digit), then only digits. So "0",
// "05", "1a", "" and "40000" give 0, "-05" gives -5 and "-0" gives 0.
int pfa_parse_short(const char* text);

// The highest version a file may have: the next one after it does not fit the record.
inline constexpr int PFA_VERSION_MAX = 32767;

// ---- resolving and listing -----------------------------------------------------------------------

// The version that `mode` means for `p` into *out: 0 the pfa's own version, 1 the highest
// existing one (0 when only the plain file exists), 2 the next new one (1 when nothing exists,
// 2 after the plain file alone). 0; 11 for a null or invalid pfa; 9 for a null out, a mode
// outside 0 to 2, or a next version beyond PFA_VERSION_MAX; 2 when mode 1 finds no version;
// 7 when the directory cannot be listed.
int pfa_resolve_version(pfa* p, int mode, int* out);

// As pfa_resolve_version, for an open: the next new version (mode 2) is also made at once, an
// empty file created only when its name does not exist, so that two processes opening the next
// version of one name never get the same number; when the number is taken meanwhile, the next
// free one is tried. Only where the location type keeps versions; the other modes only resolve.
// The statuses of pfa_resolve_version; a version that cannot be made for another reason than
// its name being taken is answered as resolved, and the open that follows meets the failure.
// *made becomes 1 when the version was made here (it is this process's own), else 0.
int pfa_claim_version(pfa* p, int mode, int* out, int* made);

// Removes the version that the open of `p` made (its stream record says so), once: a next
// version whose open, write or close failed must not stay behind as the highest, empty or
// partial. Nothing for any other stream.
void pfa_drop_claimed_version(pfa* p);

// Every version of `p` into *list, a new extensible int array (element size 4) that the caller
// frees with xar_free: the exact-case matches in listing order, then the matches that differ in
// case; 0 stands for the plain file. The number of versions, or -1 for an invalid pfa, a null
// out, no directory, or a directory that cannot be listed (*list is then untouched).
int pfa_get_versions(pfa* p, int** list);

// ---- the scan and its pieces ---------------------------------------------------------------------

// Receives the versions that one listing entry spells: exact when the entry matches the base
// name byte for byte, case_less when it matches only regardless of case, -1 otherwise.
using pfa_version_cb = void (*)(int exact, int case_less, void* data);

// The entry filter that PfaDirReadNext calls for each entry of a listing: non-zero passes the
// entry over. `reserved` is always 0.
using pfa_dir_entry_filter = int (*)(pfa* listing, const char* name, int is_directory, void* data, int reserved);

// What the entry filter matches against: the base name (the file's name and type) and where the
// versions it finds go.
struct pfa_version_match {
  int length;        // bytes of `base`
  const char* base;  // name.type of the file
  pfa_version_cb callback;
  void* data;
};

// The entry filter of the version scans: matches `name` against the context's base name
// (exactly, else regardless of case): the entry itself is version 0, the entry followed by '.'
// and a strict number that version; anything else no version. Calls the context's callback and
// answers 1, so that the reader goes on to the next entry.
int pfa_version_entry_cb(pfa* listing, const char* name, int is_directory, void* context, int reserved);

// Walks the open listing of `directory`, matching every entry against `base`.
void pfa_dir_read_entries(const char* base, pfa* directory, pfa_version_cb callback, void* data);

// Raises pair[0] to the exact and pair[1] to the case-less version (pair: int[2]).
void pfa_version_max_cb(int exact, int case_less, void* pair);
// Appends the exact version to lists[0] and the case-less one to lists[1], each unless it is -1
// (lists: int*[2], extensible arrays).
void pfa_version_collect_cb(int exact, int case_less, void* lists);

// Settles the version of `base` in `directory` that `mode` (1 highest, 2 next) means, into *out,
// and registers it on Windows NT. With `ask_method`, the location type's PfaGetFileVersion of
// the file is asked first. `obj_type` is not used. 0; 7 for a null directory or one that cannot
// be listed; 2 when mode 1 finds nothing; 9 when the next version would pass PFA_VERSION_MAX.
int pfa_scan_versions(pfa* directory, const char* base, int mode, int* out, int obj_type, int ask_method);
