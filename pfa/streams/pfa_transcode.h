// The transcoding stream layer: every byte a caller reads from or writes to an open pfa stream
// passes through here. Callers speak the internal narrow encoding (UTF-8 with Unicode on, else
// the native encoding of the process language); the file may be in any encoding id of the base
// library's table, begin with a byte-order mark, or be raw bytes. The first read or write
// settles the file's encoding; when it differs from the caller's, the text goes through a UTF-16
// pivot between two streaming converters (baselib/unicode/uconv.h): `file_conv` for the file's
// encoding and `caller_conv` for the internal one. The file is reached only through the location
// type's stream methods, with the pfa's `pfa_stream` record (pfa_stream.h) as the stream.
//
// Encodings inside this layer:
//   1..5  the Unicode forms with byte-order marks (UTF-8, UTF-16LE/BE, UTF-32LE/BE);
//   0     encoding A of the process language (its row of the language table), NOT the
//         runtime's code page that the base library's encoding row 0 names: for "usascii" and
//         the Western languages A is ISO-8859-1 (11) where the runtime would say windows-1252,
//         for Japanese it is Shift-JIS (47) where the runtime would say windows-932;
//   -1    the native encoding (encoding B of the process language);
//   -2    the internal encoding (UTF-8 with Unicode on, else -1);
//   -3    raw bytes, never converted;
//   -4    unknown: reading sniffs a mark (none: native), writing takes pfa_write_unicode().
// Unconvertible characters are written in the base library's escape form ("=%%%...%=") and
// read back from it.
//
// Marks: reading skips a mark only when the stream settles at the start of the file (position
// 0, or a stream without positioning); writing puts one only when a file that is not a standard
// stream settles at position 0 while it is still empty, so never after "r+" on a file with
// content, never mid-file and never on "stdio://". `bom_length` keeps the mark's length;
// rewinding goes back to just after it.
//
// States of a transcoded stream: 15 idle (after a reset), 18 reading, 21 writing. Entering
// reading makes the pivot, entering writing releases it; each change between reading and
// writing puts the file at the logical position (the next character not yet delivered), which
// is also the seek that the runtime needs between reading and writing. A write keeps a partial
// character at its end for the next write; what the converters hold when the stream turns to
// reading, is positioned or closes (pfa_flush_conversion) is written out first, never dropped.
//
// Positions are true file byte offsets in 32 bits, also after a mark and at pivot boundaries;
// one that does not fit (2 GiB and beyond) fails with 1 instead of wrapping.
//
// Statuses: 0; 1 failure (also: the converters of a transcoded stream could not be opened);
// 5 end of file; 9 bad argument; 10 not open; 11 null, invalid or directory pfa; 20 partial read
// (pfa_read_and_convert: the rest must be read raw); 21 stream record missing; -1 the location
// type lacks the method.
#pragma once

#include <cstdint>

#include "pfa/handle/pfa_handle.h"
#include "pfa/streams/pfa_stream.h"

// ---- settling ----------------------------------------------------------------------------------

// Settles the stream's encoding from `requested` (the pfa's encoding). Reading (`sniff` 1):
// `bytes` are the first 4 bytes of the file, where a mark is looked for when the request is -4
// or 1..5. Writing (`sniff` 0): for 1..5 `bytes` (at least 4) receives the mark to write. A
// needed but null `bytes` leaves the stream unsettled. The mark's length goes to *mark (may be
// null) and to `bom_length`. 0; 1 when converters are needed and either cannot be opened (the
// stream is settled without them, and every read and write of it fails with 1).
int pfa_prepare_encoding(int* mark, pfa_stream* s, int requested, int sniff, unsigned char* bytes);
// The concrete encoding id of a layer id: 0 gives encoding A of the current language, -1
// encoding B, -2 UTF-8 with Unicode on else as -1, -4 is reported ("ENC_T_UNKNOWN not allowed")
// and taken as -2; others unchanged.
int pfa_normalize_encoding(int encoding);
// The encoding for new files: UTF-8 (1) when Unicode is on or PFA_WRITE_UNICODE is present
// (decided on the first call), else encoding B of the current language, looked up each call.
int pfa_write_unicode();
// The internal encoding as an id: 1 with Unicode on, else encoding B of the current language.
int pfa_internal_encoding();
// Whether reads and writes of the pfa go through the converters: for a settled stream, whether
// its encoding needs them (true also when they failed to open); else whether the pfa's encoding
// is not -3. 0 for an invalid pfa or one without a stream record.
int pfa_needs_transcoding(pfa* p);

