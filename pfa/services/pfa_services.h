// The services built on the pfa record and its names: the current and home directories, the
// shared standard-error pfa, absolute names, parents and containing directories, deletion with
// versions, the test whether a name is on this machine, content hints, streams lent by another
// pfa, opening by name, and the small accessors of a record.
//
// Process-wide state, each item made on first use and kept: the current-directory record
// (pfa_cur_dir_record, from the pool; release refuses it), the home record, the standard-error
// pfa and the two machine names. The services mutex (lazy, locking only while threads are in use)
// guards the making of the three records; the machine names are filled without a lock. The
// "ctpfa" notification row is the stream layer's (pfa/streams/pfa_open.h). Only the file layer and
// its tests include this header.
#pragma once

#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_handle.h"

// ---- current and home directory ----------------------------------------------------------------

// The event of "ctpfa" (pfa_ctpfa_row) walked when the current directory is asked for.
inline constexpr int PFA_EVENT_CUR_DIR = 1;

// The current directory: the pfa a handler of event 1 of "ctpfa" (PFA_EVENT_CUR_DIR, registered
// here when needed) supplies, else the current-directory record (built on first need). Each
// handler is called in key order as (key, data, the current-directory record, address of a pfa
// pointer that is null on entry); the first that answers non-zero and leaves a pfa there
// supplies the current directory of that request. Null only when the record cannot be allocated.
pfa* pfa_cur_dir();
// Builds or replaces the current-directory record: a copy of `given` (not open) when it is a
// valid absolute pfa, else the process's working directory as a directory pfa. A working
// directory that cannot be read, or that does not fit the name with its closing separator,
// gives a directory with an empty location (joins onto it answer 4), never a truncated one.
void pfa_init_cur_dir(pfa* given);

// out becomes a copy of the home directory: HOME, else HOMESHARE or HOMEDRIVE followed by
// HOMEPATH, taken as a directory. The value is parsed without home expansion; an empty value,
// one that begins with '~' or one of 260 bytes or more counts as none. 0 (or pfa_copy's
// failure), 1 when no home directory can be determined; the record is kept only once built, so
// a later call tries the environment again after a failure.
int pfa_home_dir(pfa* out);

// ---- absolute names, parents and containing directories ----------------------------------------

// Makes the name absolute: a drive-relative name ("C:", "C:dir\x") against that drive's working
// directory, any other relative name against the current directory (pfa_join_name). 0; 11 for
// an invalid pfa; 1 when the device is not one drive letter or the drive has no working
// directory; 4 when the result would not fit 259 bytes (nothing is then changed); an absolute
// name is left as it is.
int pfa_make_absolute(pfa* p);

// A hook asked first for the parent of a directory; its answer 0 or 14 is final, any other
// lets the service go on. Nothing in this system installs one (see services_seams.h).
using pfa_parent_hook = int (*)(pfa* source, pfa* parent);

// parent becomes the directory that contains source (the two may be the same record), made
// absolute. The parent of a file, or of a directory kept in the x.dir form, is its own
// directory. A directory with an empty location stands for the current directory, which replaces
// it once (a hook installed is asked first, each time). Any other directory is taken whole
// before its last element is dropped: made absolute (a drive-relative one against its drive)
// with its ".." steps removed; one whose path is then empty or "/" asks its location type
// (PfaMakeParent: its 0 is the parent, any other answer 14). 0; 11 for invalid pfas or a
// failed copy; 14 when there is no parent; 2 when the path holds no element to remove; a
// failure to make a drive-relative directory absolute is returned as it is.
int pfa_make_parent(pfa* source, pfa* parent);
// A new pfa of the directory that contains p (a directory is copied as it is), or null.
pfa* pfa_dir_of(pfa* p);

// ---- deletion -----------------------------------------------------------------------------------

inline constexpr int PFA_DELETE_AS_NAMED = 0;
inline constexpr int PFA_DELETE_HIGHEST = 1;
inline constexpr int PFA_DELETE_ALL_VERSIONS = 3;

// Deletes the file through its location type (PfaDeleteFile): mode 0 as named, 1 its highest
// existing version, 3 every version in listing order, stopping at the first failure (the pfa's
// version is put back). 11 for an invalid pfa or a directory; 8 for an open pfa or a name on
// another host; 9 for another mode; 7 when the versions cannot be listed; the version lookup's
// or the method's failure (-1 without the method). A delete outside the standard file system
// makes the directory cache forget the file's directory.
int pfa_delete_file(pfa* p, int mode);

// ---- this machine -------------------------------------------------------------------------------

