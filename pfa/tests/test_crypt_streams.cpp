// The encrypted copy between two open pfa streams on real files, what it answers when the
// target's device refuses its writes, and the write-back of a lent stream that runs through it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "baselib/tests/child.h"
#include "compat/fs/fs_seams.h"
#include "pfa/crypt/crypt_seams.h"
#include "pfa/crypt/pfa_and_copy.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/services/pfa_services.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/tests/test_access_world.h"

namespace {

// A drive T: with the production location types, as the access tests set it up.
class CryptStreams : public access_test::World {
 protected:
  void TearDown() override {
    for (pfa** p : {&source_, &target_})
      if (*p != nullptr) pfa_dispose(p);
    pfa_crypt_set_key(nullptr, 0);
    World::TearDown();
  }

  pfa* open(const char* name, const char* mode) {
    pfa* p = pfa_new_from_name(name, mode, nullptr);
    EXPECT_NE(p, nullptr) << name;
    if (p != nullptr) {
      EXPECT_EQ(pfa_fopen(p, PFA_VERSION_NAMED, mode), 0) << name;
    }
    return p;
  }

  pfa* source_ = nullptr;
  pfa* target_ = nullptr;
};

TEST_F(CryptStreams, WithoutAKeyTheWholeContentGoesAcrossAsItIs) {
  std::string data;
  for (int i = 0; i < 40000; ++i) data += static_cast<char>(i * 7);  // more than two blocks
  compat_test::write_file(at("src.bin"), data);
  source_ = open("T:\\src.bin", "rb");
  target_ = open("T:\\dst.bin", "wb");
  EXPECT_EQ(pfa_and_copy(source_, target_, 0), 0);
  EXPECT_EQ(pfa_dispose(&target_), 0);
  EXPECT_EQ(compat_test::read_file(at("dst.bin")), data);
}

TEST_F(CryptStreams, EnciphersAndDeciphersBackToTheSameBytes) {
  const std::string data(1000, 'q');  // whole cipher blocks and an 8-byte tail
  compat_test::write_file(at("plain.bin"), data);
  const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  pfa_crypt_set_key(key, sizeof key);
  source_ = open("T:\\plain.bin", "rb");
  target_ = open("T:\\secret.bin", "wb");
  EXPECT_EQ(pfa_and_copy(source_, target_, 0), 0);
  pfa_dispose(&source_);
  pfa_dispose(&target_);
  const std::string secret = compat_test::read_file(at("secret.bin"));
  ASSERT_EQ(secret.size(), data.size());
  EXPECT_NE(secret.substr(0, 992), data.substr(0, 992));
  EXPECT_EQ(secret.substr(992), data.substr(992));
  source_ = open("T:\\secret.bin", "rb");
  target_ = open("T:\\back.bin", "wb");
  EXPECT_EQ(pfa_and_copy(source_, target_, 1), 0);
  pfa_dispose(&target_);
  EXPECT_EQ(compat_test::read_file(at("back.bin")), data);
}

TEST_F(CryptStreams, RefusesPfasThatAreNotOpenBinaryStreams) {
  compat_test::write_file(at("a.txt"), "text\n");
  source_ = open("T:\\a.txt", "r");  // not binary
  target_ = open("T:\\b.bin", "wb");
  EXPECT_EQ(pfa_and_copy(source_, target_, 0), 21);
  EXPECT_EQ(pfa_and_copy(target_, source_, 0), 21);
  EXPECT_EQ(pfa_and_copy(nullptr, target_, 0), 11);
  EXPECT_EQ(pfa_and_copy(target_, nullptr, 0), 11);
  pfa* closed = pfa_new_from_name("T:\\a.txt", "r", nullptr);
  EXPECT_EQ(pfa_and_copy(closed, target_, 0), 11);
  pfa_free_zem_file(&closed);
  pfa_dispose(&target_);
  EXPECT_EQ(compat_test::read_file(at("b.bin")), "");
}

// A target on a full device: a write that reaches the device fails the copy, and bytes that
// waited in the target's buffer fail its close. A stream that lost a block fails its close too.
TEST_F(CryptStreams, AFullDeviceFailsTheCopyOrTheClose) {
  ASSERT_EQ(symlink("/dev/full", at("full.bin").c_str()), 0);
  const struct {
    size_t size;
    int copy;
  } cases[] = {{40, 0}, {40000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    compat_test::write_file(at("src.bin"), std::string(c.size, 'f'));
    source_ = open("T:\\src.bin", "rb");
    target_ = open("T:\\full.bin", "wb");
    EXPECT_EQ(pfa_and_copy(source_, target_, 0), c.copy);
    EXPECT_EQ(pfa_close(target_), 1);
    pfa_dispose(&target_);
    pfa_dispose(&source_);
  }
}

// The file grows no further than a limit set after each block in turn: every write position
// fails once, and the copy answers the failure there.
TEST_F(CryptStreams, AWriteRefusedAtAnyBlockFailsTheCopy) {
  constexpr int BLOCKS = 24;
  std::string data;
  for (int i = 0; i < BLOCKS * PFA_COPY_BLOCK_BYTES; ++i) data += static_cast<char>(i * 13);
  compat_test::write_file(at("src.bin"), data);
  ChildResult r = run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    for (int at_block = 0; at_block < BLOCKS; ++at_block) {
      source_ = open("T:\\src.bin", "rb");
      target_ = open("T:\\dst.bin", "wb");
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      const rlim_t unlimited = limit.rlim_cur;
      limit.rlim_cur = static_cast<rlim_t>(at_block) * PFA_COPY_BLOCK_BYTES + 100;
      setrlimit(RLIMIT_FSIZE, &limit);
      const int copied = pfa_and_copy(source_, target_, 0);
      const int closed = pfa_close(target_);
      limit.rlim_cur = unlimited;
      setrlimit(RLIMIT_FSIZE, &limit);
      std::printf("%d %d %d\n", at_block, copied, closed);
      pfa_dispose(&target_);
      pfa_dispose(&source_);
    }
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  std::string expected;
  for (int at_block = 0; at_block < BLOCKS; ++at_block) expected += std::to_string(at_block) + " 1 1\n";
  EXPECT_EQ(r.out, expected);
}

// The names in the drive's folder.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// On the standard file system the target takes the donor's content and keeps its mode; a disk
// that refuses to take the new file's data, to put it on the disk or to rename it leaves the
// target as it was and no new file behind.
TEST_F(CryptStreams, AWriteBackReplacesItsTargetOrLeavesItAlone) {
  static int refusal;
  enum { NONE, SYNC, RENAME, WRITE };
  compat_fs_syscalls t = compat_fs_kernel_syscalls();
  t.fsync = [](int fd) {
    if (refusal != SYNC) return compat_fs_kernel_syscalls().fsync(fd);
    errno = EIO;
    return -1;
  };
  t.rename = [](const char* from, const char* to) {
    if (refusal != RENAME) return compat_fs_kernel_syscalls().rename(from, to);
    errno = ENOSPC;
    return -1;
  };
  compat_seam_scope scope(compat_fs_syscalls_seam(), &t);
  for (int r : {NONE, SYNC, RENAME, WRITE}) {
    SCOPED_TRACE(r);
    refusal = r;
    compat_test::write_file(at("t.txt"), "old");
    ASSERT_EQ(chmod(at("t.txt").c_str(), 0640), 0);
    compat_test::write_file(at("d.txt"), std::string(40000, 'n'));
    source_ = open("T:\\d.txt", "rb");
    target_ = pfa_new_from_name("T:\\t.txt", "w", nullptr);
    pfa_alt_stream_info record{nullptr, target_, PFA_ALT_WRITE_BACK, {0}};
    int status = -1;
    if (r == WRITE) {
      // The file may not grow past 100 bytes: the new file's first write fails.
      ChildResult child = run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::printf("%d", pfa_write_back_alt_stream(&record, source_));
      });
      ASSERT_TRUE(child.exited_with(0)) << child.describe();
      status = std::stoi(child.out);
    } else {
      status = pfa_write_back_alt_stream(&record, source_);
    }
    EXPECT_EQ(status == 0, r == NONE) << status;
    EXPECT_EQ(compat_test::read_file(at("t.txt")), r == NONE ? std::string(40000, 'n') : "old");
    struct stat sb {};
    ASSERT_EQ(stat(at("t.txt").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(root_), (std::set<std::string>{"d.txt", "t.txt"}));
    pfa_dispose(&source_);
    pfa_free_zem_file(&target_);
  }
  refusal = NONE;
}

}  // namespace
