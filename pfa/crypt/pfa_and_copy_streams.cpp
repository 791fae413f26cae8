// The encrypted copy between two open pfa streams: the block loop of pfa_and_copy.h with the
// source read through the transcoding layer and the target written through pfa_write_file.
#include <cstdarg>
#include <cstdio>
#include <initializer_list>

#include "pfa/crypt/pfa_and_copy.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/streams/pfa_transcode.h"
#include "platform/diag/diag.h"

namespace {

bool readable(const pfa* p) {
  return pfa_is_valid(p) && p->obj_type != PFA_OBJ_DIRECTORY && (p->flags & PFA_F_OPEN) != 0 &&
         p->stream != nullptr;
}

// A source that stops being an open file ends the copy as a failed read does.
int read_source(void* source, char* buffer, int room, int* count) {
  auto* p = static_cast<pfa*>(source);
  *count = 0;
  if (!readable(p)) return PFA_FAILURE;
  return pfa_read_file(count, p, room, buffer, 0);
}

int write_target(void* target, const char* buffer, int count) {
  return pfa_write_file(static_cast<pfa*>(target), count, buffer);
}

void report(const char* who, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  dbg_err_crash(who, "%s", text);
}

}  // namespace

int pfa_and_copy(pfa* source, pfa* target, int direction) {
  for (const pfa* p : {source, target})
    if (!pfa_is_valid(p) || (p->flags & PFA_F_OPEN) == 0) return PFA_INVALID;
  for (const pfa* p : {source, target})
    if (p->stream == nullptr || p->stream->binary == 0) return PFA_STREAM_MISSING;
  const pfa_copy_io io{source, target, read_source, write_target, report};
  return pfa_copy_blocks(&io, direction);
}
