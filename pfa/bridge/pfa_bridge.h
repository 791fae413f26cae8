// The bridge: the file-layer services that the platform layer calls.
//
// pfa stands above platform and uses it freely; platform calls back into the file layer (to
// open, print and read files, to set up names for child processes, to rewrite path separators
// and to read a volume's names) only through the functions declared here. Nothing else of pfa
// is visible to platform: the layering check (tests/layering.py) refuses any other pfa header
// in platform, any symbol that libplatform.a takes from libpfa.a without its declaration here,
// and any declaration here that libplatform.a does not use. The two static libraries therefore
// form a cycle, declared in pfa/CMakeLists.txt.
#pragma once

#include "baselib/srcrtl/btkstreams.h"

// Opens `name` (in the internal encoding, relative names against the current directory) with
// the runtime mode string `mode`, as the runtime's fopen does (btk_fopen). Null on failure. A
// mode that does not begin with 'r' or 'R' makes the directory cache forget the listing of the
// file's directory, whether or not the open succeeded (pfa/dircache/pfa_rtl.cpp).
crt::FILE* pfa_rtl_fopen(const char* name, const char* mode);

// --- File-layer services of the diagnostics (platform/diag) -------------------------------------
//
// Names are parsed through the location types ("stdio://" names the standard streams), and
// text is written and read through the transcoding stream layer (pfa/streams).

struct pfa;  // the file layer's handle; callers outside the file layer hold only pointers

// A new open pfa on `name` (in the internal encoding; "stdio://err", "stdio://out" and
// "stdio://in" name the standard streams) opened with the runtime mode string `mode`, or null.
// `version_mode` selects the file version; 0 is the plain file.
pfa* pfa_open_name(const char* name, const char* mode, int version_mode);

// Closes *p when it is open, releases it and nulls *p. 0 for a null p or *p, 11 for an invalid
// pfa; when the close fails, its status, and the record stays allocated; else the release's
// status (see pfa_free_zem_file).
int pfa_dispose(pfa** p);

// Formats in the library's printf dialect and writes the text to the open pfa. 0 on success, 11
// for a null or invalid pfa, 10 when it is not open, 1 when formatting or writing fails.
int pfa_printf(pfa* p, const char* format, ...);

// The shared standard-error pfa, opened ("stdio://err", "w") on the first call; null when it
// cannot be made. The same pfa on every call.
pfa* pfa_stderr();

// The index of the first element of the extensible int array `array` equal to `value`, or -1
// (also for a null or empty array).
int pfa_xar_find_int(int value, int* array);

// --- File-layer services of the locale set-up (platform/locale) ---------------------------------
//
// The read settles the file's encoding (byte-order marks, the requested encoding), transcodes it
// into the internal encoding through the stream's pivot, and never ends a line inside a
// multibyte character of the process language.

// Reads from the open pfa into `buffer` of `size` bytes: with `mode` '\n' one line like fgets
// (at most size - 1 bytes up to and including a newline, then a NUL), otherwise up to `size`
// bytes like fread. The bytes read go to *count when `count` is not null; a NUL byte read in
// a line is counted and delivered, and may end the piece a line read delivers (the rest of the
// line comes with the next read; no byte is lost). Returns 0, 5 at the end of the file with
// nothing read, 1 on a read error, 10 for a pfa that is not open, 11 for a null or invalid pfa;
// a size of 0 or 1 in line mode reads nothing and returns 0.
int pfa_read_file(int* count, pfa* p, int size, char* buffer, char mode);

// --- File-layer services of child processes (platform/process) ----------------------------------

// Allocates a fresh record into *out: 0, 11 when out is null, 6 when no memory is left. The
// first allocation of the process registers the location types.
int pfa_alloc_zem_file(pfa** out);
// Releases a record and nulls *p: 0; 8 for an open record and 9 for the current-directory
// record (both left valid); 11 for a null or invalid one.
int pfa_free_zem_file(pfa** p);
// Parses `text` (internal encoding; $NAME and a leading ~ expanded) into the record: its location
// through the location types, then name, type, version and private part; a name on this machine
// that the location type finds to be a folder becomes a directory. 0; 11 for an invalid record;
// 9 for a null text, one of 260 bytes or more, or a refused expansion; 8 for an open record.
int pfa_set_name_string(pfa* p, const char* text);
// 1 for a valid record that names a directory.
int pfa_is_directory(pfa* p);
// Sets the record's object type: -5 makes a directory of it (its name becomes the last element
// of its path), -6 and -4 are stored, a file-type code takes that type's extension. 0; 11 for an
// invalid record; 9 when the type has no extension to write (nothing is then changed).
int pfa_set_obj_type(pfa* p, int type);
// Tests the named file: mode 0 exists, 1 executable (a file of type BAT, COM, EXE or DLL),
// 2 writable, 4 readable. Non-zero when the test passes, 0 when it fails or p is null or invalid.
// The test is the location type's access method; -1 when the type has none.
int pfa_access(pfa* p, int mode);

// --- File-layer services of the message front ends (platform/langtext) ---------------------------

// Rewrites the separators of `text` in place: style 3 turns every '\' and '|' into '/', style 4
// every '/' and '|' into '\'; other styles change nothing. A null text is left alone. It lives
// with the file layer's other path helpers (pfa/names/pathutil.h).
void path_set_separators(char* text, int style);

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
// positive. A root that does not fit 32 UTF-16 units fails (0) without a call. One of the file
// layer's wide-path wrappers (pfa/stdfs/w32/w32_paths.h), declared here because the drive
// information calls it; the names come back through the language layer's wide-to-local
// conversion in both Unicode modes.
int w32_get_volume_information(const char* root, char* volume_name, char* file_system_name);
