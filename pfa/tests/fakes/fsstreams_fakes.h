// Test-only fakes of functions the stream methods call in neighbouring parts of the file layer.
#pragma once

#include <string>

struct pfa;

// The transcoding layer's write: every call is recorded here, and answered with
// fsstreams_write_answer.
int pfa_write_file(pfa* p, int size, const void* data);
struct fsstreams_write_call {
  pfa* p = nullptr;
  std::string text;
  int calls = 0;
};
extern fsstreams_write_call fsstreams_last_write;
extern int fsstreams_write_answer;