// ---- states and positions ----------------------------------------------------------------------

// Moves the stream to `state` (15, 18, 21): 1 when it is already there, else 0 (also without a
// pfa or record). For a transcoded stream: entering 18 makes the pivot; leaving 21 writes out
// what the converters hold; a change between reading and writing re-positions the file at the
// logical position; entering 21 releases the pivot.
int pfa_set_stream_state(int state, pfa* p);
// Forgets everything in flight on a transcoded stream (converters, pivot, carried bytes) after
// writing out what a writing stream's converters hold; the pivot starts at `position` (negative:
// the file's own). Bytes kept from a probe of a raw stream are dropped too. The state becomes 15.
// 11, 10, else 0.
int pfa_reset_conversion(pfa* p, int32_t position);
// Writes what the converters of a writing stream still hold (an unfinished raw-byte run, a
// partial character) as the encoding can take it. 11, 10, the write's status, else 0. The close
// calls it before the file is closed.
int pfa_flush_conversion(pfa* p);
// The file position of the next character not yet delivered (reading) or of the next byte to
// write. 11, 10, 9 for a null `position`, 1 when the position is unknown or does not fit.
int pfa_get_file_position(pfa* p, int32_t* position);
// Resets the conversion at `position` and puts the file there. 11, 10, 9 for a negative
// position, else the method's status.
int pfa_set_file_position(int32_t position, pfa* p);
// Back to the start of the text: just after the mark when the file has one. 11, 10, else the
// status of the positioning.
int pfa_rewind(pfa* p);
// Turns a settled transcoded stream raw (both converters released, state 15); the pfa and the
// stream take encoding -3. 11 for an invalid pfa, else 0.
int pfa_set_raw_encoding(pfa* p);

// The pivot of a stream: one block holding the units, their offsets and the carried file
// bytes; `pivot_read`, `pivot_write` and `pivot_end` are set to the empty pivot. 0, or 6 when
// no memory is left (the stream keeps none). Freeing also clears `pivot_file_pos` and the
// pending bytes; the record's release (pfa_stream_free) must free the pivot only through it.
int pfa_stream_alloc_pivot(pfa_stream* s);
void pfa_stream_free_pivot(pfa_stream* s);

// ---- writing -----------------------------------------------------------------------------------

// Writes `size` bytes of the internal encoding. 11, 10; 0 for size 0; 9 for a negative size or
// when a pass converts nothing; 1 when the converters are missing; else the write method's
// status.
int pfa_write_file(pfa* p, int size, const void* data);
// Formats in the library's printf dialect (lang_vsprintf) and writes the text. 11 for a null,
// invalid or directory pfa, 10 when not open, 1 when formatting fails, else pfa_write_file's
// status.
int pfa_printf(pfa* p, const char* format, ...);
// Writes a terminated text: pfa_write_file with its length (9 for a null text).
int pfa_fputs(const char* text, pfa* p);

// ---- reading -----------------------------------------------------------------------------------

// Reads into `buffer` in the internal encoding: with `mode` '\n' one line like fgets (at most
// size - 1 bytes, through the first newline, then a NUL; in a transcoded file a U+0000 ends a
// line too), otherwise up to `size` bytes like fread. The bytes delivered go to *count (may be
// null). 0; 5 at the end with nothing delivered; 11; 10 (not open or no stream record); 9 for a
// negative size; 1 on a read error or missing converters; -1 or 21 from the method lookup; in
// line mode of JAPANESE and the generic languages, 11 with an empty line when the buffer cannot
// hold the line's first character (nothing is consumed then).
int pfa_read_file(int* count, pfa* p, int size, char* buffer, char mode);
// The converted read (or the first read of an unsettled stream): as pfa_read_file, but
// 20 means the first *count bytes are delivered and the stream turned out raw: read the rest
// with the location type's methods into the remaining room. No NUL is stored.
int pfa_read_and_convert(pfa* p, int size, int* count, char* buffer, int line);
// Hands converted text out of the pivot into [*out, end), stopping after a U+000A or U+0000
// with `stop_at_newline`; *status is 68 when the output filled or a line was completed, else
// the converter's status. `flush` ends the caller converter's input (the file is at its end).
void pfa_convert_pivot_to_output(pfa* p, int stop_at_newline, char** out, char* end, int flush, int* status);
