// Helpers the units of the stream methods share.
#pragma once

#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/stdfs/streams/streams_seams.h"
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

// The calls in force (streams_seams.h).
inline const pfafs_runtime_calls& pfafs_runtime() { return *pfafs_runtime_seam().get(); }
