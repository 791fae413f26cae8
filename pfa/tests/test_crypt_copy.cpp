// The encrypted copy's block logic over in-memory ends: whole cipher blocks enciphered per read
// (checked against nettle), tails written as read, the round trip, the copy without a key, read
// and write failures, and the key seam's check of statics written after start-up.
#include <gtest/gtest.h>
#include <nettle/twofish.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "baselib/tests/child.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "pfa/crypt/crypt_seams.h"
#include "pfa/crypt/pfa_and_copy.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A source that hands out its bytes in reads of at most `chunk`, failing at `fail_at` reads.
struct Source {
  // The next unread byte of data.
  Bytes data;
  size_t at = 0;
  // Largest read handed out; a read also stops at the caller's room and at the end of the data.
  int chunk = PFA_COPY_BLOCK_BYTES;
  // Reads made so far, counted from 0, the failing one included.
  int reads = 0;
  // Number of the read that fails; -1 lets every read succeed.
  int fail_at = -1;
};

// Collects what is written; each write's size goes into writes, a refused write as its size
// negated and with no bytes kept, which the failure test reads as the block that went unwritten.
struct Target {
  Bytes data;
  std::vector<int> writes;
  // Number of the write, counted from 0, that is refused.
  int fail_at = -1;
};

// Every message sent to record_report, as "who: text".
std::vector<std::string> reports;

int read_source(void* s, char* buffer, int room, int* count) {
  auto* source = static_cast<Source*>(s);
  // The counter rises even on the failing read, so fail_at 0 fails the very first read.
  if (source->reads++ == source->fail_at) return 1;
  const size_t n = std::min<size_t>({static_cast<size_t>(room), static_cast<size_t>(source->chunk),
                                     source->data.size() - source->at});
  // With no bytes left it answers 5; the tests expect the copy to end with 0 after this, as at the
  // end of the data.
  if (n == 0) return 5;
  std::copy_n(source->data.begin() + source->at, n, buffer);
  source->at += n;
  *count = static_cast<int>(n);
  return 0;
}

int write_target(void* t, const char* buffer, int count) {
  auto* target = static_cast<Target*>(t);
  // fail_at is compared with the number of writes already made, so fail_at 2 refuses the third
  // write.
  if (static_cast<int>(target->writes.size()) == target->fail_at) {
    target->writes.push_back(-count);
    return 1;
  }
  target->writes.push_back(count);
  target->data.insert(target->data.end(), buffer, buffer + count);
  return 0;
}

void record_report(const char* who, const char* format, ...) {
  // Messages longer than 255 characters are cut by vsnprintf.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  reports.push_back(std::string(who) + ": " + text);
}

Bytes random_bytes(size_t n, unsigned seed) {
  // A seeded generator, so each call with the same seed gives the same bytes on every run.
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(rng());
  return b;
}

class CryptCopy : public ::testing::Test {
 protected:
  void SetUp() override { reports.clear(); }
  // Clears the key so one test's key does not carry into the next, where a missing key changes
  // both the output and the reports.
  void TearDown() override { pfa_crypt_set_key(nullptr, 0); }

  // Direction 0 enciphers; the tests use non-zero values to decipher.
  int copy(Source& source, Target& target, int direction) {
    const pfa_copy_io io{&source, &target, read_source, write_target, record_report};
    return pfa_copy_blocks(&io, direction);
  }
};

// nettle's ECB over the first `whole` bytes of `data`, the rest unchanged.
Bytes nettle_ecb(const Bytes& key, const Bytes& data, size_t whole) {
  twofish_ctx ctx;
  Bytes padded = key;
  // Twofish takes keys of 16, 24 or 32 bytes, so shorter keys are zero-padded to the next of
  // these: a 5-byte key to 16, a 20-byte key to 24.
  padded.resize(key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32, 0);
  nettle_twofish_set_key(&ctx, padded.size(), padded.data());
  Bytes out = data;
  // whole must be a multiple of the 16-byte cipher block; bytes past it keep the copy of data made
  // above.
  nettle_twofish_encrypt(&ctx, whole, out.data(), data.data());
  return out;
}

