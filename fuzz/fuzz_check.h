// What the fuzz targets share: a failed property ends the run as a crash does, so that
// libFuzzer keeps the input and the replay test fails on it.
#pragma once

#include <cstdarg>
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

// The x86-64 va_list record: offsets into the register save area (six general registers, then
// eight 16-byte vector registers), and the overflow area on the stack. The targets that drive a
// va_list engine lay out its arguments through it.
struct VaListRecord {
  unsigned gp_offset;
  unsigned fp_offset;
  void* overflow_arg_area;
  void* reg_save_area;
};
static_assert(sizeof(VaListRecord) == sizeof(va_list));
