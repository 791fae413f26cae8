// The stdio location type (id 8): the three standard streams of the process named like files,
// "stdio://err", "stdio://in" and "stdio://out", so that text written through the pfa layer
// reaches them with the same transcoding as files. It opens no file: an open wraps the
// runtime's standard error, output or input stream in a handle of the standard file system
// (pfafs_handle {-1, stream}), whose read, write, flush and cookie-copy methods the type
// borrows; closing frees the handle and leaves the standard stream open. Nothing here writes a
// byte-order mark or any other byte of its own.
//
// Names: the device component holds "stdio://", the name component "err", "in" or "out"; no
// host, no path. The signatures are those of the location-type catalogue, so each function is
// registered as it stands. Methods that need the stream answer 11 for an invalid pfa or a name
// that is none of the three.
#pragma once

#include "compat/crt/streams.h"
#include "pfa/handle/pfa_handle.h"

struct pfa_stream;

// PfaClaimLocation (FPPP): name (const char*), its first ':' (const char*, or null), consumed
// count (short*, or null). 0 with the device "stdio://" and a consumed count of 8 for exactly
// "stdio://err", "stdio://in" or "stdio://out" (with case); 9 for any other name.
int pfa_stdio_claim_location(pfa* p, void* name, void* colon, void* consumed);
// PfaGetLocationString and PfaGetNeutralLocation (FPPS): appends the device component to the
// buffer (char*, *length bytes so far as a short, capacity bytes in all). 0 (nothing appended
// for an empty device); 1 when it does not fit (nothing changed); 11 invalid pfa, no buffer or
// no length.
int pfa_stdio_get_location_string(pfa* p, void* buffer, void* length, int capacity);

// PfaFopen (FLPPIPII): empties the path buffer (char*, or null); mode text (const char*). 0 with
// a handle; 3 reading standard output or error, or writing standard input (no handle made);
// 11 not a stdio name; 9 no stream record or mode. A handle of standard output or error starts
// with the stream's error indicator cleared (an earlier loss was its writer's to tell).
int pfa_stdio_fopen(pfa* p, pfa_stream* stream, void* path, void* mode, int version, void* hints, int hint2,
                    int hint3);
// PfaOpen (FLPIII): open flags (_O_*); the rest is ignored. 0 with a handle; 3 for _O_WRONLY on
// standard input; 11; 9 no stream record.
int pfa_stdio_open(pfa* p, pfa_stream* stream, void* path, int flags, int permission, int unused);
// PfaCloseFile (FL): frees the handle and empties the slot; the standard stream stays open,
// and standard output and error are flushed. 0; 1 when that flush fails or the stream's error
// indicator is set (output was lost since the open), after which the indicator is cleared, so
// that the loss is told once; 9 without a handle.
int pfa_stdio_close_file(pfa* p, pfa_stream* stream);
// PfaAccess (FII): mode 2 (writable) answers 1 for output and error, mode 4 (readable) 1 for
// input, everything else 0 (mode 0 included); 11 not a stdio name. The last int is ignored.
int pfa_stdio_access(pfa* p, int mode, int fold_case);

// The listing of a stdio pfa is the one name given to PfaDirOpen.
// PfaDirOpen (FLPPPI): the location string (ignored), the name (const char*), the rest
// ignored. Keeps a copy of the name in the stream's slot (a null name keeps nothing). 0; 9 no
// stream record.
int pfa_stdio_dir_open(pfa* p, pfa_stream* stream, void* location, void* name, void* value, int value2);
// PfaDirReadNext (FLPPPI): entry pfa (pfa*), filter (int (*)(pfa*, const char* name, int
// directory, void* data, int), or null), callback data, flags (ignored). The filter is asked
// with (p, name, 0, data, 0); a non-zero answer drops the name. 0 with the entry a copy of p
// named by the listed name; 5 when no name is left (the name is read once).
int pfa_stdio_dir_read_next(pfa* p, pfa_stream* stream, void* entry, void* filter, void* data, int flags);
// PfaDirClose (FL): forgets a name not yet read. 0.
int pfa_stdio_dir_close(pfa* p, pfa_stream* stream);

// The standard stream of p's name into *out (when out is given): 0; 11 for an invalid pfa, one
// of another location type, or a name that is none of the three.
int pfa_stdio_stream(pfa* p, crt::FILE** out);

// Registers the type: the methods above, the constant methods PfaDirCanOpenSubset,
// PfaIsRemoteMounted and PfaLocGetVersioning (each answering 0), and PfaFgetc, PfaReadFile,
// PfaFgets, PfaWriteFile, PfaFputs, PfaCopyThruCookie and PfaFlushFile copied from the standard
// file system, which must be registered first. Run at the end of the standard file system's
// registration.
void pfa_stdio_register();
