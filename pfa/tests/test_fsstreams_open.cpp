// Opening and closing files through the stream methods of the standard file system and of
// shares, truncation, deletion and renaming, on a temporary drive.
// First: glibc's st_atime macros, which Linux headers bring, would rename its records' fields.
#include "compat/crt/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "compat/win32/files.h"
#include "compat/win32/handles.h"
#include "pfa/names/pfa_names.h"
#include "compat/fs/fs_seams.h"
#include "pfa/tests/test_fsstreams_world.h"

namespace {

using fsstreams_test::Opened;
using fsstreams_test::World;

class FsStreamsOpen : public World {};

long file_size(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0 ? static_cast<long>(sb.st_size) : -1;
}

TEST_F(FsStreamsOpen, OpenersMakeTheirKindOfHandleAndWriteTheSystemPath) {
  put("data.txt", "hello");
  auto s = fopen("data.txt", "rb");
  ASSERT_EQ(s->status, 0);
  EXPECT_STREQ(s->path, "T:\\data.txt");
  ASSERT_NE(s->handle(), nullptr);
  EXPECT_EQ(s->handle()->fd, -1);
  EXPECT_NE(s->handle()->fp, nullptr);
  EXPECT_EQ(pfafs_close_file(s->p, &s->stream), 0);
  EXPECT_EQ(s->stream.handle, nullptr);

  auto d = open("data.txt", crt::_O_RDONLY);
  ASSERT_EQ(d->status, 0);
  EXPECT_STREQ(d->path, "T:\\data.txt");
  ASSERT_NE(d->handle(), nullptr);
  EXPECT_GE(d->handle()->fd, 0);
  EXPECT_EQ(d->handle()->fp, nullptr);
  EXPECT_EQ(pfafs_close_file(d->p, &d->stream), 0);
  EXPECT_EQ(d->stream.handle, nullptr);
  // A closed record has no handle left to close.
  EXPECT_EQ(pfafs_close_file(d->p, &d->stream), 9);
}

TEST_F(FsStreamsOpen, TheFileTypeCaseRuleComposesThePath) {
  // Both openers compose device, path, name, type and version, never the private part.
  Opened f(name("Mixed.TXT|private"));
  char path[PFA_NAME_SIZE];
  ASSERT_EQ(pfa_get_file_name(f.p, PFA_PARTS_OS_NAME, path), 0);
  put(std::string(path + 3), "x");
  EXPECT_EQ(pfafs_fopen(f.p, &f.stream, f.path, const_cast<char*>("r"), 0, nullptr, 0, 0), 0);
  EXPECT_STREQ(f.path, path);
}

TEST_F(FsStreamsOpen, ShareOpenersUseTheFullNameWithoutThePrivatePart) {
  put("a.txt", "x");
  Opened f(name("a.txt|kept"));
  char full[PFA_NAME_SIZE];
  ASSERT_EQ(pfa_get_full_name(f.p, full), 0);
  ASSERT_NE(std::string(full).find('|'), std::string::npos);
  // The private part names no file: both openers reach the file without it.
  const std::string without = std::string(full).substr(0, std::string(full).find('|'));
  EXPECT_EQ(pfafs_unc_fopen(f.p, &f.stream, f.path, const_cast<char*>("r"), 0, nullptr, 0, 0), 0);
  EXPECT_EQ(f.path, without);
  EXPECT_EQ(pfafs_close_file(f.p, &f.stream), 0);
  EXPECT_EQ(pfafs_unc_open(f.p, &f.stream, f.path, crt::_O_RDONLY, 0, 0), 0);
  EXPECT_EQ(f.path, without);
  EXPECT_EQ(pfafs_close_file(f.p, &f.stream), 0);
  Opened g(name("a.txt"));
  EXPECT_EQ(pfafs_unc_fopen(g.p, &g.stream, g.path, const_cast<char*>("r"), 0, nullptr, 0, 0), 0);
  EXPECT_NE(g.fp(), nullptr);
}

TEST_F(FsStreamsOpen, OpenFailures) {
  struct Case {
    const char* what;
    std::function<int(Opened&)> call;
    int expected;
  };
  const Case cases[] = {
      {"fopen missing", [](Opened& f) { return pfafs_fopen(f.p, &f.stream, f.path, const_cast<char*>("r"), 0, nullptr, 0, 0); }, 1},
      {"open missing", [](Opened& f) { return pfafs_open(f.p, &f.stream, f.path, crt::_O_RDONLY, 0, 0); }, 1},
      {"fopen no stream", [](Opened& f) { return pfafs_fopen(f.p, nullptr, f.path, const_cast<char*>("r"), 0, nullptr, 0, 0); }, 9},
      {"fopen no mode", [](Opened& f) { return pfafs_fopen(f.p, &f.stream, f.path, nullptr, 0, nullptr, 0, 0); }, 9},
      {"open no stream", [](Opened& f) { return pfafs_open(f.p, nullptr, f.path, crt::_O_RDONLY, 0, 0); }, 9},
      {"fopen no path", [](Opened& f) { return pfafs_fopen(f.p, &f.stream, nullptr, const_cast<char*>("r"), 0, nullptr, 0, 0); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened f(name("missing.txt"));
    EXPECT_EQ(c.call(f), c.expected);
    EXPECT_EQ(f.stream.handle, nullptr);
  }
  // A record that is not valid composes no path.
  Opened f(name("x.txt"));
  f.p->magic = 0;
  EXPECT_EQ(pfafs_fopen(f.p, &f.stream, f.path, const_cast<char*>("w"), 0, nullptr, 0, 0), 4);
  EXPECT_EQ(pfafs_open(f.p, &f.stream, f.path, crt::_O_RDONLY, 0, 0), 4);
  EXPECT_EQ(pfafs_delete_file(f.p), 4);
  f.p->magic = PFA_MAGIC;
}

TEST_F(FsStreamsOpen, CreatingThroughTheDescriptorOpener) {
  auto d = open("new.bin", crt::_O_CREAT | crt::_O_WRONLY | crt::_O_BINARY, crt::_S_IREAD | crt::_S_IWRITE);
  ASSERT_EQ(d->status, 0);
  int written = 3;
  EXPECT_EQ(pfafs_write_file(d->p, &d->stream, const_cast<char*>("abc"), written, 0), 0);
  EXPECT_EQ(pfafs_close_file(d->p, &d->stream), 0);
  EXPECT_EQ(content("new.bin"), "abc");
}

// Opens the file with both openers (as a stream with `mode`, by descriptor with `flags`) while
// every descriptor of the process is taken; exits with 18 when both answer 18 and report it,
// else 1. Run in a child.
[[noreturn]] void open_without_descriptors(const std::string& text, const char* mode = "r", int flags = crt::_O_RDONLY) {
  Opened s(text);
  Opened d(text);
  int fopen_status = -1;
  int open_status = -1;
  const std::string reports = ReportsOf([&] {
    const std::vector<int> taken = compat_test::take_every_descriptor();
    fopen_status = pfafs_fopen(s.p, &s.stream, s.path, const_cast<char*>(mode), 0, nullptr, 0, 0);
    open_status = pfafs_open(d.p, &d.stream, d.path, flags, crt::_S_IREAD | crt::_S_IWRITE, 0);
    for (int fd : taken) close(fd);
  });
  const bool reported =
      reports.find("pfafs_fopen_low:  try 'unlimit descriptors'; too many fds in use") != std::string::npos &&
      reports.find("pfafs_open_low:  try 'unlimit descriptors'; too many fds in use") != std::string::npos;
  _exit(fopen_status == 18 && open_status == 18 && reported ? 18 : 1);
}

TEST_F(FsStreamsOpen, NoFreeDescriptorAnswers18) {
  put("data.txt", "x");
  EXPECT_EXIT(open_without_descriptors(name("data.txt")), ::testing::ExitedWithCode(18), "");
  // A creating open tells the directory cache of the change, and still answers as it failed.
  EXPECT_EXIT(open_without_descriptors(name("new.txt"), "w", crt::_O_CREAT | crt::_O_WRONLY),
              ::testing::ExitedWithCode(18), "");
}

TEST_F(FsStreamsOpen, CloseReportsAFailedClose) {
  // /dev/full takes the open and refuses the data at the close's flush.
  Opened f("C:\\dev\\full");
  ASSERT_EQ(pfafs_fopen(f.p, &f.stream, f.path, const_cast<char*>("w"), 0, nullptr, 0, 0), 0);
  EXPECT_EQ(pfafs_fputs(f.p, &f.stream, const_cast<char*>("lost")), 0);
  EXPECT_EQ(pfafs_close_file(f.p, &f.stream), 1);
  EXPECT_EQ(f.stream.handle, nullptr);  // freed and emptied anyway
}

// ---- truncation ----------------------------------------------------------------------------------

TEST_F(FsStreamsOpen, TruncatingAStreamLeavesItOpenForUpdate) {
  put("hundred.bin", std::string(100, 'x'));
  auto f = fopen("hundred.bin", "rb");
  ASSERT_EQ(f->status, 0);
  char buffer[8];
  int count = 0;
  ASSERT_EQ(pfafs_read_file(f->p, &f->stream, buffer, &count, 5), 0);
  int length = 10;
  EXPECT_EQ(pfafs_truncate_file(f->p, &f->stream, &length), 0);
  EXPECT_EQ(file_size(at("hundred.bin")), 10);
  // Reopened "rb+": from the start, and writable.
  int position = -1;
  EXPECT_EQ(pfafs_get_file_position(f->p, &f->stream, &position), 0);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(pfafs_write_file(f->p, &f->stream, const_cast<char*>("ab"), 2, 0), 0);
  EXPECT_EQ(pfafs_flush_file(f->p, &f->stream), 0);
  EXPECT_EQ(content("hundred.bin"), "abxxxxxxxx");
  // Longer than the file extends it.
  length = 12;
  EXPECT_EQ(pfafs_truncate_file(f->p, &f->stream, &length), 0);
  EXPECT_EQ(content("hundred.bin"), std::string("abxxxxxxxx\0\0", 12));
}

TEST_F(FsStreamsOpen, TruncatingADescriptorCutsInPlace) {
  put("d.bin", "0123456789");
  auto d = open("d.bin", crt::_O_RDWR);
  ASSERT_EQ(d->status, 0);
  int position = 7;
  ASSERT_EQ(pfafs_set_file_position(d->p, &d->stream, &position), 0);
  int length = 4;
  EXPECT_EQ(pfafs_truncate_file(d->p, &d->stream, &length), 0);
  EXPECT_EQ(content("d.bin"), "0123");
  EXPECT_EQ(pfafs_get_file_position(d->p, &d->stream, &position), 0);
  EXPECT_EQ(position, 7);
  // A descriptor opened for reading cannot be cut.
  auto r = open("d.bin", crt::_O_RDONLY);
  ASSERT_EQ(r->status, 0);
  EXPECT_EQ(pfafs_truncate_file(r->p, &r->stream, &length), 1);
}

// The truncations of the standard file system and of shares.
using Truncation = int (*)(pfa*, pfa_stream*, void*);
const struct {
  const char* what;
  Truncation call;
} kTruncations[] = {{"standard", pfafs_truncate_file}, {"share", pfafs_unc_truncate_file}};

TEST_F(FsStreamsOpen, TruncationRefusesBadArgumentsBeforeTouchingTheStream) {
  for (const auto& truncation : kTruncations) {
    SCOPED_TRACE(truncation.what);
    put("t.bin", "0123456789");
    auto f = fopen("t.bin", "rb");
    ASSERT_EQ(f->status, 0);
    crt::FILE* before = f->fp();
    ASSERT_EQ(pfafs_fgetc(f->p, &f->stream), '0');
    int negative = -1;
    EXPECT_EQ(truncation.call(f->p, &f->stream, &negative), 9);
    EXPECT_EQ(truncation.call(f->p, &f->stream, nullptr), 9);
    EXPECT_EQ(truncation.call(f->p, nullptr, &negative), 9);
    EXPECT_EQ(f->fp(), before);
    EXPECT_EQ(pfafs_fgetc(f->p, &f->stream), '1');
    EXPECT_EQ(content("t.bin"), "0123456789");
    Opened empty(name("t.bin"));
    int length = 0;
    EXPECT_EQ(truncation.call(empty.p, &empty.stream, &length), 9);
  }
}

// Both truncations reopen the file by the name the system knows it by, which never holds the
// private part.
TEST_F(FsStreamsOpen, BothTruncationsReopenTheFileWithoutThePrivatePart) {
  const struct {
    Truncation call;
    const char* text;
    int expected;
    long size;    // the file's size afterwards
    bool usable;  // the handle still holds a stream
  } cases[] = {
      {pfafs_truncate_file, "u.bin", 0, 4, true},
      {pfafs_unc_truncate_file, "u.bin", 0, 4, true},
      {pfafs_truncate_file, "u.bin|kept", 0, 4, true},
      {pfafs_unc_truncate_file, "u.bin|kept", 0, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call == pfafs_unc_truncate_file ? "share " : "standard ") + c.text);
    put("u.bin", "0123456789");
    Opened f(name(c.text));
    ASSERT_EQ(pfafs_fopen(f.p, &f.stream, f.path, const_cast<char*>("rb"), 0, nullptr, 0, 0), 0);
    int length = 4;
    EXPECT_EQ(c.call(f.p, &f.stream, &length), c.expected);
    EXPECT_EQ(file_size(at("u.bin")), c.size);
    EXPECT_EQ(f.fp() != nullptr, c.usable);
    if (c.usable) {
      EXPECT_EQ(pfafs_fgetc(f.p, &f.stream), '0');
    }
    EXPECT_EQ(pfafs_close_file(f.p, &f.stream), 0);
  }
}

TEST_F(FsStreamsOpen, TruncationFailuresLeaveAUsableHandleOrNoStreamAtAll) {
  // The step that fails: the system call and which of its calls in the truncation (the old
  // stream's close is the first close, the system open the first open).
  const struct {
    const char* step;
    compat_fs_entry entry;
    int nth;
    int expected;
    long size;      // the file's size afterwards
    bool usable;    // the handle still holds a stream
  } cases[] = {
      {"set the pointer", compat_fs_entry::lseek, 1, 1, 20, true},
      {"set the end", compat_fs_entry::ftruncate, 1, 1, 20, true},
      {"close the handle", compat_fs_entry::close, 2, 1, 5, true},
      {"reopen", compat_fs_entry::open, 2, 3, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    put("f.bin", std::string(20, 'y'));
    auto f = fopen("f.bin", "rb");
    ASSERT_EQ(f->status, 0);
    int length = 5;
    {
      compat_fs_fault fault({c.entry}, c.nth, EIO, c.entry == compat_fs_entry::lseek);
      EXPECT_EQ(pfafs_truncate_file(f->p, &f->stream, &length), c.expected);
      EXPECT_TRUE(fault.fired());
    }
    EXPECT_EQ(file_size(at("f.bin")), c.size);
    ASSERT_NE(f->handle(), nullptr);
    EXPECT_EQ(f->fp() != nullptr, c.usable);
    if (c.usable) {
      EXPECT_EQ(pfafs_fgetc(f->p, &f->stream), 'y');
    } else {
      // Nothing of the stream is left to use, or to close twice.
      char buffer[4];
      int count = 0;
      EXPECT_EQ(pfafs_fgetc(f->p, &f->stream), -1);
      EXPECT_EQ(pfafs_read_file(f->p, &f->stream, buffer, &count, 4), 9);
      EXPECT_EQ(pfafs_truncate_file(f->p, &f->stream, &length), 9);
    }
    EXPECT_EQ(pfafs_close_file(f->p, &f->stream), 0);
  }
}

TEST_F(FsStreamsOpen, TruncationOfAVanishedFileOrAFailedCloseLeavesNoStream) {
  put("gone.bin", "0123456789");
  auto gone = fopen("gone.bin", "rb");
  ASSERT_EQ(gone->status, 0);
  ASSERT_EQ(::unlink(at("gone.bin").c_str()), 0);
  int length = 2;
  EXPECT_EQ(pfafs_truncate_file(gone->p, &gone->stream, &length), 3);
  EXPECT_EQ(gone->fp(), nullptr);
  EXPECT_EQ(pfafs_close_file(gone->p, &gone->stream), 0);

  Opened full("C:\\dev\\full");
  ASSERT_EQ(pfafs_fopen(full.p, &full.stream, full.path, const_cast<char*>("w"), 0, nullptr, 0, 0), 0);
  EXPECT_EQ(pfafs_fputs(full.p, &full.stream, const_cast<char*>("pending")), 0);
  EXPECT_EQ(pfafs_truncate_file(full.p, &full.stream, &length), 1);
  EXPECT_EQ(full.fp(), nullptr);
  EXPECT_EQ(pfafs_close_file(full.p, &full.stream), 0);
}

// ---- deleting and renaming -----------------------------------------------------------------------

TEST_F(FsStreamsOpen, DeleteAndRename) {
  put("doomed.txt", "x");
  Opened doomed(name("doomed.txt"));
  EXPECT_EQ(pfafs_delete_file(doomed.p), 0);
  EXPECT_EQ(file_size(at("doomed.txt")), -1);
  EXPECT_EQ(pfafs_delete_file(doomed.p), 1);
  EXPECT_EQ(pfafs_unc_delete_file(doomed.p), 1);

  put("kept.txt", "read-only");
  ASSERT_EQ(::chmod(at("kept.txt").c_str(), 0444), 0);
  Opened kept(name("kept.txt"));
  EXPECT_EQ(pfafs_delete_file(kept.p), 1);  // refused, as on Windows, even for root
  EXPECT_EQ(content("kept.txt"), "read-only");

  // The file renamed over another keeps its own mode; a read-only file is not replaced.
  put("old.txt", "old");
  put("new.txt", "replaced");
  ASSERT_EQ(::chmod(at("old.txt").c_str(), 0640), 0);
  ASSERT_EQ(::chmod(at("new.txt").c_str(), 0600), 0);
  EXPECT_EQ(pfafs_rename_file(nullptr, const_cast<char*>("T:\\old.txt"), const_cast<char*>("T:\\new.txt")), 0);
  EXPECT_EQ(content("new.txt"), "old");
  EXPECT_EQ(file_size(at("old.txt")), -1);
  struct stat sb {};
  ASSERT_EQ(::stat(at("new.txt").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0640u);
  EXPECT_EQ(pfafs_rename_file(nullptr, const_cast<char*>("T:\\new.txt"), const_cast<char*>("T:\\kept.txt")), 1);
  EXPECT_EQ(content("kept.txt"), "read-only");
  EXPECT_EQ(pfafs_rename_file(nullptr, const_cast<char*>("T:\\old.txt"), const_cast<char*>("T:\\x.txt")), 1);
  EXPECT_EQ(pfafs_rename_file(nullptr, nullptr, const_cast<char*>("T:\\x.txt")), 9);
  EXPECT_EQ(pfafs_rename_file(nullptr, const_cast<char*>("T:\\new.txt"), nullptr), 9);
}

}  // namespace
