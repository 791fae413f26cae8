// Every writing path of the file layer under a full disk and under an I/O error at each of its
// writes (a flush's included), syncs, closes and renames in turn, and a new text file under a
// position that cannot be read: the caller is told of the failure, never of a success, a file
// that was there before keeps what it held, and nothing half-made is left in the folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "compat/fs/fs_seams.h"
#include "pfa/bridge/pfa_bridge.h"
#include "pfa/crypt/pfa_and_copy.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_handle.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/services/pfa_services.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/tests/test_access_world.h"

namespace {

// More than one block of every buffer on the way, so that a path makes several writes.
std::string big_text(char letter) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += letter;
    text += std::to_string(i);
    text += '\n';
  }
  return text;
}

// A drive T: with the production location types.
class WriteFaults : public access_test::World {
 protected:
  void TearDown() override {
    for (pfa** p : {&source_, &target_})
      if (*p != nullptr) pfa_dispose(p);
    World::TearDown();
  }

  // A pfa of the name, opened with the mode and version mode unless `open` is false; the status
  // of the open in *status.
  pfa* named(const char* name, const char* mode, int version_mode, int* status) {
    pfa* p = pfa_new_from_name(name, mode, nullptr);
    EXPECT_NE(p, nullptr) << name;
    *status = p == nullptr ? -1 : pfa_fopen(p, version_mode, mode);
    return p;
  }

  std::string content(const std::string& leaf) const { return compat_test::read_file(at(leaf)); }
  void put(const std::string& leaf, const std::string& text) const { compat_test::write_file(at(leaf), text); }
  std::set<std::string> leaves() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) names.insert(entry.path().filename().string());
    return names;
  }

  // Runs `attempt` with the nth call of the `entries` (the writing ones unless given) failing,
  // for a full disk and an I/O error and n = 1, 2, ... until a run that none failed. `attempt`
  // answers whether its caller was told of a failure; `check(failed)` then looks at the files
  // and at what the folder holds, after every run. The calls an open makes before the caller's
  // stream stands (a probe's look at the file, a version's empty placeholder) write nothing of
  // the caller's: a failed close there may go untold, when all the caller wrote arrives whole.
  void at_every_call(const std::function<bool()>& attempt, const std::function<void(bool failed)>& check,
                     std::initializer_list<compat_fs_entry> entries = {compat_fs_entry::write, compat_fs_entry::fsync,
                                                                       compat_fs_entry::close, compat_fs_entry::rename,
                                                                       compat_fs_entry::renameat2}) {
    for (int error : {ENOSPC, EIO}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << (error == EIO ? "EIO" : "ENOSPC") << " at call " << n);
        bool told;
        bool failed;
        error_ = error;
        nth_ = n;
        {
          compat_fs_fault fault(entries, n, error);
          fault_ = &fault;
          opened_after_ = 0;
          told = attempt();
          failed = fault.fired();
          fault_ = nullptr;
        }
        if (failed && !told && n <= opened_after_) {
          check(false);
          continue;
        }
        EXPECT_EQ(told, failed);
        check(failed);
        if (!failed) calls_[error] = n - 1;
        if (!failed || HasFailure()) break;
      }
    }
  }

  // Opens target_ by name, writes the text whole and closes it: whether any step failed.
  bool write_whole(const char* name, const char* mode, int version_mode, const std::string& text) {
    int opened = 0;
    target_ = named(name, mode, version_mode, &opened);
    if (opened != 0) return true;
    opened_after_ = fault_->calls();
    const int written = pfa_write_file(target_, static_cast<int>(text.size()), text.data());
    const int closed = pfa_close(target_);
    return written != 0 || closed != 0;
  }

  pfa* source_ = nullptr;
  pfa* target_ = nullptr;
  compat_fs_fault* fault_ = nullptr;
  int opened_after_ = 0;
  int error_ = 0;
  int nth_ = 0;
  std::map<int, int> calls_;  // by error: the calls of the run that none failed
};

