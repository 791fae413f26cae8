// Fake location types whose stream methods work on a real file through the runtime's FILE:
// PfaSandbox (an id this system leaves free) with positioning, PfaExchange without it, as
// standard input is. Each method notes what it was asked in a call log. Shared by the tests of
// the transcoding layer and its benchmark.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "compat/crt/streams.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/streams/pfa_stream.h"

namespace transcode_fake {

inline constexpr int FILE_TYPE = PfaSandbox;   // positionable, over a file
inline constexpr int PIPE_TYPE = PfaExchange;  // no positioning, over a pipe

// What the fake's methods were asked, one entry a call ("read 4", "fgets 1025", "seek 3", ...),
// while `logging` is on.
inline bool logging = true;
inline std::vector<std::string>& calls() {
  static std::vector<std::string> log;
  return log;
}
inline void note(const std::string& what) { calls().push_back(what); }

struct FakeHandle {
  crt::FILE* fp;
};
inline crt::FILE* fp_of(pfa_stream* s) {
  return s != nullptr && s->handle != nullptr ? static_cast<FakeHandle*>(s->handle)->fp : nullptr;
}

inline int fake_read(pfa*, pfa_stream* s, void* buffer, void* count, int size) {
  if (logging) note("read " + std::to_string(size));
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  const size_t n = crt::fread(buffer, 1, static_cast<size_t>(size), fp);
  *static_cast<int*>(count) = static_cast<int>(n);
  if (n > 0) return 0;
  return std::ferror(fp) ? 1 : 5;
}

// As fgets, with the true count (a NUL in the line is one of its bytes).
inline int fake_fgets(pfa*, pfa_stream* s, void* buffer, void* count, int size) {
  if (logging) note("fgets " + std::to_string(size));
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  char* out = static_cast<char*>(buffer);
  int n = 0;
  for (int c; n < size - 1 && (c = crt::fgetc(fp)) != EOF;) {
    out[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (size > 0) out[n] = '\0';
  *static_cast<int*>(count) = n;
  if (n > 0) return 0;
  return std::ferror(fp) ? 1 : 5;
}

inline int fake_write(pfa*, pfa_stream* s, void* data, int size, int) {
  if (logging) note("write " + std::to_string(size));
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  return crt::fwrite(data, static_cast<size_t>(size), 1, fp) == 1 ? 0 : 1;
}

inline int fake_flush(pfa*, pfa_stream* s) {
  crt::FILE* fp = fp_of(s);
  return fp != nullptr && crt::fflush(fp) == 0 ? 0 : 1;
}

// As the runtime's ftell: -1 stored (and 0 answered) when the position is unknown.
inline int fake_get_position(pfa*, pfa_stream* s, void* position) {
  if (logging) note("tell");
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  *static_cast<int32_t*>(position) = crt::ftell(fp);
  return 0;
}

inline int fake_set_position(pfa*, pfa_stream* s, void* position) {
  const int32_t at = *static_cast<int32_t*>(position);
  if (logging) note("seek " + std::to_string(at));
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  return crt::fseek(fp, at, SEEK_SET) == 0 ? 0 : 1;
}

inline int fake_rewind(pfa*, pfa_stream* s) {
  if (logging) note("rewind");
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  crt::rewind(fp);
  return 0;
}

inline int fake_unwind(pfa*, pfa_stream* s) {
  if (logging) note("unwind");
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  return crt::fseek(fp, 0, SEEK_END) == 0 ? 0 : 1;
}

inline int fake_fseek(pfa*, pfa_stream* s, void* buffer, int, int offset, int size) {
  if (logging) note("fseek " + std::to_string(offset) + " " + std::to_string(size));
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr || crt::fseek(fp, offset, SEEK_SET) != 0) return 1;
  crt::fread(buffer, 1, static_cast<size_t>(size), fp);
  return 0;
}

// Registers both fake types unless they are. A registry reset by another test forgets them, and
// another test may have left types of its own in the same ids: then the registry starts again
// from the production types.
inline void ensure_registered() {
  const auto ours = [](int type) {
    pfa_loc_fn read = nullptr;
    return pfaloc_get_func_low(PfaReadFile, PLM_CALL_FLPPI, type, &read) == 1 &&
           read == reinterpret_cast<pfa_loc_fn>(&fake_read);
  };
  if (ours(FILE_TYPE) && ours(PIPE_TYPE)) return;
  pfaloc_reset_registry();
  pfafs_register();
  pfafs_unc_register();
  for (int type : {FILE_TYPE, PIPE_TYPE}) {
    pfa_loc_register_setup(type, 1);
    pfa_loc_register_method(type, PfaReadFile, &fake_read);
    pfa_loc_register_method(type, PfaFgets, &fake_fgets);
    pfa_loc_register_method(type, PfaWriteFile, &fake_write);
    pfa_loc_register_method(type, PfaFlushFile, &fake_flush);
    if (type == FILE_TYPE) {
      pfa_loc_register_method(type, PfaGetFilePosition, &fake_get_position);
      pfa_loc_register_method(type, PfaSetFilePosition, &fake_set_position);
      pfa_loc_register_method(type, PfaRewindFile, &fake_rewind);
      pfa_loc_register_method(type, PfaUnwindFile, &fake_unwind);
      pfa_loc_register_method(type, PfaFseek, &fake_fseek);
    }
    pfa_loc_register_setup(0, 0);
  }
}

}  // namespace transcode_fake
