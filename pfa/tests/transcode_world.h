// The world of the transcoding layer's tests: the fake location types (transcode_fake.h) over
// temporary files and pipes, open streams made as the open would make them, and text comparison
// that shows the first difference.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/crt/environ.h"
#include "compat/crt/streams.h"
#include "compat/paths/path_model.h"
#include "compat/tests/support.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/stdfs/streams/pfafs_streams.h"
#include "pfa/stdio/pfa_stdio.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/streams/transcode_seams.h"
#include "pfa/tests/pfa_test_support.h"
#include "pfa/tests/transcode_fake.h"

namespace transcode_world {

using namespace transcode_fake;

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
      out += i == at ? '|' : ' ';
      out += b;
    }
    return out;
  };
  return ::testing::AssertionFailure() << "lengths " << expected.size() << " and " << got.size()
                                       << ", first difference at " << at << "\n  expected" << hex(expected)
                                       << "\n  got     " << hex(got);
}

// ---- files -------------------------------------------------------------------------------------

// A temporary folder, also mapped as drive T: (for the standard file system's names), while the
// current drive stays C:, so that Linux paths keep their meaning.
class TempDir {
 public:
  TempDir() {
    path_ = compat_test::make_temp_drive("morvik-transcode", 'T');
    DWORD error = 0;
    compat_path_set_current("C:\\", error);
  }
  ~TempDir() {
    compat_path_reset();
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

// Where a stream's file is reached: the fake type over a file, the fake type over a pipe
// ("cat"; no positioning), the standard file system's own methods (the file by its name on
// drive T:), or the stdio type (the path is the name, "stdio://err" ...).
enum class Backend { Fake, Pipe, StdFs, Stdio };

inline void ensure_stdfs_registered() {
  if (pfaloc_get_func_low(PfaFopen, PLM_CALL_FLPPIPII, PfaStdFilesystem, nullptr) != 1) pfafs_register();
  if (pfaloc_get_func_low(PfaClaimLocation, PLM_CALL_FPPP, PfaStdio, nullptr) != 1) pfa_stdio_register();
}

// An open pfa: a real record, a zero-filled stream record as the open makes it, and the file
// behind it. `close` ends it as the close does: what the converters hold is written out, then
// everything is released.
class Stream {
 public:
  // Opens `path` (a file of a TempDir) with the runtime mode `mode`; through a pipe, mode "r"
  // reads the file and "w" writes it.
  Stream(const std::string& path, const char* mode, int encoding, Backend backend = Backend::Fake,
         bool binary = false)
      : backend_(backend) {
    ensure_registered();
    s_ = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
    s_->binary = binary ? 1 : 0;
    p_->obj_type = PFA_OBJ_FILE;
    if (backend == Backend::StdFs || backend == Backend::Stdio) {
      ensure_stdfs_registered();
      const std::string name = backend == Backend::Stdio ? path : "T:\\" + path.substr(path.rfind('/') + 1);
      EXPECT_EQ(pfa_set_name_string(p_, name.c_str()), 0) << name;
      p_->stream = s_;
      char os_path[PFA_NAME_SIZE] = {};
      EXPECT_EQ(pfaloc_call_FLPPIPII(p_, os_path, const_cast<char*>(mode), 0, nullptr, 0, 0), 0) << name;
    } else {
      if (backend == Backend::Fake)
        handle_.fp = crt::fopen(path.c_str(), mode);
      else if (mode[0] == 'w')
        handle_.fp = crt::_popen(("cat > '" + path + "'").c_str(), "w");
      else
        handle_.fp = crt::_popen(("cat '" + path + "'").c_str(), "r");
      EXPECT_NE(handle_.fp, nullptr) << path;
      s_->handle = &handle_;
      p_->loc_type = backend == Backend::Fake ? FILE_TYPE : PIPE_TYPE;
    }
    p_->encoding = encoding;
    p_->stream = s_;
    p_->flags |= PFA_F_OPEN;
  }
  ~Stream() { close(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  pfa* p() const { return p_.p; }
  pfa_stream* s() const { return s_; }
  // The runtime stream behind the pfa.
  crt::FILE* fp() const {
    if (backend_ == Backend::Fake || backend_ == Backend::Pipe) return handle_.fp;
    return s_ != nullptr && s_->handle != nullptr ? static_cast<pfafs_handle*>(s_->handle)->fp : nullptr;
  }

  int close() {
    if (s_ == nullptr) return 0;
    const int status = pfa_flush_conversion(p_);
    btk_uconv_release(&s_->file_conv);
    btk_uconv_release(&s_->caller_conv);
    pfa_stream_free_pivot(s_);
    if (backend_ == Backend::StdFs || backend_ == Backend::Stdio) {
      if (s_->handle != nullptr) pfaloc_call_FL(p_, PfaCloseFile);
    } else if (handle_.fp != nullptr) {
      crt::fclose(handle_.fp);
    }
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
      const int status = pfa_read_file(&count, p_, size, buffer.data(), mode);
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
  Backend backend_;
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

// The bytes of a UTF-16 text in UTF-16LE.
inline std::string utf16le(const std::u16string& text) {
  std::string bytes;
  for (char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

// The fixture of the layer's tests: a temporary folder, the fake types registered, the call
// log emptied, and the Unicode switch and the layer's environment switches as they were.
class TranscodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_registered();
    calls().clear();
    pfa_transcode_switches_reset();
  }
  void TearDown() override {
    uni_unicode_disabled = saved_unicode_;
    pfa_transcode_switches_reset();
  }
  std::string path(const char* leaf) const { return dir_.file(leaf); }
  // Unicode off for the rest of the test.
  void unicode_off() {
    uni_unicode_disabled = 1;
    pfa_transcode_switches_reset();
  }
  // Reads one piece with pfa_read_file: the status, and the piece in *piece.
  static int read(pfa* p, int size, char mode, std::string* piece) {
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\x7f');
    int count = -1;
    const int status = pfa_read_file(&count, p, size, buffer.data(), mode);
    piece->assign(buffer.data(), static_cast<size_t>(count < 0 ? 0 : count));
    if (mode == '\n' && count >= 0 && count < size) {
      EXPECT_EQ(buffer[static_cast<size_t>(count)], '\0');
    }
    return status;
  }

  TempDir dir_;
  unsigned char saved_unicode_ = uni_unicode_disabled;
};

}  // namespace transcode_world