// 40 bytes arrive in one read and leave in one write of 40: two 16-byte blocks (32 bytes)
// enciphered, the last 8 as read.
TEST_F(CryptCopy, ASixteenByteKeyEnciphersWholeBlocksAndWritesTheTailAsRead) {
  const Bytes key = random_bytes(16, 1);
  pfa_crypt_set_key(key.data(), 16);
  Source source{random_bytes(40, 2)};
  Target target;
  EXPECT_EQ(0, copy(source, target, 0));
  EXPECT_EQ(std::vector<int>{40}, target.writes);
  EXPECT_EQ(nettle_ecb(key, source.data, 32), target.data);
  EXPECT_TRUE(reports.empty());
}

TEST_F(CryptCopy, EveryReadIsRoundedToCipherBlocksWhateverTheKeyLength) {
  for (int key_length : {1, 5, 8, 12, 20, 24, 31, 32, 40}) {
    const Bytes key = random_bytes(key_length, key_length);
    pfa_crypt_set_key(key.data(), key_length);
    Source source{random_bytes(2 * PFA_COPY_BLOCK_BYTES + 1000, 3)};
    Target target;
    EXPECT_EQ(0, copy(source, target, 0));
    // Two blocks plus 1000 bytes give three reads and three writes of the same sizes.
    EXPECT_EQ((std::vector<int>{PFA_COPY_BLOCK_BYTES, PFA_COPY_BLOCK_BYTES, 1000}), target.writes);
    // A key longer than 32 bytes is cut to 32.
    const Bytes used(key.begin(), key.begin() + std::min(key_length, PFA_COPY_KEY_BYTES));
    // One ECB pass over the whole data matches only because each full read is a whole number of
    // cipher blocks; of the last 1000 bytes, 992 (62 blocks) are enciphered and 8 stay as read.
    EXPECT_EQ(nettle_ecb(used, source.data, source.data.size() / 16 * 16), target.data) << key_length;

    // Back: any non-zero direction deciphers.
    Source back{target.data};
    Target restored;
    EXPECT_EQ(0, copy(back, restored, key_length % 2 == 0 ? 1 : 3));
    EXPECT_EQ(source.data, restored.data) << key_length;
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(CryptCopy, AShortBlockFollowedByAnotherIsReported) {
  const Bytes key = random_bytes(32, 4);
  pfa_crypt_set_key(key.data(), 32);
  Source source{random_bytes(70, 5)};
  source.chunk = 20;  // 20, 20, 20, 10: each block's last 4 bytes stay as read
  Target target;
  EXPECT_EQ(0, copy(source, target, 0));
  EXPECT_EQ((std::vector<int>{20, 20, 20, 10}), target.writes);
  // One report per short read that another read follows: the first three 20-byte reads, not the
  // final 10 that ends the data.
  EXPECT_EQ((std::vector<std::string>(3, "pfa_and_copy: read size problem")), reports);
  Bytes expected;
  // Expected output piece by piece: each 20-byte piece has 16 bytes enciphered and 4 as read; the
  // last 10-byte piece holds no whole block and stays as read.
  for (size_t at = 0; at < 70; at += 20) {
    const Bytes piece(source.data.begin() + at, source.data.begin() + std::min<size_t>(at + 20, 70));
    const Bytes sealed = nettle_ecb(key, piece, piece.size() / 16 * 16);
    expected.insert(expected.end(), sealed.begin(), sealed.end());
  }
  EXPECT_EQ(expected, target.data);
}

TEST_F(CryptCopy, WithoutAKeyTheDataIsCopiedAsItIsAndReportedOnce) {
  // Four reads with no key, yet a single report for the whole copy.
  Source source{random_bytes(3 * PFA_COPY_BLOCK_BYTES + 7, 6)};
  Target target;
  EXPECT_EQ(0, copy(source, target, 0));
  EXPECT_EQ(source.data, target.data);
  EXPECT_EQ(std::vector<std::string>{"pfa_and_copy: no cipher key: copied without enciphering"}, reports);
}

TEST_F(CryptCopy, AnEmptySourceWritesNothing) {
  pfa_crypt_set_key("0123456789abcdef", 16);
  Source source;
  Target target;
  // The first read finds the end, so nothing is written and the copy succeeds.
  EXPECT_EQ(0, copy(source, target, 0));
  EXPECT_TRUE(target.writes.empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(CryptCopy, TheFirstFailedReadOrWriteEndsTheCopyWithAFailure) {
  pfa_crypt_set_key("0123456789abcdef", 16);
  constexpr int BLOCKS = 3;
  // Failing read n leaves the n blocks read before it written; even at 3, the read that would find
  // the end, the copy answers 1. Read failures send no report.
  for (int at = 0; at <= BLOCKS; ++at) {
    SCOPED_TRACE("read " + std::to_string(at));
    reports.clear();
    Source source{random_bytes(BLOCKS * PFA_COPY_BLOCK_BYTES, 7)};
    source.fail_at = at;  // the read after the last block is the one that finds the end
    Target target;
    EXPECT_EQ(1, copy(source, target, 0));
    EXPECT_EQ(std::vector<int>(at, PFA_COPY_BLOCK_BYTES), target.writes);
    EXPECT_TRUE(reports.empty());
  }
  // A refused write ends the copy at once with one "write problem" report.
  for (int at = 0; at < BLOCKS; ++at) {
    SCOPED_TRACE("write " + std::to_string(at));
    reports.clear();
    Source source{random_bytes(BLOCKS * PFA_COPY_BLOCK_BYTES, 7)};
    Target target;
    target.fail_at = at;
    EXPECT_EQ(1, copy(source, target, 0));
    std::vector<int> writes(at, PFA_COPY_BLOCK_BYTES);
    writes.push_back(-PFA_COPY_BLOCK_BYTES);  // nothing is written after the failed block
    EXPECT_EQ(writes, target.writes);
    EXPECT_EQ(std::vector<std::string>{"pfa_and_copy: write problem"}, reports);
  }
}

TEST_F(CryptCopy, TheSetUpCanBeCheckedBeforeTheTargetIsTouched) {
  pfa_crypt_set_key("0123456789abcdef0123", 20);
  pfa_copy_cipher c;
  // Direction 4 counts as decipher; the 20-byte key is set up as a 192-bit key, matching
  // nettle_ecb's padding to 24 bytes.
  ASSERT_EQ(0, pfa_copy_cipher_setup(&c, 4));
  EXPECT_EQ(1, c.decipher);
  EXPECT_EQ(0, c.plain);
  EXPECT_EQ(192, c.key.key_bits);
  pfa_crypt_set_key(nullptr, 0);
  // With no key the setup still succeeds and marks the copy as plain.
  ASSERT_EQ(0, pfa_copy_cipher_setup(&c, 0));
  EXPECT_EQ(1, c.plain);
}

TEST_F(CryptCopy, TheKeySeamChecksTheStaticsItWrites) {
  // Runs in a child process so the reporter and the statics marked here stay out of the other
  // tests; the child prints its reports for the parent to compare.
  ChildResult r = run_in_child([] {
    thr_set_mt_safe_reporter(record_report);
    // Before the statics are marked, setting the key reports nothing, so the output starts with
    // the "-" marker.
    pfa_crypt_set_key("k", 1);
    reports.push_back("-");
    thr_mt_safe_static_add("crypt_key");
    thr_mt_safe_static_add("crypt_key_length");
    // Once both statics are marked, the same call reports each of them through the reporter, and
    // the child still exits with 0.
    pfa_crypt_set_key("k", 1);
    for (const std::string& line : reports) std::printf("%s\n", line.c_str());
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out,
            "-\n"
            "AbortIfInMTSafeSet: The program uses static/global data (crypt_key) in an unproper way\n"
            "AbortIfInMTSafeSet: The program uses static/global data (crypt_key_length) in an unproper way\n");
}

}  // namespace
