// Helpers the units of the stream methods share.
#pragma once

#include <cstdint>

#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/streams/pfa_stream.h"

// The handle in a stream record, or null for a missing record or handle.
inline pfafs_handle* pfafs_handle_of(pfa_stream* stream) {
  return stream == nullptr ? nullptr : static_cast<pfafs_handle*>(stream->handle);
}

// A handle that can be used: null for a missing record or handle, and for a stream handle whose
// stream a failed truncation took.
inline pfafs_handle* pfafs_usable_handle(pfa_stream* stream) {
  pfafs_handle* h = pfafs_handle_of(stream);
  return h == nullptr || (h->fd == -1 && h->fp == nullptr) ? nullptr : h;
}

// The runtime stream of a stream handle, or null (no record, no handle, a descriptor handle).
inline crt::FILE* pfafs_stream_file(pfa_stream* stream) {
  pfafs_handle* h = pfafs_handle_of(stream);
  return h == nullptr || h->fd != -1 ? nullptr : h->fp;
}

// A stream position above this is first approached by a seek relative to the current position
// when that is the shorter way, then set from the start.
constexpr int32_t PFAFS_NEAR_SEEK_THRESHOLD = 5000000;

// The seeks (offset and origin, in turn) that take a runtime stream standing at `here` (-1 when
// not known; asked only for a far target) to `target`.
struct pfafs_seek {
  int32_t offset;
  int origin;
};
struct pfafs_seek_plan {
  int count = 0;
  pfafs_seek seeks[2];
};
pfafs_seek_plan pfafs_plan_seek(int32_t here, int32_t target);
