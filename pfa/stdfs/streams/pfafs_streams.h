// The stream methods of the standard file system (location type 1), which the UNC type (4)
// inherits but for its openers, deletion and truncation, and the stdio type (8) for reading,
// writing, flushing and the cookie copy. They see the raw bytes of a file: the opening and
// closing of a pfa stream, transcoding and text positions (pfa/streams) reach the file only
// through them.
//
// An open file is a `pfafs_handle` from the memory manager, kept in the first field of the
// pfa's `pfa_stream` record from a successful open to the close: a descriptor handle
// (PfaOpen: `fd` set, `fp` null) or a runtime-stream handle (PfaFopen: `fd` -1, `fp` set).
// Every method takes the stream record as its second argument; a missing record or handle
// answers 9 unless said otherwise. Positions, lengths and offsets are 32-bit ints: files up to
// 2 GiB - 1; a position beyond that is a failure, never a wrapped number.
//
// The signatures are those of the location-type catalogue (pfa/loc/pfaloc_catalogue.h), so each
// function is registered as it stands; pointer arguments are noted with what they point at.
// The openers write the operating-system path of the file into the caller's 260-byte buffer:
// for type 1 the name composed with the case rule of its file type (pfa_get_file_name with the
// parts device, path, name, type and version), for type 4 the full name.
#pragma once

#include "compat/crt/streams.h"
#include "pfa/handle/pfa_handle.h"

struct pfa_stream;

struct pfafs_handle {
  int fd;         // runtime descriptor, or -1 for a runtime-stream handle
  crt::FILE* fp;  // runtime stream, or null for a descriptor handle (or after a failed truncation)
};

// ---- opening and closing -------------------------------------------------------------------------

// PfaOpen (FLPIII): path buffer (char[260]) out, open flags (_O_*), permission mode, an int
// ignored. 0 with a descriptor handle; 9 without a stream record; 4 when the path cannot be
// composed; 18 when the process has no free descriptor (reported); 1 for any other failure.
int pfafs_open(pfa* p, pfa_stream* stream, void* path, int flags, int permission, int unused);
int pfafs_unc_open(pfa* p, pfa_stream* stream, void* path, int flags, int permission, int unused);
// PfaFopen (FLPPIPII): path buffer out, mode text (const char*); the version, the content hints
// and the last two ints are ignored. 0 with a stream handle (its error and end indicators
// clear); 9 without a stream record or mode; 4, 18 or 1 as for PfaOpen. The mode
// PFA_MODE_REPLACE opens a replacing stream (compat_replacing_wfopen): the file keeps what it
// held until the close, which puts the content in its place unless a write failed or the
// writer gave it up (pfafs_abandon_write).
int pfafs_fopen(pfa* p, pfa_stream* stream, void* path, void* mode, int version, void* hints, int hint2, int hint3);
int pfafs_unc_fopen(pfa* p, pfa_stream* stream, void* path, void* mode, int version, void* hints, int hint2,
                    int hint3);
// PfaCloseFile (FL): closes the stream or the descriptor, frees the handle and empties the slot
// whatever the close said: 0, or 1 when the close failed or the runtime stream's error
// indicator was set (bytes were lost before); 9 without a handle. For a replacing stream a
// failed close (a lost write, a content given up, a failed replace) left the file as it was.
int pfafs_close_file(pfa* p, pfa_stream* stream);
// Gives up what was written to the replacing stream of `p`, a pfa of the standard file system or
// of a share: its close leaves the file as it was. Nothing for any other pfa or stream.
void pfafs_abandon_write(pfa* p);

// The inner openers: open `path` and store a new handle in *slot. pfafs_open_low: 0, 18 or 1
// (6 when no memory is left for the handle; the descriptor is closed again).
int pfafs_open_low(const char* path, int flags, int permission, void** slot);
// Composes the path of p into `path` (260 bytes): the full name when `full_name` is set, else
// the type-1 composition; 4 when that fails; then opens it as pfafs_open_low does.
int pfafs_fopen_low(pfa* p, char* path, const char* mode, int full_name, void** slot);

// ---- characters and blocks ---------------------------------------------------------------------

