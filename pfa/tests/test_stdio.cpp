// The stdio location type: names claimed through the registry, location strings, opening the
// standard streams in each direction, access, the one-name listing and the type's row.
// First: glibc's st_atime macros, which Linux headers bring, would rename its records' fields.
#include "compat/crt/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "baselib/tests/child.h"
#include "pfa/names/pfa_names.h"
#include "pfa/tests/test_fsstreams_world.h"

namespace {

using fsstreams_test::Opened;

class Stdio : public ::testing::Test {
 protected:
  // The location types are registered both before and after each test, so every test starts from
  // the same registry whatever the test before it changed.
  void SetUp() override { fsstreams_test::register_location_types(); }
  void TearDown() override { fsstreams_test::register_location_types(); }
};

std::string component(const pfa* p, int i) {
  return std::string(p->name + p->components[i].start, p->components[i].end - p->components[i].start);
}

TEST_F(Stdio, ClaimsExactlyTheThreeNames) {
  const struct {
    const char* name;
    bool claimed;
  } cases[] = {
      {"stdio://err", true},    {"stdio://in", true},     {"stdio://out", true},    {"stdio://ERR", false},
      {"stdio://error", false}, {"STDIO://err", false},   {"stdio:/err", false},    {"stdio://", false},
      {"stdio://out/", false},  {"xstdio://err", false},  {"stdi://err", false},    {"stdio://err.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPfa p;
    short consumed = -1;
    // Only the three exact lower-case names are claimed, with 0; every other row, including a
    // capitalised scheme or stream, a single slash, an empty or slash-ended stream, or a suffix,
    // gets 9.
    EXPECT_EQ(pfa_claim_location(PfaStdio, p, c.name, &consumed), c.claimed ? 0 : 9);
    if (c.claimed) {
      EXPECT_EQ(p->loc_type, PfaStdio);
      EXPECT_EQ(component(p, PFA_DEVICE), "stdio://");
      EXPECT_EQ(consumed, 8);
    }
  }
  // The claim itself checks where the colon is.
  ScopedPfa p;
  const char* name = "stdio://err";
  // With a null colon pointer the claim refuses with 9; name + 5 points at the ':' after the five
  // letters "stdio", and then the claim succeeds.
  EXPECT_EQ(pfa_stdio_claim_location(p, const_cast<char*>(name), nullptr, nullptr), 9);
  EXPECT_EQ(pfa_stdio_claim_location(p, const_cast<char*>(name), const_cast<char*>(name + 5), nullptr), 0);
  EXPECT_EQ(pfa_stdio_claim_location(p, nullptr, nullptr, nullptr), 9);
}

TEST_F(Stdio, ParsedNamesAndTheirLocationStrings) {
  for (const char* text : {"stdio://err", "stdio://in", "stdio://out"}) {
    SCOPED_TRACE(text);
    ScopedPfa p;
    // Setting the name string goes through the registry, so the parsed record must come out as a
    // stdio location.
    ASSERT_EQ(pfa_set_name_string(p, text), 0);
    EXPECT_EQ(p->loc_type, PfaStdio);
    // The name component is what follows the 8-character device: "err", "in" or "out".
    EXPECT_EQ(component(p, PFA_NAME), text + 8);
    char full[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_full_name(p, full), 0);
    EXPECT_STREQ(full, text);
    char buffer[16] = "at:";
    short length = 3;
    EXPECT_EQ(pfa_stdio_get_location_string(p, buffer, &length, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "at:stdio://");
    EXPECT_EQ(length, 11);
    // What does not fit changes nothing.
    EXPECT_EQ(pfa_stdio_get_location_string(p, buffer, &length, 12), 1);
    EXPECT_STREQ(buffer, "at:stdio://");
    EXPECT_EQ(length, 11);
    // A null buffer or a null length pointer is refused with 11, the same code as a null record
    // below.
    EXPECT_EQ(pfa_stdio_get_location_string(p, nullptr, &length, 12), 11);
    EXPECT_EQ(pfa_stdio_get_location_string(p, buffer, nullptr, 12), 11);
  }
  // Another type's name (no device) appends nothing; an invalid record is refused.
  ScopedPfa other;
  char buffer[8] = "";
  short length = 0;
  EXPECT_EQ(pfa_stdio_get_location_string(other, buffer, &length, sizeof buffer), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(pfa_stdio_get_location_string(nullptr, buffer, &length, sizeof buffer), 11);
}

// Holds a parsed record and a stream. The path starts as "untouched" so a test can see that fopen
// wrote it. The destructor closes whatever stream is still open when an assertion ends the test
// early.
struct Named {
  ScopedPfa p;
  pfa_stream stream{};
  char path[PFA_NAME_SIZE] = "untouched";
  explicit Named(const char* text) { EXPECT_EQ(pfa_set_name_string(p, text), 0); }
  ~Named() {
    if (stream.handle != nullptr) pfa_stdio_close_file(p, &stream);
  }
  // Reaches the runtime FILE through the pfafs_handle the stream holds, or gives null when nothing
  // is open.
  crt::FILE* fp() const { return stream.handle ? static_cast<pfafs_handle*>(stream.handle)->fp : nullptr; }
};

TEST_F(Stdio, OpeningInEachDirection) {
  const struct {
    const char* name;
    const char* mode;
    int flags;
    int fopen_status;
    int open_status;
    // The runtime stream the open must hand back, or null where the open is refused.
    crt::FILE* stream;
  } cases[] = {
      {"stdio://err", "w", crt::_O_WRONLY, 0, 0, stderr},
      {"stdio://out", "wb", crt::_O_WRONLY, 0, 0, stdout},
      {"stdio://out", "a", crt::_O_RDONLY, 0, 0, stdout},  // reading standard output by descriptor flags is let through
      {"stdio://in", "r", crt::_O_RDONLY, 0, 0, stdin},
      {"stdio://in", "Rb", crt::_O_RDWR, 0, 0, stdin},
      {"stdio://in", "w", crt::_O_WRONLY, 3, 3, nullptr},
      {"stdio://out", "r", crt::_O_RDONLY, 3, 0, stdout},
      {"stdio://err", "R", crt::_O_RDONLY, 3, 0, stderr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.mode);
    Named f(c.name);
    EXPECT_EQ(pfa_stdio_fopen(f.p, &f.stream, f.path, const_cast<char*>(c.mode), 0, nullptr, 0, 0), c.fopen_status);
    // Every row expects an empty path, so fopen writes "" over "untouched" whether it succeeds or
    // fails.
    EXPECT_STREQ(f.path, "");
    EXPECT_EQ(f.fp(), c.fopen_status == 0 ? c.stream : nullptr);
    if (f.stream.handle != nullptr) {
      // The handle keeps no descriptor of its own (-1); it only wraps the runtime's FILE.
      EXPECT_EQ(static_cast<pfafs_handle*>(f.stream.handle)->fd, -1);
      // Closed here because the same stream record is reused for the descriptor-flag open below.
      EXPECT_EQ(pfa_stdio_close_file(f.p, &f.stream), 0);
    }
    EXPECT_EQ(pfa_stdio_open(f.p, &f.stream, f.path, c.flags, 0, 0), c.open_status);
    EXPECT_EQ(f.fp(), c.open_status == 0 ? c.stream : nullptr);
  }
}

TEST_F(Stdio, RefusalsOfNamesThatAreNotStandardStreams) {
  ScopedPfa file;
  ASSERT_EQ(pfa_set_name_string(file, "C:\\tmp\\err"), 0);
  pfa_stream stream{};
  // A name of another location type gives 11 from each stdio method.
  EXPECT_EQ(pfa_stdio_fopen(file, &stream, nullptr, const_cast<char*>("w"), 0, nullptr, 0, 0), 11);
  EXPECT_EQ(pfa_stdio_open(file, &stream, nullptr, 0, 0, 0), 11);
  EXPECT_EQ(pfa_stdio_access(file, 2, 0), 11);
  EXPECT_EQ(pfa_stdio_stream(file, nullptr), 11);
  EXPECT_EQ(pfa_stdio_stream(nullptr, nullptr), 11);
  Named err("stdio://err");
  // A stdio name with a null stream, a null mode or a null stream to open gives 9.
  EXPECT_EQ(pfa_stdio_fopen(err.p, nullptr, nullptr, const_cast<char*>("w"), 0, nullptr, 0, 0), 9);
  EXPECT_EQ(pfa_stdio_fopen(err.p, &err.stream, nullptr, nullptr, 0, nullptr, 0, 0), 9);
  EXPECT_EQ(pfa_stdio_open(err.p, nullptr, nullptr, 0, 0, 0), 9);
  // Closing a stream that was never opened gives 9, as does a null stream.
  EXPECT_EQ(pfa_stdio_close_file(err.p, &err.stream), 9);
  EXPECT_EQ(pfa_stdio_close_file(err.p, nullptr), 9);
  crt::FILE* fp = nullptr;
  // For a stdio name the method hands back the runtime's own standard stream, here stderr.
  EXPECT_EQ(pfa_stdio_stream(err.p, &fp), 0);
  EXPECT_EQ(fp, stderr);
}

TEST_F(Stdio, WritingStandardOutputThroughTheBorrowedMethodsAndClosingLeavesItOpen) {
  Named out("stdio://out");
  ASSERT_EQ(pfa_stdio_fopen(out.p, &out.stream, out.path, const_cast<char*>("w"), 0, nullptr, 0, 0), 0);
  ::testing::internal::CaptureStdout();
  // These are the standard file system's writing methods, used unchanged on the stdio stream.
  EXPECT_EQ(pfafs_fputs(out.p, &out.stream, const_cast<char*>("through stdio://out\n")), 0);
  EXPECT_EQ(pfafs_write_file(out.p, &out.stream, const_cast<char*>("raw"), 3, 0), 0);
  EXPECT_EQ(pfafs_flush_file(out.p, &out.stream), 0);
  // The close clears the handle but leaves stdout itself open, which the plain fputs below shows
  // by still reaching the capture.
  EXPECT_EQ(pfa_stdio_close_file(out.p, &out.stream), 0);
  EXPECT_EQ(out.stream.handle, nullptr);
  EXPECT_NE(std::fputs("still open\n", stdout), EOF);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "through stdio://out\nrawstill open\n");
}

TEST_F(Stdio, StandardErrorOpenedForWritingGetsOnlyWhatIsWritten) {
  Named err("stdio://err");
  ::testing::internal::CaptureStderr();
  // Capture begins before the open, so any byte written by the open itself would show in the
  // result.
  ASSERT_EQ(pfa_stdio_fopen(err.p, &err.stream, err.path, const_cast<char*>("w"), 0, nullptr, 0, 0), 0);
  EXPECT_EQ(pfafs_fputs(err.p, &err.stream, const_cast<char*>("x")), 0);
  EXPECT_EQ(pfafs_flush_file(err.p, &err.stream), 0);
  EXPECT_EQ(pfa_stdio_close_file(err.p, &err.stream), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "x");  // no byte-order mark, nothing else
}

// Standard output or error on a full device or a closed descriptor: a write that reaches the
// descriptor fails, a write taken into the buffer fails at the close, which flushes, and every
// write after a lost one fails. The descriptors are broken in a child and put back before it
// prints.
TEST_F(Stdio, LostOutputFailsTheWriteOrTheClose) {
  ChildResult r = run_in_child([] {
    std::string seen;
    for (const char* name : {"stdio://out", "stdio://err"}) {
      for (const char* broken : {"full", "closed"}) {
        crt::FILE* fp = name[8] == 'o' ? stdout : stderr;
        const int fd = fileno(fp);
        Named n(name);
        // A duplicate of the standard descriptor, so dup2 can put the original back once the round
        // is over.
        const int kept = dup(fd);
        if (broken[0] == 'f') {
          // Every write to /dev/full fails for lack of space. dup2 moves it onto the standard
          // descriptor's number, and the extra descriptor is then closed.
          const int full = open("/dev/full", O_WRONLY);
          dup2(full, fd);
          close(full);
        } else {
          close(fd);
        }
        char* mode = const_cast<char*>("w");
        pfa_stdio_fopen(n.p, &n.stream, n.path, mode, 0, nullptr, 0, 0);
        const int small = pfafs_write_file(n.p, &n.stream, const_cast<char*>("x"), 1, 0);
        // The close flushes what was buffered, so it reports the loss (1) on both streams.
        const int closed = pfa_stdio_close_file(n.p, &n.stream);
        // The FILE's error flag is reset so the second open starts without the first round's
        // failure.
        std::clearerr(fp);
        pfa_stdio_fopen(n.p, &n.stream, n.path, mode, 0, nullptr, 0, 0);
        std::string big(10000, 'b');
        // The write is large enough that it reaches the descriptor even on buffered stdout, so it
        // fails with 1 on both streams.
        const int large = pfafs_write_file(n.p, &n.stream, big.data(), static_cast<int>(big.size()), 0);
        const int after = pfafs_write_file(n.p, &n.stream, const_cast<char*>("x"), 1, 0);
        // After a lost write, fputs reports 13 where write_file reports 1.
        const int text = pfafs_fputs(n.p, &n.stream, const_cast<char*>("y"));
        const int closed_again = pfa_stdio_close_file(n.p, &n.stream);
        dup2(kept, fd);
        close(kept);
        std::clearerr(fp);
        // Records the six results in order (small, closed, large, after, text, closed_again),
        // matching the fields of each expected line.
        seen += std::string(name) + " " + broken + ": " + std::to_string(small) + " " + std::to_string(closed) + " " +
                std::to_string(large) + " " + std::to_string(after) + " " + std::to_string(text) + " " +
                std::to_string(closed_again) + "\n";
      }
    }
    // Printed only after every descriptor is back, so the summary reaches the parent.
    std::printf("%s", seen.c_str());
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  // Standard output buffers a byte; standard error, unbuffered, fails it at once.
  EXPECT_EQ(r.out,
            "stdio://out full: 0 1 1 1 13 1\n"
            "stdio://out closed: 0 1 1 1 13 1\n"
            "stdio://err full: 1 1 1 1 13 1\n"
            "stdio://err closed: 1 1 1 1 13 1\n");
  EXPECT_EQ(r.err, "");
}

// A loss is reported by the stream that lost it, once: after a lost write of a stdio://out, or
// of the runtime's own standard output, a later stdio://out whose writes all arrive writes and
// closes with 0. The standard stream is broken in a child and put back before it prints.
TEST_F(Stdio, ALossIsReportedOnceByTheStreamThatLostIt) {
  ChildResult r = run_in_child([] {
    std::string seen;
    for (const char* loser : {"stdio://out", "the runtime"}) {
      const int fd = fileno(stdout);
      const int kept = dup(fd);
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, fd);
      close(full);
      std::string big(10000, 'b');
      bool told = false;  // the loser was told of its loss
      if (loser[0] == 's') {
        Named lost("stdio://out");
        pfa_stdio_fopen(lost.p, &lost.stream, lost.path, const_cast<char*>("w"), 0, nullptr, 0, 0);
        // told holds only when both the write and the close report the loss.
        told = pfafs_write_file(lost.p, &lost.stream, big.data(), static_cast<int>(big.size()), 0) != 0;
        told = pfa_stdio_close_file(lost.p, &lost.stream) != 0 && told;
      } else {
        // For the runtime's own stdout, either the fputs of 10000 bytes or the fflush must fail.
        told = std::fputs(big.c_str(), stdout) == EOF;
        told = std::fflush(stdout) != 0 || told;
      }
      dup2(kept, fd);
      close(kept);
      // Opened after the descriptor is restored, so its bytes arrive. Its write and close must
      // return 0 despite the earlier loss on the same FILE.
      Named later("stdio://out");
      pfa_stdio_fopen(later.p, &later.stream, later.path, const_cast<char*>("w"), 0, nullptr, 0, 0);
      const int written = pfafs_write_file(later.p, &later.stream, const_cast<char*>("arrived "), 8, 0);
      const int closed = pfa_stdio_close_file(later.p, &later.stream);
      seen += std::string(loser) + ": told " + std::to_string(told) + ", later " + std::to_string(written) + " " +
              std::to_string(closed) + "\n";
    }
    std::printf("%s", seen.c_str());
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  // The two later streams' "arrived " bytes come first because they reach stdout before the
  // summary, which is printed at the end. The lost 10000-byte strings never appear.
  EXPECT_EQ(r.out,
            "arrived arrived stdio://out: told 1, later 0 0\n"
            "the runtime: told 1, later 0 0\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Stdio, Access) {
  const struct {
    const char* name;
    int mode;
    int expected;
  } cases[] = {
      {"stdio://err", 2, 1}, {"stdio://err", 4, 0}, {"stdio://err", 0, 0}, {"stdio://out", 2, 1},
      {"stdio://out", 4, 0}, {"stdio://in", 4, 1},  {"stdio://in", 2, 0},  {"stdio://in", 0, 0},
      {"stdio://in", 1, 0},  {"stdio://out", 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " mode " << c.mode);
    Named f(c.name);
    EXPECT_EQ(pfa_stdio_access(f.p, c.mode, 1), c.expected);
  }
}

// A filter that returns nonzero for every name, so the listing takes none.
int refuse_all(pfa*, const char*, int, void*, int) { return 1; }
// Stores the name with " ok" only when called for a non-folder entry that is not marked last, with
// a record. It returns 0 so the name is accepted.
int record_call(pfa* p, const char* name, int directory, void* data, int last) {
  *static_cast<std::string*>(data) = std::string(name) + (directory == 0 && last == 0 && p != nullptr ? " ok" : " bad");
  return 0;
}

TEST_F(Stdio, TheListingIsTheOneNameGivenToTheOpen) {
  Named out("stdio://out");
  ScopedPfa entry;
  char name[] = "out";
  // The name passed to the open becomes the listing's only entry.
  ASSERT_EQ(pfa_stdio_dir_open(out.p, &out.stream, nullptr, name, nullptr, 0), 0);
  name[0] = 'X';  // the listing keeps its own copy
  std::string seen;
  // The filter gets the stream's data pointer, here &seen, and the entry record is filled as a
  // stdio name.
  EXPECT_EQ(pfa_stdio_dir_read_next(out.p, &out.stream, entry.p, reinterpret_cast<void*>(&record_call), &seen, 0), 0);
  EXPECT_EQ(seen, "out ok");
  EXPECT_EQ(component(entry, PFA_NAME), "out");
  EXPECT_EQ(component(entry, PFA_DEVICE), "stdio://");
  EXPECT_EQ(entry->loc_type, PfaStdio);
  // The one name is spent, so the next read gives 5.
  EXPECT_EQ(pfa_stdio_dir_read_next(out.p, &out.stream, entry.p, nullptr, nullptr, 0), 5);
  EXPECT_EQ(pfa_stdio_dir_close(out.p, &out.stream), 0);

  // A filter that refuses the name ends the listing.
  ASSERT_EQ(pfa_stdio_dir_open(out.p, &out.stream, nullptr, const_cast<char*>("err"), nullptr, 0), 0);
  // A refused name also ends with 5, and the listing's handle is released.
  EXPECT_EQ(pfa_stdio_dir_read_next(out.p, &out.stream, entry.p, reinterpret_cast<void*>(&refuse_all), nullptr, 0), 5);
  EXPECT_EQ(out.stream.handle, nullptr);
  // Reopened over a name not yet read, and closed before reading.
  ASSERT_EQ(pfa_stdio_dir_open(out.p, &out.stream, nullptr, const_cast<char*>("a"), nullptr, 0), 0);
  // Opening again over a listing not yet read replaces it; one close then leaves no handle.
  ASSERT_EQ(pfa_stdio_dir_open(out.p, &out.stream, nullptr, const_cast<char*>("b"), nullptr, 0), 0);
  EXPECT_EQ(pfa_stdio_dir_close(out.p, &out.stream), 0);
  EXPECT_EQ(out.stream.handle, nullptr);
  EXPECT_EQ(pfa_stdio_dir_read_next(out.p, &out.stream, entry.p, nullptr, nullptr, 0), 5);
  // A null name opens with status 0 but holds no handle.
  ASSERT_EQ(pfa_stdio_dir_open(out.p, &out.stream, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(out.stream.handle, nullptr);
  // A null stream is refused by the open with 9, while the read answers it with 5.
  EXPECT_EQ(pfa_stdio_dir_open(out.p, nullptr, nullptr, name, nullptr, 0), 9);
  EXPECT_EQ(pfa_stdio_dir_read_next(out.p, nullptr, entry.p, nullptr, nullptr, 0), 5);
}

TEST_F(Stdio, TheRowHoldsItsOwnMethodsAndTheBorrowedOnes) {
  const int own[] = {PfaClaimLocation, PfaGetLocationString, PfaGetNeutralLocation, PfaFopen,
                     PfaOpen,          PfaCloseFile,         PfaAccess,             PfaDirOpen,
                     PfaDirReadNext,   PfaDirClose,          PfaDirCanOpenSubset,   PfaIsRemoteMounted,
                     PfaLocGetVersioning};
  const int borrowed[] = {PfaFgetc, PfaReadFile, PfaFgets, PfaWriteFile, PfaFputs, PfaCopyThruCookie, PfaFlushFile};
  int present = 0;
  for (int m = 0; m < PFA_LOC_METHOD_COUNT; ++m) {
    pfa_loc_fn fn = nullptr;
    // A result of 1 means the stdio row holds method m; present counts them all.
    if (pfaloc_get_func_low(m, pfa_loc_method_descs[m].signature, PfaStdio, &fn) == 1) ++present;
  }
  int borrowed_present = 0;
  for (int m : borrowed) {
    SCOPED_TRACE(pfa_loc_method_descs[m].name);
    pfa_loc_fn mine = nullptr, donor = nullptr;
    const int found = pfaloc_get_func_low(m, pfa_loc_method_descs[m].signature, PfaStdio, &mine);
    // A borrowed method is present for stdio exactly when it is present for the standard file
    // system, and then it is the very same function.
    EXPECT_EQ(found, pfaloc_get_func_low(m, pfa_loc_method_descs[m].signature, PfaStdFilesystem, &donor));
    if (found == 1) {
      EXPECT_EQ(mine, donor);
    }
    borrowed_present += found;
  }
  // The row holds nothing beyond its own methods and the borrowed ones.
  EXPECT_EQ(present, static_cast<int>(std::size(own)) + borrowed_present);
  for (int m : own) {
    SCOPED_TRACE(pfa_loc_method_descs[m].name);
    // A null out-pointer only asks whether the method is present.
    EXPECT_EQ(pfaloc_get_func_low(m, pfa_loc_method_descs[m].signature, PfaStdio, nullptr), 1);
  }
  ScopedPfa err;
  ASSERT_EQ(pfa_set_name_string(err, "stdio://err"), 0);
  // Each of these three methods answers 0 for a stdio name.
  for (int m : {PfaDirCanOpenSubset, PfaIsRemoteMounted, PfaLocGetVersioning}) EXPECT_EQ(pfaloc_call_F(err, m), 0);
  EXPECT_EQ(pfaloc_call_FII(err, 2, 0), 1);
}

// The borrowed methods are the standard file system's stream methods themselves.
TEST_F(Stdio, BorrowsTheStreamMethodsOfTheStandardFileSystem) {
  const struct {
    int method;
    pfa_loc_fn fn;
  } rows[] = {
#define FN(f) reinterpret_cast<pfa_loc_fn>(&f)
      {PfaFgetc, FN(pfafs_fgetc)},       {PfaReadFile, FN(pfafs_read_file)},
      {PfaFgets, FN(pfafs_fgets)},       {PfaWriteFile, FN(pfafs_write_file)},
      {PfaFputs, FN(pfafs_fputs)},       {PfaCopyThruCookie, FN(pfafs_copy_thru_cookie)},
      {PfaFlushFile, FN(pfafs_flush_file)},
#undef FN
  };
  int borrowed = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(pfa_loc_method_descs[r.method].name);
    pfa_loc_fn fn = nullptr;
    borrowed += pfaloc_get_func_low(r.method, pfa_loc_method_descs[r.method].signature, PfaStdio, &fn);
    EXPECT_EQ(fn, r.fn);
  }
  // All seven borrowed methods must be present, not only those that match.
  EXPECT_EQ(borrowed, static_cast<int>(std::size(rows)));
  // Pushing back, buffering, positioning, deleting, truncating and renaming are absent from the
  // stdio row, so each lookup gives 0.
  for (int m : {PfaUngetc, PfaSetbuf, PfaSetFilePosition, PfaFseek, PfaDeleteFile, PfaTruncateFile, PfaRenameFile})
    EXPECT_EQ(pfaloc_get_func_low(m, pfa_loc_method_descs[m].signature, PfaStdio, nullptr), 0);
}

}  // namespace
