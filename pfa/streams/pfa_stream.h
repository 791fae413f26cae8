// The open-stream record of a pfa, shared by the opening and closing of streams, the
// transcoding layer and the stream methods of the location types. One record per open pfa,
// made zero-filled by the memory manager when the pfa is opened and released when it is closed;
// the pfa's stream pointer holds it, and every stream method of a location type receives it as
// its stream argument. Every field is one machine word.
#pragma once

#include <cstdint>

class btkUConverter;

struct pfa_stream {
  // The location type's own handle of the open file or listing; for a borrowed stream the
  // donor pfa instead.
  void* handle;
  btkUConverter* file_conv;    // the file's encoding; null when nothing is transcoded
  btkUConverter* caller_conv;  // the internal encoding, the caller's side; null likewise
  intptr_t prepared;           // 1 once the stream's encoding is settled
  intptr_t encoding;           // encoding id in use for the file; -3 raw bytes
  intptr_t binary;             // 1 when the open mode text held 'b'
  intptr_t state;              // PFA_STREAM_IDLE, _READING, _WRITING; 0 before the first use
  intptr_t bom_length;         // byte-order mark at the start of the file: 0, 2, 3 or 4
  intptr_t pivot_file_pos;     // file position of the first file byte behind the pivot
  intptr_t pivot_bytes_read;   // file bytes read for the current pivot contents
  char16_t* pivot;             // PFA_PIVOT_UNITS units, present while reading
  char* pending_begin;         // converted output not yet handed out (inside the pivot)
  char* pending_end;
  int* offsets;                // per pivot unit, the offset of its source byte
  char16_t* pivot_read;        // next pivot unit to hand out
  char16_t* pivot_write;       // end of the valid pivot units
  char16_t* pivot_end;         // end of the pivot buffer
  intptr_t read_method;        // method id used to read: PfaReadFile or PfaFgets
  intptr_t claimed;            // 1 while the file is a next version that this open made
};

constexpr int PFA_STREAM_IDLE = 15;
constexpr int PFA_STREAM_READING = 18;
constexpr int PFA_STREAM_WRITING = 21;
constexpr int PFA_PIVOT_UNITS = 1025;