TEST_F(WriteFaults, TheWriteBackOfABorrowedStream) {
  const std::string donor = big_text('d');
  std::map<int, std::set<int>> after_rename;
  put("donor.txt", donor);
  at_every_call(
      [&] {
        put("t.txt", "old");
        int opened = 0;
        source_ = named("T:\\donor.txt", "rb", PFA_VERSION_NAMED, &opened);
        EXPECT_EQ(opened, 0);
        target_ = pfa_new_from_name("T:\\t.txt", "wb", nullptr);
        pfa_alt_stream_info record{target_, nullptr, PFA_ALT_WRITE_BACK, {'w'}};
        const int status = pfa_write_back_alt_stream(&record, source_);
        return status != 0;
      },
      [&](bool failed) {
        pfa_dispose(&source_);
        pfa_dispose(&target_);
        // Only the sync of the folder after the rename (its open, sync and close) fails with the
        // new content in place: the save is told it may not last.
        if (failed && content("t.txt") == donor) after_rename[error_].insert(nth_);
        else
          EXPECT_EQ(content("t.txt"), failed ? "old" : donor);
        EXPECT_EQ(content("donor.txt"), donor);
        EXPECT_EQ(leaves(), (std::set<std::string>{"donor.txt", "t.txt"}));
      });
  for (const auto& [error, calls] : calls_)
    EXPECT_EQ(after_rename[error], (std::set<int>{calls - 1, calls})) << error;
}

TEST_F(WriteFaults, TheEncryptedCopy) {
  const std::string data = big_text('s');
  put("src.bin", data);
  at_every_call(
      [&] {
        int opened = 0, also = 0;
        source_ = named("T:\\src.bin", "rb", PFA_VERSION_NAMED, &opened);
        target_ = named("T:\\dst.bin", "wb", PFA_VERSION_NAMED, &also);
        EXPECT_EQ(opened | also, 0);
        const int copied = pfa_and_copy(source_, target_, 0);
        const int closed = pfa_close(target_);
        const int source_closed = pfa_close(source_);
        return copied != 0 || closed != 0 || source_closed != 0;
      },
      [&](bool failed) {
        pfa_dispose(&source_);
        pfa_dispose(&target_);
        EXPECT_EQ(content("src.bin"), data);
        if (!failed) {
          EXPECT_EQ(content("dst.bin"), data);
        }
        EXPECT_EQ(leaves(), (std::set<std::string>{"src.bin", "dst.bin"}));
      });
}

// The next version is this open's own: one whose write or close failed goes again, so that the
// highest version is still the one before it, for a large text and for one short enough to
// fail only at the close.
TEST_F(WriteFaults, ANewVersionWrittenWithW) {
  for (const std::string& text : {big_text('v'), std::string("short")}) {
    SCOPED_TRACE(text.size());
    at_every_call(
        [&] {
          put("v.txt.1", "old");
          return write_whole("T:\\v.txt", "w", PFA_VERSION_NEXT, text);
        },
        [&](bool failed) {
          pfa_dispose(&target_);
          EXPECT_EQ(content("v.txt.1"), "old");
          if (failed) {
            EXPECT_EQ(leaves(), (std::set<std::string>{"v.txt.1"}));
            int status = 0;
            pfa* highest = named("T:\\v.txt", "r", PFA_VERSION_HIGHEST, &status);
            EXPECT_EQ(status, 0);
            char buffer[8] = {};
            int count = 0;
            EXPECT_EQ(pfa_read_file(&count, highest, sizeof buffer, buffer, 0), 0);
            EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "old");
            pfa_dispose(&highest);
          } else {
            EXPECT_EQ(leaves(), (std::set<std::string>{"v.txt.1", "v.txt.2"}));
            const std::string made = content("v.txt.2");
            EXPECT_EQ(made.substr(made.size() - std::min(made.size(), text.size())), text);
          }
          std::error_code ec;
          std::filesystem::remove(at("v.txt.2"), ec);
        });
  }
}

// A new text file whose first write puts a mark: a position that cannot be read or taken there
// fails the write, never a file without its mark.
TEST_F(WriteFaults, ANewMarkedFileWhosePositionCannotBeRead) {
  const std::string text = "h\xC3\xA9llo\n";
  at_every_call(
      [&] {
        std::error_code ec;
        std::filesystem::remove(at("m.txt"), ec);
        int opened = 0;
        target_ = named("T:\\m.txt", "w", PFA_VERSION_NAMED, &opened);
        if (opened != 0) return true;
        target_->encoding = 1;  // UTF-8, with its mark
        const int written = pfa_write_file(target_, static_cast<int>(text.size()), text.data());
        const int closed = pfa_close(target_);
        return written != 0 || closed != 0;
      },
      [&](bool failed) {
        pfa_dispose(&target_);
        if (!failed) {
          EXPECT_EQ(content("m.txt"), "\xEF\xBB\xBF" + text);
        }
        EXPECT_EQ(leaves(), (std::set<std::string>{"m.txt"}));
      },
      {compat_fs_entry::lseek});
}

