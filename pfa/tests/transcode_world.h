// The world of the transcoding layer's tests: a fake location type whose stream methods work on
// a real file through the runtime's FILE (registered as PfaSandbox, an id this system leaves
// free), a variant without positioning over a pipe (PfaExchange, as standard input is), open
// streams made as the open would make them, and the call log of the fake's methods.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "compat/crt/environ.h"
#include "compat/crt/streams.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "baselib/unicode/uconv.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/streams/transcode_seams.h"
#include "pfa/tests/pfa_test_support.h"

namespace transcode_world {

inline constexpr int FILE_TYPE = PfaSandbox;   // positionable, over a file
inline constexpr int PIPE_TYPE = PfaExchange;  // no positioning, over a pipe

// What the fake's methods were asked, one entry a call ("read 4", "fgets 1025", "set 3", ...).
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
  note("read " + std::to_string(size));
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  const size_t n = crt::fread(buffer, 1, static_cast<size_t>(size), fp);
  *static_cast<int*>(count) = static_cast<int>(n);
  if (n > 0) return 0;
  return std::ferror(fp) ? 1 : 5;
}

// As fgets, with the true count (a NUL in the line is one of its bytes).
inline int fake_fgets(pfa*, pfa_stream* s, void* buffer, void* count, int size) {
  note("fgets " + std::to_string(size));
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
  note("write " + std::to_string(size));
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
  note("tell");
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  *static_cast<int32_t*>(position) = crt::ftell(fp);
  return 0;
}

inline int fake_set_position(pfa*, pfa_stream* s, void* position) {
  const int32_t at = *static_cast<int32_t*>(position);
  note("seek " + std::to_string(at));
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  return crt::fseek(fp, at, SEEK_SET) == 0 ? 0 : 1;
}

inline int fake_rewind(pfa*, pfa_stream* s) {
  note("rewind");
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  crt::rewind(fp);
  return 0;
}

inline int fake_unwind(pfa*, pfa_stream* s) {
  note("unwind");
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr) return 9;
  return crt::fseek(fp, 0, SEEK_END) == 0 ? 0 : 1;
}

inline int fake_fseek(pfa*, pfa_stream* s, void* buffer, int, int offset, int size) {
  note("fseek " + std::to_string(offset) + " " + std::to_string(size));
  crt::FILE* fp = fp_of(s);
  if (fp == nullptr || crt::fseek(fp, offset, SEEK_SET) != 0) return 1;
  crt::fread(buffer, 1, static_cast<size_t>(size), fp);
  return 0;
}

// Registers both fake types unless they are (a registry reset by another test forgets them).
inline void ensure_registered() {
  for (int type : {FILE_TYPE, PIPE_TYPE}) {
    if (pfaloc_get_func_low(PfaReadFile, PLM_CALL_FLPPI, type, nullptr) == 1) continue;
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

// Two texts compared by their first difference, shown in hex around it (texts here are long).
inline ::testing::AssertionResult SameText(const std::string& expected, const std::string& got) {
  if (expected == got) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
  auto hex = [at](const std::string& s) {
    std::string out;
    const size_t from = at > 8 ? at - 8 : 0;
    for (size_t i = from; i < s.size() && i < at + 16; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(s[i]));
      out += (i == at ? "|" : " ") + std::string(b);
    }
    return out;
  };
  return ::testing::AssertionFailure() << "lengths " << expected.size() << " and " << got.size()
                                       << ", first difference at " << at << "\n  expected" << hex(expected)
                                       << "\n  got     " << hex(got);
}

// ---- files -------------------------------------------------------------------------------------

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/morvik-transcode-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const std::string& leaf) const { return path_ + "/" + leaf; }

 private:
  std::string path_;
};

inline void put_file(const std::string& path, const std::string& bytes) {
  crt::FILE* f = crt::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) crt::fwrite(bytes.data(), 1, bytes.size(), f);
  crt::fclose(f);
}

inline std::string file_bytes(const std::string& path) {
  std::string bytes;
  if (crt::FILE* f = crt::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = crt::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    crt::fclose(f);
  }
  return bytes;
}

// ---- open streams ------------------------------------------------------------------------------

