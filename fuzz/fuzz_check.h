// What the fuzz targets share: a failed property ends the run as a crash does, so that
// libFuzzer keeps the input and the replay test fails on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : fuzz_fail(#cond, __FILE__, __LINE__))

[[noreturn]] inline void fuzz_fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

// The entry point every target defines, called by libFuzzer or by the replay driver.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