TEST_F(WriteFaults, AnAppend) {
  const std::string old = "old line\n";
  const std::string more = big_text('a');
  at_every_call(
      [&] {
        put("log.txt", old);
        return write_whole("T:\\log.txt", "a", PFA_VERSION_NAMED, more);
      },
      [&](bool failed) {
        pfa_dispose(&target_);
        const std::string now = content("log.txt");
        EXPECT_EQ(now.substr(0, old.size()), old);
        if (!failed) {
          EXPECT_EQ(now, old + more);
        }
        EXPECT_EQ(leaves(), (std::set<std::string>{"log.txt"}));
      });
}

// The standard stream is, for the test, a runtime stream on a file (buffered as standard output
// is, or not at all as standard error is), put in place of glibc's while the pfa writes and
// closes; the stream itself stays open after the pfa's close, as a standard stream does, and
// what the pfa wrote is in the file once the pfa is closed.
TEST_F(WriteFaults, StandardOutputAndError) {
  const std::string text = big_text('o');
  for (const char* name : {"stdio://out", "stdio://err"}) {
    SCOPED_TRACE(name);
    const bool error_stream = name[8] == 'e';
    crt::FILE* stream = nullptr;
    std::string after_close;
    at_every_call(
        [&] {
          stream = crt::fopen("T:\\std.txt", "w");
          if (stream == nullptr) return true;
          if (error_stream) std::setvbuf(stream, nullptr, _IONBF, 0);
          crt::FILE* const saved = error_stream ? stderr : stdout;
          (error_stream ? stderr : stdout) = stream;
          const bool told = write_whole(name, "w", PFA_VERSION_NAMED, text);
          (error_stream ? stderr : stdout) = saved;
          after_close = content("std.txt");
          return told;
        },
        [&](bool failed) {
          pfa_dispose(&target_);
          crt::fclose(stream);
          if (!failed) {
            EXPECT_EQ(after_close, text);
          }
          EXPECT_EQ(leaves(), (std::set<std::string>{"std.txt"}));
        });
  }
}

// The write-back through the standard file system keeps its target the user's file: owner,
// group and mode stay, and through a symbolic link the file it names is written, the link kept.
TEST_F(WriteFaults, AWriteBackKeepsTheTargetsOwnerModeAndLink) {
  const std::string donor = big_text('k');
  put("donor.txt", donor);
  std::filesystem::create_directory(at("real"));
  put("real/t.txt", "old");
  std::filesystem::create_symlink("real/t.txt", at("t.txt"));
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(at("real/t.txt").c_str(), 1000, 1000), 0);
  }
  ASSERT_EQ(chmod(at("real/t.txt").c_str(), 0640), 0);
  int opened = 0;
  source_ = named("T:\\donor.txt", "rb", PFA_VERSION_NAMED, &opened);
  ASSERT_EQ(opened, 0);
  target_ = pfa_new_from_name("T:\\t.txt", "wb", nullptr);
  pfa_alt_stream_info record{target_, nullptr, PFA_ALT_WRITE_BACK, {'w'}};
  EXPECT_EQ(pfa_write_back_alt_stream(&record, source_), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(at("t.txt")));
  EXPECT_EQ(content("real/t.txt"), donor);
  struct stat st;
  ASSERT_EQ(stat(at("real/t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1000u);
    EXPECT_EQ(st.st_gid, 1000u);
  }
}

// A target that is not a disk file is written straight through: the write-back to standard
// output prints the donor and answers 0.
TEST_F(WriteFaults, AWriteBackToStandardOutputIsWrittenStraightThrough) {
  const std::string donor = big_text('p');
  put("donor.txt", donor);
  int opened = 0;
  source_ = named("T:\\donor.txt", "rb", PFA_VERSION_NAMED, &opened);
  ASSERT_EQ(opened, 0);
  crt::FILE* stream = crt::fopen("T:\\out.txt", "w");
  ASSERT_NE(stream, nullptr);
  crt::FILE* const saved = stdout;
  stdout = stream;
  target_ = pfa_new_from_name("stdio://out", "wb", nullptr);
  pfa_alt_stream_info record{target_, nullptr, PFA_ALT_WRITE_BACK, {'w'}};
  const int status = pfa_write_back_alt_stream(&record, source_);
  stdout = saved;
  crt::fclose(stream);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(content("out.txt"), donor);
}

}  // namespace
