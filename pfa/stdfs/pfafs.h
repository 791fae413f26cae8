// The two location types that reach files through the Windows file system:
//
//   - PfaStdFilesystem (id 1): drive paths ("C:\dir\x"), the drive list "pfafs:drives", the
//     neutral slash forms ("///C/dir/", "/////host///C/dir/"), the administrative shares
//     ("\\host\c$\dir"), "host:/dir" names, and every name that no other type claims;
//   - PfaUNC (id 4): "//host/share/dir" and "\\host\share\dir", the bare host "//host" and the
//     network root "//".
//
// Both keep the host in component 0, the device in 1 and the path in 2. PfaStdFilesystem
// stores bare words (host "srv", device "C", "/" for the drive list) and a path with '/'
// separators and a closing '/'; PfaUNC keeps the slashes (host "//srv", device "/share",
// path "/" or "/dir/"). Host and device words are shorter than 32 bytes.
//
// Nothing here keeps state: the claims, strings and answers work on the records they are given.
// Registration fills the location-type registry once per process (the first allocation of a
// pfa runs pfafs_register, then pfafs_unc_register).
#pragma once

#include "pfa/handle/pfa_handle.h"

struct pfa_stream;

// ---- registration -------------------------------------------------------------------------------

// Registers PfaStdFilesystem and, as its last step, PfaStdio. A second registration is
// refused (with the registry's report) and leaves the table as it was.
void pfafs_register();
// Registers PfaUNC: PfaStdFilesystem's methods copied, then the UNC overrides. Must follow
// pfafs_register.
void pfafs_unc_register();

// ---- claims -------------------------------------------------------------------------------------

// Claims `name` (at most 259 bytes) for PfaStdFilesystem: 0 with host, device and path set, 9
// for a malformed name (the components set so far stay). `colon` is the caller's note of the
// first ':' of the name; the claim finds it itself, so null is always fine. `consumed`, when
// given, receives how many leading bytes the location and the directory path take (the name
// part begins there); without it the whole text after the location is the path.
int pfafs_claim_location(pfa* p, const char* name, const char* colon, short* consumed);
// Claims `name` for PfaUNC: 0, or 9 when it does not begin with two slashes or two backslashes,
// begins with three slashes, or holds a host or share word of 32 bytes or more.
int pfafs_unc_claim_location(pfa* p, const char* name, const char* colon, short* consumed);
// Sets the path of p from `tail`, a suffix of `name`, and writes the consumed count (counted
// from the start of `name`): 0, or 9 when the path cannot be set.
int pfafs_split_tail(const char* tail, pfa* p, const char* name, short* consumed);

// ---- location strings ---------------------------------------------------------------------------
// Each appends to buffer (*length bytes already there, `capacity` bytes in all) and updates
// *length: 0; 1 with the buffer as it was when the text does not fit; 11 for an invalid pfa or
// a null buffer or length.

// "C:\dir\", "\\host\c$\dir\", "host:/dir\", "pfafs:drives", or the path alone.
int pfafs_get_location_string(pfa* p, char* buffer, short* length, int capacity);
// "///C/dir/", "/////host///C/dir/", "pfafs:drives"; "///C|" for a drive with no path.
int pfafs_get_neutral_location(pfa* p, char* buffer, short* length, int capacity);
// "\\host\share\dir\".
int pfafs_unc_get_location_string(pfa* p, char* buffer, short* length, int capacity);
// "//host/share/dir/".
int pfafs_unc_get_neutral_location(pfa* p, char* buffer, short* length, int capacity);
// Appends the path part of a neutral string: "/" for the root, the path without its "dir/.."
// steps and with a closing '/', or "|" for an empty path after a host or device. 0, 1 when it
// does not fit (nothing changed), 11 for an invalid pfa.
int pfafs_append_path_part(short* length, pfa* p, char* buffer, int capacity);

// ---- folder, parent and remote answers ----------------------------------------------------------

// 12 when p names an existing folder, else 0.
int pfafs_is_folder(pfa* p);
int pfafs_unc_is_folder(pfa* p);
// The parent of a directory whose path is empty or "/": 0 with `parent` set to the drive list
// (the parent of a drive's root); 14 when there is none; 1 when the generic rule of
// pfa_make_parent applies instead: the path is longer, or the name is drive-relative ("C:" is
// that drive's working directory, whose parent is taken once it is made absolute).
int pfafs_make_parent(pfa* p, pfa* parent);
// "//host/share" has the parent "//host", whose parent is the network root "//", which has
// none (14); 1 for a longer path, as above.
int pfafs_unc_make_parent(pfa* p, pfa* parent);
// 1 when the pfa's drive is neither a fixed disk nor a RAM disk, or its host is another machine.
int pfafs_is_remote_mounted(pfa* p);
// 1 when p is valid and its path is not empty.
int pfafs_unc_disallows_quorvel(pfa* p);

// Prints the stream handle of an open file ("       fid:  %d\n", "    stream:  %x\n") through
// lang_printf; 0, also when there is no stream or handle.
int pfafs_dbg_show_stream(pfa* p, pfa_stream* stream);

// ---- small tests --------------------------------------------------------------------------------

// 1 for a valid PfaStdFilesystem pfa whose device is not empty and does not begin with '/', and
// whose path is empty or unrooted: "C:", "C:dir\x".
int pfafs_is_drive_relative(const pfa* p);
// 'A'-'Z' and 'a'-'z' give 1-26, anything else -1.
int pfafs_drive_number(char c);
