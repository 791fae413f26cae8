// Test-only fake of the transcoding layer's write (pfa_write_file), which the stream methods
// hand a descriptor's text to: it records what it was given and answers what the test set.
#include "pfa/tests/fakes/fsstreams_fakes.h"

fsstreams_write_call fsstreams_last_write;
int fsstreams_write_answer = 0;

int pfa_write_file(pfa* p, int size, const void* data) {
  fsstreams_last_write.p = p;
  fsstreams_last_write.text.assign(static_cast<const char*>(data), static_cast<size_t>(size));
  ++fsstreams_last_write.calls;
  return fsstreams_write_answer;
}