// 1 when the name is on this machine: a location type other than 0 and 1, no host, a host of
// one character, this computer's name in any case, a host that resolves to a loopback address or
// to this machine's canonical name; 0 for another host (also when the host or this machine's own
// name cannot be looked up); -1 for an invalid pfa.
int pfa_is_local_host(pfa* p);
// This computer's name (at most 63 bytes), fetched once; "" when it cannot be read.
const char* pfa_local_host_name();

// ---- content hints and lent streams -------------------------------------------------------------

// The content hints attached to p: *model is the record when its model name is not empty (else
// null), and the dependency count and flags are copied out: 0. Without hints all three outputs
// are null or 0: 2. 9 for an invalid pfa or a null output.
int pfa_get_content_hints(pfa* p, pfa_content_hints** model, int* dependency_count, int* flags);

// The lent-stream record attached to the donor: 0 with it in *out; 2 when there is none, the
// donor is invalid or out is null.
int pfa_get_alt_stream_info(pfa* donor, pfa_alt_stream_info** out);
// Copies the donor's whole content from its start, as a reader of the donor gets it (through the
// transcoding layer), into the record's target (its second pfa, or its first when the second is
// null), never emptying the target first: the content is written raw, through the encrypted
// copy's block loop, into a copy of the target opened with PFA_MODE_REPLACE, so that a disk file
// keeps its old content until the close puts the whole new one in its place (a copy that failed
// is given up), and a target that is not a disk file is written straight through. 0, or the
// first failure: 11 for no valid target or donor (or a directory), 6 without memory, else the
// status of the rewind, the cipher (1), the open, a read or write, or the close.
int pfa_write_back_alt_stream(pfa_alt_stream_info* record, pfa* donor);
// Ends a borrowed stream (flag 0x10000): writes it back when the donor's lent-stream record asks
// for it (PFA_ALT_WRITE_BACK and a writing mode), disposes of the donor and clears the flag: 1.
// 0, with nothing done, for a pfa that borrows nothing or whose donor has no record (the caller
// then closes the donor itself).
int pfa_close_alt_stream(pfa* p);
// The same, with the first failure of the write-back or of the donor's disposal (else 0) in
// *status, so that the close can report it.
int pfa_close_alt_stream_status(pfa* p, int* status);

// ---- opening by name ----------------------------------------------------------------------------

// The version mode of an open by name that is decided from the name; the others are those of
// pfa_fopen (PFA_VERSION_NAMED, _HIGHEST, _NEXT).
inline constexpr int PFA_VERSION_DECIDE = 4;

// 1 when the open mode text holds 'w' or 'a' (0 for a null text).
int pfa_mode_is_write(const char* mode);
// A new pfa parsed from `name` (pfa_set_from_string, folder test on), or null. A version mode
// cell holding 4 is decided: 0 when the name carries a version, else 2 for a mode text that
// begins with 'w', 1 for any other.
pfa* pfa_new_from_name(const char* name, const char* mode, int* version_mode);
// pfa_new_from_name, then pfa_fopen with the decided version mode; a new open pfa, or null
// (the pfa is released when the open fails or leaves it closed).
pfa* pfa_open_name(const char* name, const char* mode, int version_mode);
// The shared standard-error pfa ("stdio://err" opened with "w"), opened again when it was
// closed; null when it could not be made, and then never tried again. The same pfa every call.
pfa* pfa_stderr();

// ---- accessors ----------------------------------------------------------------------------------

// The object type, or -1 for an invalid pfa.
int pfa_get_obj_type(pfa* p);
// 1 for a valid pfa of the standard file system (location type 1).
int pfa_is_std_filesystem(pfa* p);
// The location string into out (PFA_NAME_SIZE bytes, written from its start) through the
// location type's PfaGetLocationString, and the location type into *location_type when given.
// The method's result (-1 without it); 0 when out is null; 11 for an invalid pfa.
int pfa_get_location_string(pfa* p, char* out, int* location_type);
// The same through PfaGetNeutralLocation, without the location type.
int pfa_get_neutral_location(char* out, pfa* p);
// Sets (on non-zero) or clears the hidden flag; the old flag as 1 or 0 (0 for an invalid pfa).
int pfa_set_hidden_flag(pfa* p, int on);
// 1 when the name has the instance<generic> form (flag 0x2000), else 0.
int pfa_is_instance(pfa* p);
// 1 when numbered versions may be made at the pfa's location: PfaLocGetVersioning's bit 1, or
// 1 without the method or with its answer -1; 0 for an invalid pfa.
int pfa_loc_versioning(pfa* p);
