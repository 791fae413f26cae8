// Shared internals of the transcoding stream layer (pfa_transcode*.cpp): the pivot block, the
// typed calls of the stream methods it uses and the small checks every entry makes.
//
// The pivot block is one allocation per reading phase; the record's `pivot` points at its units
// and `offsets` at its offsets. The chunk keeps the file bytes read but not yet given to the
// file converter (the carry), across calls, so that a read that stops because the caller's
// buffer filled never loses them. On a raw stream without positioning the chunk holds instead
// the probe bytes not yet delivered (`pending_begin`..`pending_end`).
#pragma once

#include <cstdint>

#include "baselib/base/btkstatus.h"
#include "baselib/unicode/uconv.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/streams/pfa_stream.h"

inline constexpr int PFA_CHUNK_BYTES = 1025;

struct pfa_pivot_block {
  char16_t units[PFA_PIVOT_UNITS];
  // Per unit, the file position of its character relative to `pivot_file_pos`; negative for a
  // character that began in bytes read for the pivot before.
  int32_t offsets[PFA_PIVOT_UNITS];
  int32_t carry;  // chunk bytes read from the file, not yet decoded
  // The carry is the beginning of a character (or of an escape or a run) that needs the next
  // bytes of the file: they are read in behind it before it is decoded again.
  bool tail;
  // The file position of the character of the last unit decoded: units the file converter still
  // had of it (output that did not fit the pivot) belong to it.
  int64_t last_position;
  char chunk[PFA_CHUNK_BYTES + 1];  // + 1: a line read's terminator
};

inline pfa_pivot_block* pfa_pivot_block_of(pfa_stream* s) { return reinterpret_cast<pfa_pivot_block*>(s->pivot); }

// Both converters present: the text goes through the pivot.
inline bool pfa_stream_transcoded(const pfa_stream* s) {
  return s->prepared != 0 && s->file_conv != nullptr && s->caller_conv != nullptr;
}
// Whether a settled stream of this encoding needs converters.
bool pfa_conversion_required(int encoding);
// Settled as needing converters that are missing: reads and writes fail.
bool pfa_stream_broken(const pfa_stream* s);

// The entry checks: 11 for a null, invalid or directory pfa, 10 when it is not open or has no
// stream record; 0 with the record in *s.
int pfa_stream_check(pfa* p, pfa_stream** s);

// Settling with the byte count of the sniffed bytes, and whether the stream stands at the start
// of the file (a mark is looked for only there).
int pfa_prepare_encoding_n(int* mark, pfa_stream* s, int requested, int sniff, unsigned char* bytes, int length,
                           bool at_start);

// The length of the mark of the Unicode form `encoding` when `bytes` begin with it, else 0.
int pfa_own_mark_length(int encoding, const unsigned char* bytes, int length);

// The stream methods, through the typed calls (borrowed streams reach their donor there).
int pfa_method_get_position(pfa* p, int32_t* position);  // 0 with a position >= 0, else non-zero
int pfa_method_set_position(pfa* p, int32_t position);
int pfa_method_read(pfa* p, int method, char* buffer, int* count, int size);
int pfa_method_write(pfa* p, const void* data, int size, int remote);

// Raw probe bytes kept for a stream without positioning.
inline int pfa_pending_count(const pfa_stream* s) {
  return s->pending_begin == nullptr ? 0 : static_cast<int>(s->pending_end - s->pending_begin);
}
inline void pfa_pending_clear(pfa_stream* s) { s->pending_begin = s->pending_end = nullptr; }

// Writes out what the converters of a writing stream hold (pfa_flush_conversion without the
// entry checks).
int pfa_flush_conversion_low(pfa* p, pfa_stream* s);

// The read steps that pfa_transcode_read.cpp shares with its tests.
//
// The first read of a stream that settled raw: delivers the `read` probe bytes after the `mark`
// (through the first newline in line mode, at most size - 1 bytes there, size otherwise) into
// `buffer` and gives back the rest: the file is put just after what was delivered, or, when it
// cannot be positioned (`position` -1), the rest is kept as pending bytes. 0 when the buffer or
// the line is complete, the read status when it is not 0, else 20 (read the rest raw).
int pfa_read_raw_finish(pfa* p, bool line, int32_t position, int size, int read, int mark, int read_status,
                        const char* chunk, char* buffer, int* count);
// Hands out pending bytes into [*out, end), in line mode through the first newline only: true
// when a line ended there. What does not fit stays pending.
bool pfa_drain_overflow(pfa_stream* s, char** out, char* end, bool line);
// Cuts a character that the room cut off the end of a raw line (`before` bytes of the line were
// delivered before the read of up to `room` bytes at file `position`): the file goes back to
// the character's start and *count ends before it; when it is the line's first character the
// line is empty and *status 11. Leaves everything as it is when the file cannot be positioned.
void pfa_trim_partial_char(pfa* p, int32_t position, int before, int room, char* buffer, int* count, int* status);
