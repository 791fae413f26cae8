// The transcoding layer against Python's codecs, for every encoding of the table: text written
// through the layer in random pieces gives Python's bytes (after the mark of the Unicode forms);
// read back with every read size from 1 to 40, as blocks and as lines, from a file and from a
// pipe, it is the text again; positions are the file's byte offsets and seeking to them reads
// the rest; reading and writing alternate in "r+" and "a+" as the file model says. Files are
// reached through the fake location type and through the standard file system's own methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pfa/tests/transcode_oracle.h"
#include "pfa/tests/transcode_world.h"

using namespace transcode_world;
using transcode_oracle::Codec;
using transcode_oracle::kCodecs;
using transcode_oracle::mark_of;
using transcode_oracle::oracle;
using transcode_oracle::Text;

namespace {

class Harness : public ::testing::TestWithParam<Codec> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(oracle().ok) << "python3 does not run";
    ensure_registered();
    id_ = GetParam().id;
    const size_t glyphs = oracle().repertoire.at(id_).size();
    // Every encoding holds the printable ASCII but '=' and some characters beyond it.
    ASSERT_GT(glyphs, 120u) << GetParam().python;
  }

  std::string path(const char* leaf) const { return dir_.file(leaf); }
  // The file of `text` as the layer writes it to a new file.
  std::string file_of(const Text& text) const { return mark_of(id_) + text.bytes; }

  TempDir dir_;
  int id_ = 0;
};

