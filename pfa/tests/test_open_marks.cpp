// The byte-order mark and the file's encoding through the open and the transcoding layer, on
// the standard file system: appends to missing, empty and marked files, reads of "a+" and "r+"
// streams, writes of "r+" streams before any read, raw and code-page appends whose first bytes
// look like a mark.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "baselib/unicode/uni_tables.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/streams/transcode_seams.h"
#include "pfa/tests/open_world.h"
#include "pfa/tests/pfa_test_support.h"

namespace {

const std::string kMark8 = "\xEF\xBB\xBF";
const std::string kHello = "h\xC3\xA9llo \xD0\xB6";  // "héllo ж"

class Marks : public open_test::World {
 protected:
  std::string bytes(const std::string& leaf) const {
    std::ifstream in(folder + "/" + leaf, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Opens `leaf` in `mode` with `encoding`, writes `text`, closes.
  void write(const std::string& leaf, const char* mode, const std::string& text, int encoding = PFA_ENC_UNKNOWN) {
    pfa* p = file(leaf, PfaStdFilesystem);
    p->encoding = encoding;
    ASSERT_EQ(pfa_fopen(p, 0, mode), 0) << leaf << " " << mode;
    EXPECT_EQ(pfa_write_file(p, static_cast<int>(text.size()), text.data()), 0) << leaf << " " << mode;
    EXPECT_EQ(pfa_close(p), 0) << leaf << " " << mode;
  }
  // Everything an open stream reads from where it stands.
  static std::string read_rest(pfa* p) {
    std::string text;
    char buffer[64];
    int count = 0;
    while (pfa_read_file(&count, p, sizeof buffer, buffer, 0) == 0 && count > 0) text.append(buffer, count);
    return text;
  }
  // Opens `leaf` in `mode` with `encoding` and reads it whole.
  std::string read(const std::string& leaf, const char* mode = "r", int encoding = PFA_ENC_UNKNOWN) {
    pfa* p = file(leaf, PfaStdFilesystem);
    p->encoding = encoding;
    EXPECT_EQ(pfa_fopen(p, 0, mode), 0) << leaf << " " << mode;
    const std::string text = read_rest(p);
    EXPECT_EQ(pfa_close(p), 0) << leaf;
    return text;
  }
};

// Appended twice, a missing and an empty file end the same, with one mark, and read back both
// texts.
TEST_F(Marks, AnEmptyFileIsAppendedToAsAMissingOneIs) {
  const struct {
    int encoding;
    std::string first;  // what the first append makes of a missing file
  } cases[] = {
      {PFA_ENC_UNKNOWN, kMark8 + kHello},
      {2, std::string("\xFF\xFEh\0\xE9\0l\0l\0o\0 \0\x36\x04", 16)},
  };
  for (const auto& c : cases) {
    const std::string tag = std::to_string(c.encoding);
    touch("empty" + tag);
    for (const std::string& leaf : {"missing" + tag, "empty" + tag}) {
      write(leaf, "a", kHello, c.encoding);
      EXPECT_EQ(bytes(leaf), c.first) << leaf;
      write(leaf, "a", kHello, c.encoding);
      EXPECT_EQ(read(leaf, "r", c.encoding), kHello + kHello) << leaf;
    }
    EXPECT_EQ(bytes("empty" + tag), bytes("missing" + tag));
  }
}

// Read before any write, an "a+" stream skips the mark as "r" and "r+" do, in a file the layer
// converts (UTF-16LE) and in one it does not (UTF-8).
TEST_F(Marks, AReadBeforeAnyWriteSkipsTheMark) {
  const std::string files[] = {kMark8 + kHello, std::string("\xFF\xFEh\0\xE9\0l\0l\0o\0 \0\x36\x04", 16)};
  for (const std::string& content : files) {
    for (const char* mode : {"r", "r+", "a+"}) {
      touch("f.txt", content);
      pfa* p = file("f.txt", PfaStdFilesystem);
      ASSERT_EQ(pfa_fopen(p, 0, mode), 0) << mode;
      EXPECT_EQ(read_rest(p), kHello) << mode << " " << content.size();
      EXPECT_EQ(pfa_rewind(p), 0);
      EXPECT_EQ(read_rest(p), kHello) << mode << " " << content.size();
      EXPECT_EQ(pfa_close(p), 0);
    }
  }
}

// With a raw or code-page encoding, leading bytes that look like a mark are text: read, and
// read again after a rewind.
TEST_F(Marks, BytesLikeAMarkAreTextToRawAndCodePageStreams) {
  const std::string content = "\xFF\xFE" "ab";
  const struct {
    int encoding;
    std::string text;
  } cases[] = {{PFA_ENC_RAW, content}, {37, "\xC3\xBF\xC3\xBE" "ab"}};
  for (const auto& c : cases) {
    for (const char* mode : {"r", "r+", "a+"}) {
      touch("f.txt", content);
      pfa* p = file("f.txt", PfaStdFilesystem);
      p->encoding = c.encoding;
      ASSERT_EQ(pfa_fopen(p, 0, mode), 0) << mode;
      EXPECT_EQ(read_rest(p), c.text) << mode << " " << c.encoding;
      EXPECT_EQ(pfa_rewind(p), 0);
      EXPECT_EQ(read_rest(p), c.text) << mode << " " << c.encoding;
      EXPECT_EQ(pfa_close(p), 0);
    }
  }
}

// Written before any read, an "r+" stream settles from the file's first bytes as its first
// read would, and writes after the mark in the file's own encoding, with Unicode on and off.
TEST_F(Marks, AnUpdateWrittenBeforeAnyReadKeepsTheFilesEncodingAndMark) {
  const std::string le = "\xFF\xFE" + std::string("a\0b\0c\0d\0", 8);
  const struct {
    bool unicode;
    std::string before;
    const char* text;  // in the internal encoding
    std::string after;
  } cases[] = {
      {true, le, "X\xC3\xA9", "\xFF\xFE" + std::string("X\0\xE9\0c\0d\0", 8)},
      {false, le, "XY", "\xFF\xFE" + std::string("X\0Y\0c\0d\0", 8)},
      {true, kMark8 + "abcd", "X\xC3\xA9", kMark8 + "X\xC3\xA9" "d"},
  };
  const unsigned char saved = uni_unicode_disabled;
  for (const auto& c : cases) {
    uni_unicode_disabled = c.unicode ? 0 : 1;
    pfa_transcode_switches_reset();
    touch("f.txt", c.before);
    write("f.txt", "r+", c.text);
    EXPECT_EQ(bytes("f.txt"), c.after) << c.unicode << " " << c.before.size();
  }
  uni_unicode_disabled = saved;
  pfa_transcode_switches_reset();
}

// Processes that append to one new file at the same time: one mark, at the start, and every
// line whole. Each round starts its writers together on a new file, or on an empty one.
TEST_F(Marks, ConcurrentAppendersOfANewFileWriteOneMark) {
  constexpr int kRounds = 12, kWriters = 6, kLines = 3;
  for (int round = 0; round < kRounds; ++round) {
    const std::string leaf = "log" + std::to_string(round) + ".txt";
    if (round % 2 == 1) touch(leaf);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(start[1]);
        char go;
        const bool started = ::read(start[0], &go, 1) == 0;
        bool ok = started;
        for (int i = 0; i < kLines && ok; ++i) {
          pfa* p = file(leaf, PfaStdFilesystem);
          const std::string line = kHello + " " + std::to_string(w) + " " + std::to_string(i) + "\n";
          ok = pfa_fopen(p, 0, "a") == 0 && pfa_write_file(p, static_cast<int>(line.size()), line.data()) == 0 &&
               pfa_close(p) == 0;
        }
        _exit(ok ? 0 : 1);
      }
      writers.push_back(pid);
    }
    close(start[0]);
    close(start[1]);  // all writers go
    for (pid_t pid : writers) {
      int status = -1;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << leaf;
    }
    const std::string all = bytes(leaf);
    ASSERT_EQ(all.compare(0, kMark8.size(), kMark8), 0) << leaf;
    EXPECT_EQ(all.find(kMark8, 1), std::string::npos) << leaf;
    std::multiset<std::string> lines, expected;
    for (size_t at = kMark8.size(), end; at < all.size(); at = end + 1) {
      end = all.find('\n', at);
      if (end == std::string::npos) end = all.size();
      lines.insert(all.substr(at, end - at));
    }
    for (int w = 0; w < kWriters; ++w)
      for (int i = 0; i < kLines; ++i) expected.insert(kHello + " " + std::to_string(w) + " " + std::to_string(i));
    EXPECT_EQ(lines, expected) << leaf;
  }
}

}  // namespace
