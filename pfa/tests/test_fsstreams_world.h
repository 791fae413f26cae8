// The world of the stream-method tests: a temporary drive T:, the production registry of the
// location types (so names parse as the file layer parses them), and files opened by calling
// the methods directly with a real pfa and a zero-filled stream record.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "compat/tests/support.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/stdio/pfa_stdio.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/tests/pfa_test_support.h"

namespace fsstreams_test {

// The production registry, with the stdio type too when the standard file system's
// registration does not bring it.
inline void register_location_types() {
  pfaloc_reset_registry();
  pfafs_register();
  if (pfaloc_get_func_low(PfaClaimLocation, PLM_CALL_FPPP, PfaStdio, nullptr) != 1) pfa_stdio_register();
}

// A pfa named by `text`, with its stream record and the path buffer of its opener. The
// handle, when one is left, is closed at the end.
struct Opened {
  ScopedPfa p;
  pfa_stream stream{};
  char path[PFA_NAME_SIZE] = {};
  int status = -1;

  explicit Opened(const std::string& text) { EXPECT_EQ(pfa_set_name_string(p, text.c_str()), 0) << text; }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() {
    if (stream.handle != nullptr) pfafs_close_file(p, &stream);
  }
  pfafs_handle* handle() const { return static_cast<pfafs_handle*>(stream.handle); }
  // The handle's stream, or null.
  crt::FILE* fp() const { return handle() != nullptr ? handle()->fp : nullptr; }
  // For the traces of tests that run on both kinds of handle.
  const char* kind() const { return handle() == nullptr ? "closed" : handle()->fd == -1 ? "stream" : "descriptor"; }
};

class World : public compat_test::temp_drive_test {
 protected:
  World() : compat_test::temp_drive_test("pfafs-streams", 'T') {}

  void SetUp() override {
    compat_test::temp_drive_test::SetUp();
    register_location_types();
  }
  void TearDown() override {
    register_location_types();
    compat_test::temp_drive_test::TearDown();
  }

  // The name of a file below T:'s root, as the file layer writes it.
  static std::string name(const std::string& rel) { return "T:\\" + rel; }

  void put(const std::string& rel, const std::string& bytes) { compat_test::write_file(at(rel), bytes); }
  std::string content(const std::string& rel) const { return compat_test::read_file(at(rel)); }

  std::unique_ptr<Opened> fopen(const std::string& rel, const char* mode) {
    auto f = std::make_unique<Opened>(name(rel));
    f->status = pfafs_fopen(f->p, &f->stream, f->path, const_cast<char*>(mode), 0, nullptr, 0, 0);
    return f;
  }
  std::unique_ptr<Opened> open(const std::string& rel, int flags, int permission = 0x180) {
    auto f = std::make_unique<Opened>(name(rel));
    f->status = pfafs_open(f->p, &f->stream, f->path, flags, permission, 0);
    return f;
  }
  // The file opened both ways, as a runtime stream with `mode` and by descriptor with `flags`;
  // a failed open is a test failure.
  struct Both {
    std::unique_ptr<Opened> stream, descriptor;
  };
  Both both(const std::string& rel, const char* mode, int flags) {
    Both b{fopen(rel, mode), open(rel, flags)};
    EXPECT_EQ(b.stream->status, 0) << rel;
    EXPECT_EQ(b.descriptor->status, 0) << rel;
    return b;
  }
};

}  // namespace fsstreams_test