std::string codec_name(const ::testing::TestParamInfo<Codec>& info) {
  std::string name = info.param.python;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// The bytes of an ASCII text in the encoding, from the repertoire.
std::string encoded(const std::vector<transcode_oracle::Glyph>& glyphs, const std::string& ascii) {
  std::string bytes;
  for (char c : ascii)
    for (const auto& g : glyphs)
      if (g.utf8 == std::string(1, c)) bytes += g.bytes;
  return bytes;
}

// The fake file type and the standard file system's own stream methods.
constexpr Backend kFileBackends[] = {Backend::Fake, Backend::StdFs};
const char* backend_name(Backend backend) { return backend == Backend::Fake ? "fake type" : "standard file system"; }

// Cut points for writing `text` in pieces: anywhere, inside characters too.
std::vector<size_t> cuts(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<size_t> at{0};
  while (at.back() < length) at.push_back(std::min(length, at.back() + 1 + random() % 700));
  return at;
}

TEST_P(Harness, WritesWhatPythonEncodes) {
  const Text& text = oracle().whole.at(id_);
  // The whole text through Python at once, as well as character by character.
  ASSERT_TRUE(SameText(text.bytes, oracle().whole_by_python.at(id_)));
  for (Backend backend : kFileBackends) {
    Stream out(path("out"), "wb", id_, backend);
    const std::vector<size_t> at = cuts(text.utf8.size(), 7u);
    for (size_t i = 0; i + 1 < at.size(); ++i) {
      const std::string piece = text.utf8.substr(at[i], at[i + 1] - at[i]);
      // Three writers, each must leave a split character to the next.
      const int status = i % 3 == 0   ? pfa_write_file(out.p(), static_cast<int>(piece.size()), piece.data())
                         : i % 3 == 1 ? pfa_fputs(piece.c_str(), out.p())
                                      : pfa_printf(out.p(), "%s", piece.c_str());
      ASSERT_EQ(status, 0) << "piece " << i;
    }
    ASSERT_EQ(out.close(), 0);
    EXPECT_TRUE(SameText(file_of(text), file_bytes(path("out")))) << backend_name(backend);
  }
}

TEST_P(Harness, ReadsBackWithEveryReadSize) {
  const Text text = oracle().make_text(id_, 1500, 23u + static_cast<unsigned>(id_));
  put_file(path("in"), file_of(text));
  // The Unicode forms also sniffed from their mark.
  std::vector<int> requests{id_};
  if (id_ >= 1 && id_ <= 5) requests.push_back(PFA_ENC_UNKNOWN);
  for (Backend backend : kFileBackends) {
    for (int request : requests) {
      for (int size = 1; size <= 40; ++size) {
        for (char mode : {'\0', '\n'}) {
          if (mode == '\n' && size < 2) continue;
          Stream in(path("in"), "rb", request, backend);
          ASSERT_TRUE(SameText(text.utf8, in.read_all(size, mode)))
              << "size " << size << " mode " << int(mode) << " request " << request << " " << backend_name(backend);
        }
      }
    }
  }
  // Large reads: whole chunks and more than the pivot at once.
  for (int size : {1024, 1025, 4096, 65536}) {
    Stream in(path("in"), "rb", id_);
    EXPECT_TRUE(SameText(text.utf8, in.read_all(size, '\0'))) << size;
  }
}

TEST_P(Harness, ReadsFromAPipe) {
  const Text text = oracle().make_text(id_, 1500, 31u + static_cast<unsigned>(id_));
  put_file(path("in"), file_of(text));
  const int request = id_ >= 1 && id_ <= 5 ? PFA_ENC_UNKNOWN : id_;
  for (int size : {1, 2, 3, 4, 5, 17, 40, 4096}) {
    for (char mode : {'\0', '\n'}) {
      if (mode == '\n' && size < 2) continue;
      Stream in(path("in"), "r", request, Backend::Pipe);
      EXPECT_TRUE(SameText(text.utf8, in.read_all(size, mode))) << "size " << size << " mode " << int(mode);
    }
  }
}

// After each read the position is the byte offset of the next character not yet begun, and
// seeking there reads the rest of the text from that character.
TEST_P(Harness, PositionsAreByteOffsetsAndSeekBack) {
  const Text text = oracle().make_text(id_, 2500, 41u + static_cast<unsigned>(id_));
  const std::string file = file_of(text);
  const size_t mark = mark_of(id_).size();
  put_file(path("in"), file);
  for (int size : {1, 3, 7, 16, 40, 1000}) {
    for (char mode : {'\0', '\n'}) {
      if (mode == '\n' && size < 2) continue;  // room for the NUL alone
      const Backend backend = kFileBackends[static_cast<size_t>(size) % 2];
      SCOPED_TRACE(backend_name(backend));
      Stream in(path("in"), "rb", id_, backend);
      std::vector<std::pair<int32_t, size_t>> seen;      // position, character index
      std::vector<std::pair<int32_t, size_t>> raw_seen;  // position, bytes delivered
      std::mt19937 random_seek(static_cast<unsigned>(size));
      std::string got;
      std::vector<char> buffer(static_cast<size_t>(size) + 1);
      for (;;) {
        int count = 0;
        const int status = pfa_read_file(&count, in.p(), size, buffer.data(), mode);
        if (status == 5) break;
        ASSERT_EQ(status, 0);
        ASSERT_GT(count, 0);
        got.append(buffer.data(), static_cast<size_t>(count));
        const bool raw = pfa_needs_transcoding(in.p()) == 0;
        if (raw && random_seek() % 5 == 0) raw_seen.emplace_back(mark + got.size(), got.size());
        int32_t at = -1;
        ASSERT_EQ(pfa_get_file_position(in.p(), &at), 0);
        if (raw) {
          // The bytes are the file's: the position is just after those delivered.
          ASSERT_EQ(static_cast<size_t>(at), mark + got.size()) << "size " << size;
          continue;
        }
        // The first character not yet begun.
        const size_t next = static_cast<size_t>(
            std::lower_bound(text.utf8_at.begin(), text.utf8_at.end(), got.size()) - text.utf8_at.begin());
        ASSERT_EQ(static_cast<size_t>(at), mark + text.bytes_at[next])
            << "size " << size << " mode " << int(mode) << " after " << got.size();
        seen.emplace_back(at, next);
      }
      ASSERT_TRUE(SameText(text.utf8, got));
      std::mt19937 random(static_cast<unsigned>(size));
      for (int k = 0; k < 4 && !seen.empty(); ++k) {
        const auto& [at, next] = seen[random() % seen.size()];
        ASSERT_EQ(pfa_set_file_position(at, in.p()), 0);
        EXPECT_TRUE(SameText(text.utf8.substr(text.utf8_at[next]), in.read_all(size < 2 ? 2 : size, mode))) << "from " << at;
      }
      for (const auto& [at, delivered] : raw_seen) {
        if (random_seek() % 8 != 0) continue;
        ASSERT_EQ(pfa_set_file_position(at, in.p()), 0);
        EXPECT_TRUE(SameText(text.utf8.substr(delivered), in.read_all(size < 2 ? 2 : size, mode))) << "from " << at;
      }
      ASSERT_EQ(pfa_rewind(in.p()), 0);
      int32_t start = -1;
      EXPECT_EQ(pfa_get_file_position(in.p(), &start), 0);
      EXPECT_EQ(static_cast<size_t>(start), mark);
      EXPECT_TRUE(SameText(text.utf8, in.read_all(40, '\0')));
    }
  }
}

// "r+": reads, an overwrite at the logical position, reads again; the file is the model.
TEST_P(Harness, ReadWriteSwitchesInUpdateMode) {
  const Text text = oracle().make_text(id_, 2000, 53u + static_cast<unsigned>(id_));
  const std::vector<transcode_oracle::Glyph>& glyphs = oracle().repertoire.at(id_);
  const size_t mark = mark_of(id_).size();
  std::mt19937 random(static_cast<unsigned>(id_));
  for (int round = 0; round < 4; ++round) {
    put_file(path("rw"), file_of(text));
    std::string model = file_of(text);
    const Backend backend = kFileBackends[round % 2];
    SCOPED_TRACE(backend_name(backend));
    Stream rw(path("rw"), "rb+", id_, backend);
    // Some lines, then on to a character boundary (a long line is cut anywhere by the buffer).
    const int lines = 1 + static_cast<int>(random() % 12);
    std::string got;
    size_t next = 0;
    for (int i = 0; i < lines || text.utf8_at[next] != got.size(); ++i) {
      char line[300];
      int count = 0;
      ASSERT_EQ(pfa_read_file(&count, rw.p(), sizeof line, line, '\n'), 0);
      got.append(line, static_cast<size_t>(count));
      next = static_cast<size_t>(std::lower_bound(text.utf8_at.begin(), text.utf8_at.end(), got.size()) -
                                 text.utf8_at.begin());
    }
    // Replace the next characters by others of the same byte lengths.
    const size_t replaced = std::min<size_t>(1 + random() % 30, text.glyphs.size() - next);
    std::string patch_utf8, patch_bytes;
    for (size_t k = 0; k < replaced; ++k) {
      const size_t length = glyphs[static_cast<size_t>(text.glyphs[next + k])].bytes.size();
      for (;;) {
        const auto& g = glyphs[random() % glyphs.size()];
        if (g.bytes.size() != length) continue;
        patch_utf8 += g.utf8;
        patch_bytes += g.bytes;
        break;
      }
    }
    ASSERT_EQ(pfa_write_file(rw.p(), static_cast<int>(patch_utf8.size()), patch_utf8.data()), 0);
    model.replace(mark + text.bytes_at[next], patch_bytes.size(), patch_bytes);
    // Reading goes on just after the patch.
    const std::string rest = rw.read_all(37, '\0');
    EXPECT_TRUE(SameText(text.utf8.substr(text.utf8_at[next + replaced]), rest));
    // And writing after reading to the end appends.
    ASSERT_EQ(pfa_fputs("tail\n", rw.p()), 0);
    model += encoded(glyphs, "tail\n");
    ASSERT_EQ(rw.close(), 0);
    EXPECT_TRUE(SameText(model, file_bytes(path("rw")))) << "round " << round;
  }
}

// "a+": writes go to the end, with no second mark; reading afterwards sees the whole file.
TEST_P(Harness, AppendAndReadInAppendUpdateMode) {
  const Text text = oracle().make_text(id_, 800, 61u + static_cast<unsigned>(id_));
  const Text more = oracle().make_text(id_, 300, 67u + static_cast<unsigned>(id_));
  for (int run = 0; run < 4; ++run) {
    const bool read_first = run % 2 == 0;
    const Backend backend = kFileBackends[run / 2];
    SCOPED_TRACE(backend_name(backend));
    put_file(path("ap"), file_of(text));
    Stream ap(path("ap"), "ab+", id_, backend);
    if (read_first) {
      char line[100];
      int count = 0;
      ASSERT_EQ(pfa_read_file(&count, ap.p(), sizeof line, line, '\n'), 0);
    }
    ASSERT_EQ(pfa_write_file(ap.p(), static_cast<int>(more.utf8.size()), more.utf8.data()), 0);
    ASSERT_EQ(pfa_rewind(ap.p()), 0);
    EXPECT_TRUE(SameText(text.utf8 + more.utf8, ap.read_all(29, '\n'))) << "read first " << read_first;
    ASSERT_EQ(ap.close(), 0);
    EXPECT_TRUE(SameText(file_of(text) + more.bytes, file_bytes(path("ap"))));
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, Harness, ::testing::ValuesIn(kCodecs), codec_name);

}  // namespace
