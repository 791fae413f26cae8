// The file layer's runtime open, for callers outside the file layer.
//
// This header is the narrow interface through which the platform layer reaches the file
// layer: platform and pfa call each other, and platform sees pfa only through what is
// declared here, so that the libraries' dependency stays one-way at link level
// (platform -> pfa -> baselib).
#pragma once

#include "baselib/srcrtl/btkstreams.h"

// Opens `name` (in the internal encoding, relative names against the current directory) with
// the runtime mode string `mode`, as the runtime's fopen does. Null on failure.
//
// TEMPORARY STAND-IN: until the file layer's directory cache exists, this is the runtime
// library's open (btk_fopen) with no cache bookkeeping.
crt::FILE* pfa_rtl_fopen(const char* name, const char* mode);

// ---- The volume query of the drive information

// Size of the volume-name and file-system-name buffers of w32_get_volume_information, bytes.
constexpr int W32_VOLUME_NAME_SIZE = 260;
constexpr int W32_FILE_SYSTEM_NAME_SIZE = 32;

// Reads the volume name and the file-system name of the drive root `root` (the internal
// encoding, at most 31 characters) with GetVolumeInformationW, 259 UTF-16 units of room for
// the volume name and 31 for the file-system name, and converts both back to the internal
// encoding into `volume_name` (W32_VOLUME_NAME_SIZE bytes) and `file_system_name`
// (W32_FILE_SYSTEM_NAME_SIZE bytes), cut at a character boundary where they do not fit, always
// terminated. Returns the system call's result; the buffers are written only when it is
// non-zero.
//
// TEMPORARY STAND-IN: the real one is one of the file layer's wide-path wrappers, converting
// through the language layer's wide-to-local conversion in both Unicode modes.
int w32_get_volume_information(const char* root, char* volume_name, char* file_system_name);
