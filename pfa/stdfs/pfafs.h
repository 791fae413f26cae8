// The standard file-system location type (id 1): drive paths, the drive list "pfafs:drives",
// neutral slash forms, and every name that no other type claims. Its host, device and path are
// components 0, 1 and 2; the path is kept with '/' separators and a closing '/'.
//
// TEMPORARY STAND-IN: only what naming needs of the type (its claim, its location strings, its
// component indexes, the folder test and the drive-relative test). The whole type, with its
// stream, directory and access methods and the UNC type, replaces this file.
#pragma once

#include "pfa/handle/pfa_handle.h"

// Registers the type (as the first allocation of the process does).
void pfafs_register();

// The claim: 0 with host, device and path set; 9 for a malformed name. `colon` points at the
// first ':' of name or is null; `consumed`, when given, receives how many leading bytes the
// location and the directory path take.
int pfafs_claim_location(pfa* p, const char* name, const char* colon, short* consumed);
// Sets the path from `tail` (a suffix of `name`) and writes the consumed count: 0, or 9.
int pfafs_split_tail(const char* tail, pfa* p, const char* name, short* consumed);
// Append the location string or the neutral location string to buffer (*length bytes so far,
// capacity bytes in all): 0, or 1 with nothing changed when it does not fit.
int pfafs_get_location_string(pfa* p, char* buffer, short* length, int capacity);
int pfafs_get_neutral_location(pfa* p, char* buffer, short* length, int capacity);
// 12 when p names an existing folder, else 0.
int pfafs_is_folder(pfa* p);
// 1 for a valid standard file-system pfa with a drive and an empty or unrooted path.
int pfafs_is_drive_relative(const pfa* p);
// 'A'-'Z' and 'a'-'z' give 1-26, anything else -1.
int pfafs_drive_number(char c);