// An open pfa of the fake type: a real record, a zero-filled stream record as the open makes
// it, and the runtime stream behind it. `close` ends it as the close does: what the converters
// hold is written out, then everything is released.
class Stream {
 public:
  // Opens `path` with the runtime mode `mode` (a file), or through "cat" (a pipe: mode "r"
  // reads the file, "w" writes it).
  Stream(const std::string& path, const char* mode, int encoding, bool positioned = true, bool binary = false) {
    ensure_registered();
    if (positioned)
      handle_.fp = crt::fopen(path.c_str(), mode);
    else if (mode[0] == 'w')
      handle_.fp = crt::_popen(("cat > '" + path + "'").c_str(), "w");
    else
      handle_.fp = crt::_popen(("cat '" + path + "'").c_str(), "r");
    EXPECT_NE(handle_.fp, nullptr) << path;
    s_ = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
    s_->handle = &handle_;
    s_->binary = binary ? 1 : 0;
    p_->loc_type = positioned ? FILE_TYPE : PIPE_TYPE;
    p_->obj_type = PFA_OBJ_FILE;
    p_->encoding = encoding;
    p_->stream = s_;
    p_->flags |= PFA_F_OPEN;
  }
  ~Stream() { close(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  pfa* p() const { return p_.p; }
  pfa_stream* s() const { return s_; }
  crt::FILE* fp() const { return handle_.fp; }

  int close() {
    if (s_ == nullptr) return 0;
    const int status = pfa_flush_conversion(p_);
    btk_uconv_release(&s_->file_conv);
    btk_uconv_release(&s_->caller_conv);
    pfa_stream_free_pivot(s_);
    if (handle_.fp != nullptr) crt::fclose(handle_.fp);
    handle_.fp = nullptr;
    memmgr_freemem(s_);
    s_ = nullptr;
    p_->stream = nullptr;
    p_->flags &= ~PFA_F_OPEN;
    return status;
  }

  // Reads everything with reads of `size` in `mode`; each piece is checked against the mode's
  // rules (a line ends with its newline, or a U+0000 of a converted file, or fills size - 1
  // bytes, or ends the file).
  std::string read_all(int size, char mode, std::vector<std::string>* pieces = nullptr) {
    std::vector<std::string> own;
    if (pieces == nullptr) pieces = &own;
    std::string text;
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    for (int guard = 0; guard < 1 << 22; ++guard) {
      int count = -1;
      buffer[static_cast<size_t>(size)] = '\x7f';
      const int status = pfa_read_file_next(&count, p_, size, buffer.data(), mode);
      if (status == 5) {
        EXPECT_EQ(count, 0);
        break;
      }
      EXPECT_EQ(status, 0) << "read of " << size << " after " << text.size() << " bytes";
      EXPECT_GT(count, 0) << "read of " << size << " after " << text.size() << " bytes";
      if (status != 0 || count <= 0) break;
      EXPECT_LE(count, mode == '\n' ? size - 1 : size);
      EXPECT_EQ(buffer[static_cast<size_t>(size)], '\x7f') << "written past the buffer";
      if (mode == '\n') {
        EXPECT_EQ(buffer[static_cast<size_t>(count)], '\0');
      }
      pieces->emplace_back(buffer.data(), static_cast<size_t>(count));
      text += pieces->back();
    }
    if (mode == '\n') {
      for (size_t i = 0; i + 1 < pieces->size(); ++i) {
        const std::string& line = (*pieces)[i];
        const char last = line.empty() ? 'x' : line.back();
        EXPECT_TRUE(last == '\n' || last == '\0' || static_cast<int>(line.size()) == size - 1)
            << "line " << i << " of size " << size << " ends short without its newline";
      }
    }
    return text;
  }

 private:
  ScopedPfa p_;
  pfa_stream* s_ = nullptr;
  FakeHandle handle_{nullptr};
};

// Sets an environment switch of the layer for one test and forgets the switches around it.
class ScopedSwitch {
 public:
  explicit ScopedSwitch(const char* name) : name_(name) {
    crt::_putenv((name_ + "=1").c_str());
    pfa_transcode_switches_reset();
  }
  ~ScopedSwitch() {
    crt::_putenv((name_ + "=").c_str());
    pfa_transcode_switches_reset();
  }

 private:
  std::string name_;
};

}  // namespace transcode_world