// PfaSetbuf (FLP): hands `buffer` (null: unbuffered) to the runtime stream. 0; 9 without a
// stream handle.
int pfafs_setbuf(pfa* p, pfa_stream* stream, void* buffer);
// PfaFgetc (FL): the next byte (0-255), or -1 at the end, on an error, for a directory pfa or
// without a stream handle. PfaUngetc (FLI): the runtime's ungetc, or -1 likewise.
int pfafs_fgetc(pfa* p, pfa_stream* stream);
int pfafs_ungetc(pfa* p, pfa_stream* stream, int byte);
// PfaReadFile (FLPPI): reads up to `size` bytes into buffer and stores the count in *count
// (int): 0 when bytes came (also fewer than asked), 5 at the end (count 0), 1 on a read error
// (count 0); 9 for a null buffer or count, or a negative size.
int pfafs_read_file(pfa* p, pfa_stream* stream, void* buffer, void* count, int size);
// PfaFgets (FLPPI): one line as the runtime's fgets reads it: at most size - 1 bytes, up to and
// including a newline, always terminated; *count (int) receives the bytes read, NUL bytes
// within the line included. 0; 5 at the end (count 0); 1 on a read error; 9 as above or for a
// size below 1. A descriptor is read once and moved back to just after the newline; one that
// cannot be moved back (a pipe) loses the bytes read past the newline, which is reported
// ("lseek failed").
int pfafs_fgets(pfa* p, pfa_stream* stream, void* buffer, void* count, int size);
// PfaWriteFile (FLPII): writes `size` bytes of data, all of them (a size of 0 writes nothing);
// the last int (remote flag) is ignored. 0, or 1 when the write failed (for a runtime stream
// also when its error indicator is set afterwards: bytes it took were lost); 9 for null data or
// a negative size.
int pfafs_write_file(pfa* p, pfa_stream* stream, void* data, int size, int remote);
// PfaFputs (FLP): writes the text (const char*): on a stream handle with the runtime's fputs
// (13 when it fails or leaves the error indicator set), on a descriptor through pfa_write_file
// of the same pfa (its answer).
int pfafs_fputs(pfa* p, pfa_stream* stream, void* text);
// PfaFlushFile (FL): flushes a stream handle (the runtime's fflush): 0, or 1 when that fails;
// a descriptor handle, which buffers nothing, answers 0. The data is handed to the system, not
// synced to the disk.
int pfafs_flush_file(pfa* p, pfa_stream* stream);
// PfaLockFile (FLI): takes (non-zero) or releases (0) the advisory lock on the whole open file
// (compat_lock_file), waiting while another open of the file holds it. 0, or 1 when that
// fails; 9 without a handle.
int pfafs_lock_file(pfa* p, pfa_stream* stream, int lock);
// PfaCopyThruCookie (FLFLPP): copies bytes of the source stream to the target stream up to the
// two-character `cookie` (const char*) or a NUL byte, neither of which is written; *at_end (int)
// becomes 1 when the source ended first, else 0. 0 the cookie or a NUL stopped the copy (the
// byte before a NUL is written); 2 the source ended (all of it written); 1 the target is in
// error or the source could not be read; 9 without both stream handles, cookie or end flag.
int pfafs_copy_thru_cookie(pfa* p, pfa_stream* source, pfa* target_pfa, pfa_stream* target, void* cookie,
                           void* at_end);

// ---- positions ---------------------------------------------------------------------------------

// PfaGetFilePosition (FLP): *position (int) becomes 0, then the byte position. 0, or 1 when it
// cannot be told (also beyond 2 GiB - 1); -1 for a file without positions (a pipe), as a type
// without the method; 9 for a null position.
int pfafs_get_file_position(pfa* p, pfa_stream* stream, void* position);
// PfaSetFilePosition (FLP): moves to the absolute byte position *position (int). 0, or 1 when
// the seek fails (a negative position included).
int pfafs_set_file_position(pfa* p, pfa_stream* stream, void* position);
// PfaRewindFile (FL), PfaUnwindFile (FL): to the start, to the end. 0 or 1.
int pfafs_rewind_file(pfa* p, pfa_stream* stream);
int pfafs_unwind_file(pfa* p, pfa_stream* stream);
// PfaFseek (FLPIII): reads `size` bytes at byte `offset` of a stream handle into buffer; the
// first int is ignored. 0 all read; 5 nothing there (at or past the end); 1 a short read, a
// failed seek or no runtime stream ("NULL fp" reported); 9 without a stream record or buffer.
int pfafs_fseek(pfa* p, pfa_stream* stream, void* buffer, int unused, int offset, int size);

// ---- truncation, deletion, renaming ------------------------------------------------------------

// PfaTruncateFile (FLP): sets the length of the open file to *length (int). 9 without a stream
// record or length, for a negative length (nothing touched) or without a handle; 4 when the
// path cannot be composed; else pfafs_truncate_low's answer.
int pfafs_truncate_file(pfa* p, pfa_stream* stream, void* length);
int pfafs_unc_truncate_file(pfa* p, pfa_stream* stream, void* length);
// A descriptor handle is cut or extended in place (its position stays). A stream handle is
// closed, the file cut through the system and opened again in mode "rb+" (position 0, fresh
// buffer), also after a failed cut. 0; 1 the close, the seek, the cut or the system close
// failed; 3 the file could not be opened to cut it or reopened afterwards, and then the handle
// holds no stream (only PfaCloseFile may follow); 9 without a handle or stream.
int pfafs_truncate_low(void** slot, const char* path, const int* length);

// PfaDeleteFile (F): deletes the file: 0, 1 not deleted, 4 path not composed.
int pfafs_delete_file(pfa* p);
int pfafs_unc_delete_file(pfa* p);
// PfaRenameFile (FPP): moves the file at `old_path` (const char*, an operating-system path) to
// `new_path`, replacing a file there (MoveFileExW with MOVEFILE_REPLACE_EXISTING: the moved file
// keeps its own mode; a read-only file or a folder is not replaced); the pfa is ignored. 0, 1 not
// moved, 9 a null path.
int pfafs_rename_file(pfa* p, void* old_path, void* new_path);
