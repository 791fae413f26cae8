// Opening and closing files through a fake location type over real files: the refusals, the
// append probe, version resolution with its fallbacks, the handlers of "ctpfa" that refuse an
// open or lend another pfa, borrowed streams, the remote count, the access test and the release
// of a stream record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/unicode/uconv.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/paths/path_model.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"
#include "pfa/dircache/dircache.h"
#include "pfa/dircache/dircache_seams.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/drives/nt_drive_seams.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/tests/open_world.h"
#include "pfa/tests/pfa_test_support.h"
#include "platform/notify/notify_seams.h"

using open_test::DISK;
using open_test::fake;
using open_test::Handler;
using Calls = std::vector<std::string>;

namespace {

// Tests pfa_fopen, pfa_close, pfa_close_low, pfa_access and the remote count against the World
// fixture. The fixture's fake location type opens real files in a test folder and logs each
// low-level call into fake.calls. Most tests build records with file() or directory() and may tune
// the fake's switches (versioning, access_answer). They then open or close and compare the call
// log, the record's flags and stream fields, and any report captured by ReportsOf. Handlers added
// with open_test::add_handler answer the open events with a status and an optional pfa to lend,
// and append "event:key:value" entries to a log. Tests that break a record's magic or flags set
// them back before they end.
class Open : public open_test::World {
 protected:
  // A record that no fixture tracks, for a test to free itself (or to see freed).
  pfa* loose(const std::string& leaf) {
    // The record belongs to the caller because no fixture frees it, so a test either frees it with
    // pfa_free_zem_file or checks that a borrower's close freed it.
    pfa* p = nullptr;
    EXPECT_EQ(pfa_alloc_zem_file(&p), 0);
    EXPECT_EQ(pfa_set_from_string(p, nullptr, (dos_folder() + leaf).c_str(), 0), 0);
    // DISK sends its opens through the fake, so they show up in fake.calls.
    p->loc_type = DISK;
    return p;
  }
};

TEST_F(Open, RefusalsLeaveNoRecordAndCallNothing) {
  pfa* cleared = file("c.txt");
  // A zero magic makes pfa_is_valid fail, so the open answers PFA_INVALID before calling anything.
  cleared->magic = 0;
  pfa* far = file("f.txt", PfaStdFilesystem);
  // Naming a host makes the open refuse the record with PFA_CANNOT_OPEN.
  ASSERT_EQ(pfa_set_component_str("farhost", far, PFA_HOST), 0);
  pfa* open_one = file("o.txt");
  open_one->flags |= PFA_F_OPEN;
  pfa* instance = file("i.txt");
  instance->flags |= PFA_F_INSTANCE;
  // version_mode 2 resolves to the next version, and the open refuses it for "r", "a" and "r+".
  // version_mode 1 asks for the highest version and finds none in the empty folder. version_mode 3
  // with "w" answers PFA_BAD_ARGUMENT. Only the instance row writes a report.
  const struct {
    pfa* p;
    int version_mode;
    const char* mode;
    int status;
    const char* reports;
  } cases[] = {
      {nullptr, 0, "r", PFA_INVALID, ""},
      {cleared, 0, "r", PFA_INVALID, ""},
      {directory(), 0, "r", PFA_INVALID, ""},
      {file("n.txt"), 0, nullptr, PFA_INVALID, ""},
      {far, 0, "r", PFA_CANNOT_OPEN, ""},
      {open_one, 0, "r", PFA_CANNOT_OPEN, ""},
      {instance, 0, "r", PFA_CANNOT_OPEN, "pfa_fopen:  instance can not be opened\n"},
      {file("a.txt"), 2, "r", PFA_CANNOT_OPEN, ""},  // the next version is for writing only
      {file("a.txt"), 2, "a", PFA_CANNOT_OPEN, ""},
      {file("a.txt"), 2, "r+", PFA_CANNOT_OPEN, ""},
      {file("a.txt"), 1, "r", PFA_NOTHING, ""},  // no version at all
      {file("a.txt"), 3, "w", PFA_BAD_ARGUMENT, ""},
  };
  for (const auto& c : cases) {
    // The status starts at a value no row expects, so a call that never ran would show up in the
    // status check.
    int status = -100;
    EXPECT_EQ(ReportsOf([&] { status = pfa_fopen(c.p, c.version_mode, c.mode); }), c.reports);
    EXPECT_EQ(status, c.status) << (c.p != nullptr ? c.p->name : "null") << " " << c.version_mode;
    // The stream check skips null and the cleared record. Every other refusal must leave p->stream
    // null.
    if (c.p != nullptr && pfa_is_valid(c.p)) {
      EXPECT_EQ(c.p->stream, nullptr) << c.p->name;
    }
  }
  // The one lookup comes from the version_mode 1 row. It lists the whole folder with no pattern
  // ("-") and two zero values. Every other row, including those with version_mode 2 and 3, stops
  // before reaching the fake.
  EXPECT_EQ(fake.calls, Calls{"dir_open - 0 0"});  // only the highest version's lookup
  open_one->flags &= ~PFA_F_OPEN;
  cleared->magic = PFA_MAGIC;
}

TEST_F(Open, AReadOpensTheFileAndTheCloseClosesIt) {
  touch("a.txt", "text");
  pfa* p = file("a.txt");
  // "rb" sets binary, and a read open does no probing, so prepared stays 0.
  ASSERT_EQ(pfa_fopen(p, 0, "rb"), 0);
  EXPECT_EQ(p->flags & PFA_F_OPEN, PFA_F_OPEN);
  ASSERT_NE(p->stream, nullptr);
  EXPECT_NE(p->stream->handle, nullptr);
  EXPECT_EQ(p->stream->binary, 1);
  EXPECT_EQ(p->stream->prepared, 0);
  // Reopening while PFA_F_OPEN is set is refused, and the close that follows still finds the first
  // stream.
  EXPECT_EQ(pfa_fopen(p, 0, "r"), PFA_CANNOT_OPEN);
  EXPECT_EQ(pfa_close(p), 0);
  EXPECT_EQ(p->flags & PFA_F_OPEN, 0u);
  EXPECT_EQ(p->stream, nullptr);
  // The second close finds no stream and answers PFA_NOT_OPEN.
  EXPECT_EQ(pfa_close(p), PFA_NOT_OPEN);
  EXPECT_EQ(pfa_close(nullptr), PFA_INVALID);
  // The refused open and both failed closes reach the fake not at all. After the close the record
  // can be opened again.
  EXPECT_EQ(fake.calls, (Calls{"fopen a.txt rb", "close"}));
  // Text mode is not binary.
  ASSERT_EQ(pfa_fopen(p, 0, "r"), 0);
  EXPECT_EQ(p->stream->binary, 0);
}

TEST_F(Open, TheAppendProbeSettlesTheEncodingOfTheExistingFile) {
  // Files with no mark are expected to take the encoding of the current language.
  const int native = uni_language_encoding_b(static_cast<unsigned>(uni_current_language()));
  // A text append first opens the file with "r", reads up to four bytes and closes it, then opens
  // in the asked mode. For example, FF FE 41 00 gives encoding 2 with a two-byte mark, while FF FE
  // 00 00 gives encoding 4 with a four-byte mark, so the longer mark wins over its two-byte
  // prefix. A caller's encoding 36 is kept with bom_length 0, while a caller's 2 over FF FE takes
  // bom_length 2. "ab" skips the probe, and a missing file ends it after the failed "r" open.
  const struct {
    const char* leaf;
    std::string bytes;  // "-" for no file
    int pfa_encoding;
    const char* mode;
    Calls calls;
    const char* prepared;  // "" when the probe did not settle anything
    int encoding;
    int bom_length;
  } cases[] = {
      {"le.txt", std::string("\xFF\xFE" "A\0", 4), PFA_ENC_UNKNOWN, "a", {"fopen le.txt r", "read 4", "close", "fopen le.txt a"}, "2/0", 2, 2},
      {"be.txt", std::string("\xFE\xFF\0A", 4), PFA_ENC_UNKNOWN, "a+", {"fopen be.txt r", "read 4", "close", "fopen be.txt a+"}, "3/0", 3, 2},
      {"u8.txt", "\xEF\xBB\xBFok", PFA_ENC_UNKNOWN, "a", {"fopen u8.txt r", "read 4", "close", "fopen u8.txt a"}, "1/0", 1, 3},
      {"u32.txt", std::string("\xFF\xFE\0\0", 4), PFA_ENC_UNKNOWN, "a", {"fopen u32.txt r", "read 4", "close", "fopen u32.txt a"}, "4/0", 4, 4},
      {"plain.txt", "plain", PFA_ENC_UNKNOWN, "a", {"fopen plain.txt r", "read 4", "close", "fopen plain.txt a"}, "", native, 0},
      {"short.txt", "x", PFA_ENC_UNKNOWN, "a", {"fopen short.txt r", "read 1", "close", "fopen short.txt a"}, "", native, 0},
      // Nothing to read: the first write settles the stream as that of a new file.
      {"empty.txt", "", PFA_ENC_UNKNOWN, "a", {"fopen empty.txt r", "read 0", "close", "fopen empty.txt a"}, "-", 0, 0},
      {"empty2.txt", "", 2, "a", {"fopen empty2.txt r", "read 0", "close", "fopen empty2.txt a"}, "-", 0, 0},
      // An encoding chosen by the caller is kept; to a code page the bytes of a mark are text.
      {"chosen.txt", std::string("\xFF\xFE" "A\0", 4), 36, "a", {"fopen chosen.txt r", "read 4", "close", "fopen chosen.txt a"}, "36/0", 36, 0},
      {"asked.txt", std::string("\xFF\xFE" "A\0", 4), 2, "a", {"fopen asked.txt r", "read 4", "close", "fopen asked.txt a"}, "2/0", 2, 2},
      {"binary.txt", "\xFF\xFE", PFA_ENC_UNKNOWN, "ab", {"fopen binary.txt ab"}, "-", 0, 0},
      {"new.txt", "-", PFA_ENC_UNKNOWN, "a", {"fopen new.txt r", "fopen new.txt a"}, "-", 0, 0},
  };
  for (const auto& c : cases) {
    // Rows whose bytes are "-" create no file.
    if (c.bytes != "-") touch(c.leaf, c.bytes);
    // The log is cleared per row, so each comparison covers this row's open alone.
    fake.calls.clear();
    pfa* p = file(c.leaf);
    p->encoding = c.pfa_encoding;
    ASSERT_EQ(pfa_fopen(p, 0, c.mode), 0) << c.leaf;
    EXPECT_EQ(fake.calls, c.calls) << c.leaf;
    // Only "-" rows expect an unprepared stream. Every other row, including those whose prepared
    // is "", expects prepared 1 and has its encoding, mark length and handle checked.
    if (std::string(c.prepared) == "-") {
      EXPECT_EQ(p->stream->prepared, 0) << c.leaf;
      continue;
    }
    EXPECT_EQ(p->stream->prepared, 1) << c.leaf;
    EXPECT_EQ(p->stream->encoding, c.encoding) << c.leaf;
    EXPECT_EQ(p->stream->bom_length, c.bom_length) << c.leaf;
    EXPECT_NE(p->stream->handle, nullptr) << c.leaf;
    EXPECT_EQ(pfa_close(p), 0);
  }
  // pfa_close_low refuses both null and a record that was never opened, each with PFA_INVALID.
  EXPECT_EQ(pfa_close_low(nullptr), PFA_INVALID);
  pfa* closed = file("le.txt");
  EXPECT_EQ(pfa_close_low(closed), PFA_INVALID);
}

// Through the standard file system and the transcoding layer: what is appended follows the
// existing file's mark in its encoding and adds no mark of its own.
TEST_F(Open, AppendingToAMarkedFileWritesInItsEncodingWithoutANewMark) {
  // Each row gives the file's bytes before, the caller's text, and the bytes expected after. For
  // le.txt, the caller bytes 42 C3 A9 become the 16-bit units 42 00 and E9 00 after the existing
  // FF FE 41 00, and no second FF FE is written.
  const struct {
    const char* leaf;
    std::string before;
    const char* text;
    std::string after;
  } cases[] = {
      {"le.txt", std::string("\xFF\xFE" "A\0", 4), "B\xC3\xA9", std::string("\xFF\xFE" "A\0" "B\0\xE9\0", 8)},
      {"be.txt", std::string("\xFE\xFF\0A", 4), "B", std::string("\xFE\xFF\0A\0B", 6)},
      {"u8.txt", "\xEF\xBB\xBFx", "\xC3\xA9", "\xEF\xBB\xBFx\xC3\xA9"},
  };
  for (const auto& c : cases) {
    touch(c.leaf, c.before);
    // PfaStdFilesystem goes through the real file system and the transcoding layer, so the file on
    // disk holds what was actually written.
    pfa* p = file(c.leaf, PfaStdFilesystem);
    ASSERT_EQ(pfa_fopen(p, 0, "a"), 0) << c.leaf;
    // The byte count comes from strlen, which is exact here because no text holds a zero byte.
    EXPECT_EQ(pfa_write_file(p, static_cast<int>(std::strlen(c.text)), c.text), 0) << c.leaf;
    ASSERT_EQ(pfa_close(p), 0) << c.leaf;
    std::ifstream in(folder + "/" + c.leaf, std::ios::binary);
    // The file is read back in binary mode, so no newline translation alters the bytes compared.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, c.after) << c.leaf;
  }
}

TEST_F(Open, TheHighestVersionOfNothingIsVersionOneWhenAppending) {
  pfa* reader = file("a.txt");
  // With no a.txt.N present there is no highest version, so a read gets PFA_NOTHING and no stream.
  EXPECT_EQ(pfa_fopen(reader, 1, "r"), PFA_NOTHING);
  EXPECT_EQ(reader->stream, nullptr);
  pfa* appender = file("a.txt");
  // An append with the same mode takes version 1 and creates a.txt.1.
  ASSERT_EQ(pfa_fopen(appender, 1, "a"), 0);
  EXPECT_EQ(appender->version, 1);
  EXPECT_TRUE(exists("a.txt.1"));
  EXPECT_EQ(pfa_close(appender), 0);
  // Now there is a version 1: the highest is it, the next is 2.
  pfa_dir_cache_nuke(dos_folder().c_str());
  // The nuke above drops the folder's cached listing, which was taken before a.txt.1 existed, so
  // this open lists the folder again and resolves version_mode 2 to 2.
  pfa* writer = file("a.txt");
  ASSERT_EQ(pfa_fopen(writer, 2, "w"), 0);
  EXPECT_EQ(writer->version, 2);
  EXPECT_TRUE(exists("a.txt.2"));
}

TEST_F(Open, VersionOneFallsBackToThePlainName) {
  // Opening a.txt.1 first tries that name. The retry on the plain a.txt happens only for an object
  // type left as parsed and a versioning of -1 or 2. A hit gives status 0 with the version cleared
  // to 0, and a miss gives PFA_FAILURE with version 1. PFA_OBJ_FILE, or versioning 0 or 1, stops
  // after the first attempt.
  const struct {
    bool plain_exists;
    const char* mode;
    int obj_type;  // 0: as parsed
    int versioning;
    int status;
    int version;
    Calls calls;
  } cases[] = {
      {true, "r", 0, -1, 0, 0, {"fopen a.txt.1 r", "fopen a.txt r"}},
      {true, "r+", 0, 2, 0, 0, {"fopen a.txt.1 r+", "fopen a.txt r+"}},
      {false, "r", 0, -1, PFA_FAILURE, 1, {"fopen a.txt.1 r", "fopen a.txt r"}},
      {true, "r", PFA_OBJ_FILE, -1, PFA_FAILURE, 1, {"fopen a.txt.1 r"}},
      {true, "r", 0, 0, PFA_FAILURE, 1, {"fopen a.txt.1 r"}},  // the location keeps no versions
      {true, "r", 0, 1, PFA_FAILURE, 1, {"fopen a.txt.1 r"}},
  };
  for (const auto& c : cases) {
    // Each row decides afresh whether the plain file exists.
    std::filesystem::remove(folder + "/a.txt");
    if (c.plain_exists) touch("a.txt");
    fake.calls.clear();
    // fake.versioning is what the location reports about keeping versions.
    fake.versioning = c.versioning;
    pfa* p = file("a.txt.1");
    if (c.obj_type != 0) p->obj_type = c.obj_type;
    EXPECT_EQ(pfa_fopen(p, 0, c.mode), c.status) << c.mode << " " << c.versioning;
    EXPECT_EQ(p->version, c.version);
    EXPECT_EQ(fake.calls, c.calls);
    // A stream exists exactly when the open succeeded.
    EXPECT_EQ(p->stream != nullptr, c.status == 0);
    if (c.status == 0) {
      EXPECT_EQ(pfa_close(p), 0);
    }
  }
  // A version other than 1, or writing, is opened as named or not at all.
  touch("a.txt");
  fake.calls.clear();
  // Version 2 has no fallback: a.txt.2 is tried alone and fails although a.txt now exists.
  EXPECT_EQ(pfa_fopen(file("a.txt.2"), 0, "r"), PFA_FAILURE);
  pfa* writer = file("a.txt.1");
  // Writing opens a.txt.1 as named and keeps version 1, with no attempt at the plain name.
  EXPECT_EQ(pfa_fopen(writer, 0, "w"), 0);
  EXPECT_EQ(writer->version, 1);
  EXPECT_EQ(fake.calls, (Calls{"fopen a.txt.2 r", "fopen a.txt.1 w"}));
}

TEST_F(Open, HandlersSeeTheOpenAndTheFirstRefusalEndsIt) {
  touch("a.txt");
  std::string log;
  // Each Handler holds its answer, a pfa to lend, and the log. Here pass answers 0, refuse answers
  // 5 and after answers 7.
  Handler pass{0, nullptr, &log}, refuse{5, nullptr, &log}, after{7, nullptr, &log};
  // The handlers are added out of key order (20 before 10), so the log shows that calls follow the
  // key and not the order of adding.
  open_test::add_handler(PFA_EVENT_FILE_OPEN, 20, &pass);
  open_test::add_handler(PFA_EVENT_FILE_OPENED, 30, &after);
  open_test::add_handler(PFA_EVENT_FILE_OPEN, 10, &pass);
  pfa* p = file("a.txt");
  ASSERT_EQ(pfa_fopen(p, 0, "r"), 0);
  EXPECT_EQ(log, "4:10:r+ 4:20:r+ 5:30:r ");  // in key order; the answer after the open is ignored
  EXPECT_EQ(pfa_close(p), 0);

  log.clear();
  fake.calls.clear();
  // Key 15 falls between 10 and 20, so the refusal ends the chain before 20 runs. Its answer 5
  // becomes pfa_fopen's status, and the file is never opened.
  open_test::add_handler(PFA_EVENT_FILE_OPEN, 15, &refuse);
  EXPECT_EQ(pfa_fopen(p, 0, "r"), 5);
  EXPECT_EQ(log, "4:10:r+ 4:15:r+ ");
  EXPECT_EQ(p->stream, nullptr);
  EXPECT_EQ(p->flags & PFA_F_OPEN, 0u);
  EXPECT_EQ(fake.calls, Calls{});
}

TEST_F(Open, AHandlerLendsAnotherPfaWhoseStreamIsBorrowed) {
  touch("a.txt");
  touch("b.txt", "donor");
  // The donor is loose because the borrower's close frees it.
  pfa* donor = loose("b.txt");
  std::string log;
  // lend answers 0 but names the donor, which makes the open take the donor's stream instead of
  // opening a.txt.
  Handler lend{0, donor, &log}, after{0, nullptr, &log};
  open_test::add_handler(PFA_EVENT_FILE_OPEN, 1, &lend);
  open_test::add_handler(PFA_EVENT_FILE_OPENED, 1, &after);
  const int remote = pfa_remote_count();
  pfa* p = file("a.txt");
  ASSERT_EQ(pfa_fopen(p, 0, "r"), 0);
  // The donor was opened through the same handlers; the borrower runs no event 5 of its own.
  EXPECT_EQ(log, "4:1:r+ 4:1:r+ 5:1:r ");
  EXPECT_EQ(p->flags & (PFA_F_OPEN | PFA_F_BORROWED), PFA_F_OPEN | PFA_F_BORROWED);
  // The borrower's stream handle is the donor pfa itself.
  EXPECT_EQ(p->stream->handle, donor);
  EXPECT_EQ(donor->flags & PFA_F_OPEN, PFA_F_OPEN);
  EXPECT_EQ(fake.calls, Calls{"fopen b.txt r"});
  EXPECT_EQ(pfa_remote_count(), remote + 1);  // the donor counts, the borrower does not
  EXPECT_EQ(p->flags & PFA_F_REMOTE_COUNTED, 0u);

  int status = -1;
  // With 9998 passed to ReportsOf the free of the donor is reported. The test searches for that
  // message because it carries an address.
  const std::string reports = ReportsOf([&] { status = pfa_close(p); }, 9998);
  EXPECT_EQ(status, 0);
  EXPECT_NE(reports.find("pfa_free_zem_file:  Freeing pfa at: "), std::string::npos) << reports;  // the donor's
  // The one new call is the close of b.txt's file, since a.txt was never opened.
  EXPECT_EQ(fake.calls, (Calls{"fopen b.txt r", "close"}));
  EXPECT_EQ(p->flags & (PFA_F_OPEN | PFA_F_BORROWED), 0u);
  EXPECT_EQ(p->stream, nullptr);
  // Freeing the donor takes its count back.
  EXPECT_EQ(pfa_remote_count(), remote);
}

TEST_F(Open, AnOpenDonorIsBorrowedAsItIsAndTheServicesMayEndTheBorrowing) {
  touch("a.txt");
  touch("b.txt");
  pfa* donor = loose("b.txt");
  // The donor is already open, so the borrower's open calls nothing and takes the donor's stream
  // as it is, even under a different mode ("w" over "r").
  ASSERT_EQ(pfa_fopen(donor, 0, "r"), 0);
  Handler lend{0, donor, nullptr};
  open_test::add_handler(PFA_EVENT_FILE_OPEN, 1, &lend);
  pfa* p = file("a.txt");
  fake.calls.clear();
  ASSERT_EQ(pfa_fopen(p, 0, "w"), 0);
  EXPECT_EQ(fake.calls, Calls{});
  EXPECT_EQ(p->stream->handle, donor);
  // A lent-stream record on the donor (no write-back) lets the services end the borrowing.
  auto* lent = static_cast<pfa_alt_stream_info*>(memmgr_getmem(sizeof(pfa_alt_stream_info) + 2));
  lent->mode[0] = 'r';
  *pfa_get_attached(donor, pfa_alt_stream_kind(), 1) = reinterpret_cast<extdata_value>(lent);
  // With the record attached, the borrower's close closes the donor's file, which is the single
  // "close" call, and clears both borrowing flags.
  EXPECT_EQ(pfa_close(p), 0);
  EXPECT_EQ(fake.calls, Calls{"close"});
  EXPECT_EQ(p->flags & (PFA_F_OPEN | PFA_F_BORROWED), 0u);
}

TEST_F(Open, ADonorThatFailsToOpenFailsTheOpen) {
  touch("a.txt");
  pfa* missing = loose("missing.txt");
  // A value-initialised pfa has a zero magic, so it fails validation as a donor.
  pfa invalid{};
  // A donor that fails to open fails the borrower's open with the donor's status: PFA_FAILURE for
  // the missing file, and PFA_INVALID for the zeroed record after an extra "invalid alt pfa"
  // report.
  const struct {
    pfa* donor;
    int status;
    const char* reports;
  } cases[] = {
      {missing, PFA_FAILURE, "pfa_fopen:  bad alt result = 1 (INFO MESSAGE)\n"},
      {&invalid, PFA_INVALID, "pfa_fopen:  invalid alt pfa\npfa_fopen:  bad alt result = 11 (INFO MESSAGE)\n"},
  };
  Handler lend{0, nullptr, nullptr};
  open_test::add_handler(PFA_EVENT_FILE_OPEN, 1, &lend);
  for (const auto& c : cases) {
    // One handler serves both rows, and only the pfa it lends changes.
    lend.alternative = c.donor;
    pfa* p = file("a.txt");
    int status = 0;
    EXPECT_EQ(ReportsOf([&] { status = pfa_fopen(p, 0, "r"); }), c.reports);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(p->stream, nullptr);
    EXPECT_EQ(p->flags & (PFA_F_OPEN | PFA_F_BORROWED), 0u);
  }
  // The failed open leaves missing allocated, so the test frees it itself.
  EXPECT_EQ(pfa_free_zem_file(&missing), 0);
}

TEST_F(Open, APreexistingRecordIsReportedAndKept) {
  touch("a.txt");
  pfa* p = file("a.txt");
  // A zeroed stream is placed on the record by hand before the open.
  p->stream = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
  std::memset(p->stream, 0, sizeof(pfa_stream));
  pfa_stream* kept = p->stream;
  int status = -1;
  // The open reports the existing stream, keeps it rather than replacing it, and still returns 0.
  EXPECT_EQ(ReportsOf([&] { status = pfa_fopen(p, 0, "r"); }), "pfa_fopen:  preexisting pfa_stream\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(p->stream, kept);
}

TEST_F(Open, AWritingOpenElsewhereTellsTheDirectoryCache) {
  touch("a.txt");
  // These are the open modes and whether the open is expected to drop the folder's cache row. "w",
  // "a" and "wb+" do; "r" and "r+" do not.
  const struct {
    const char* mode;
    bool noted;
  } cases[] = {{"r", false}, {"w", true}, {"a", true}, {"r+", false}, {"wb+", true}};
  // The cache names under its debug switch every directory it is told about.
  btk_putenv("___DIR_CACHE_DEBUG=1");
  dir_cache_forget_debug();
  for (const auto& c : cases) {
    pfa* p = file("a.txt");
    ::testing::internal::CaptureStdout();
    const int status = pfa_fopen(p, 0, c.mode);
    const std::string told = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << c.mode;
    // rfind from position 0 tests for a prefix, so the open's output must begin with the nuke
    // line.
    EXPECT_EQ(told.rfind("dir_cache> nuked ", 0) == 0, c.noted) << c.mode << ": " << told;
    EXPECT_EQ(pfa_close(p), 0);
  }
  // The switch is cleared after the loop so later opens print no cache debug lines.
  btk_putenv("___DIR_CACHE_DEBUG=");
  dir_cache_forget_debug();
}

// ---- the remote count ----------------------------------------------------------------------------

TEST_F(Open, TheRemoteCountGoesByLocationType) {
  // R: is a remote drive over the folder, C: a fixed one; the drive rows are learnt afresh.
  struct Drives {
    // R: is mapped onto the test folder, the seams mark R: remote and C: fixed, and nt_drive_reset
    // discards drive rows learnt before these seams were set.
    explicit Drives(const std::string& folder) {
      DWORD error = 0;
      EXPECT_TRUE(compat_path_map_drive('R', folder.c_str(), error)) << error;
      compat_set_drive_seam('R', "NTFS", DRIVE_REMOTE);
      compat_set_drive_seam('C', "NTFS", DRIVE_FIXED);
      nt_drive_reset();
    }
    // The destructor unmaps R: and resets seams and rows even when an ASSERT ends the test early.
    ~Drives() {
      DWORD error = 0;
      compat_path_map_drive('R', nullptr, error);
      compat_reset_drive_seams();
      nt_drive_reset();
    }
  } drives(folder);
  // Builds a record by parsing a full text, then sets its location type.
  auto record = [&](const char* text, int type) {
    pfa* p = file("");
    EXPECT_EQ(pfa_set_from_string(p, nullptr, text, 0), 0) << text;
    p->loc_type = type;
    return p;
  };
  pfa* remote_directory = record("R:\\share\\", PfaStdFilesystem);
  pfa* local_directory = record("C:\\tmp\\", PfaStdFilesystem);
  pfa* stdio_directory = record("C:\\tmp\\", PfaStdio);
  // For PfaStdFilesystem the drive decides: R: counts in either letter case, while C: and Q:,
  // which has no row, do not. PfaStdio never counts here, and PfaUNC and the fake DISK count on
  // these drives. A relative name is judged on the current directory, so remote_directory counts
  // and the local and stdio directories do not.
  const struct {
    const char* text;
    int type;
    pfa* current;
    bool counted;
  } cases[] = {
      {"C:\\tmp\\a.txt", PfaStdFilesystem, nullptr, false},
      {"R:\\share\\a.txt", PfaStdFilesystem, nullptr, true},
      {"r:\\share\\a.txt", PfaStdFilesystem, nullptr, true},
      {"Q:\\a.txt", PfaStdFilesystem, nullptr, false},  // no row for the drive
      {"R:\\share\\a.txt", PfaStdio, nullptr, false},
      {"R:\\share\\a.txt", PfaUNC, nullptr, true},
      {"C:\\tmp\\a.txt", DISK, nullptr, true},
      {"a.txt", PfaStdFilesystem, remote_directory, true},  // a relative name: the current directory
      {"a.txt", PfaStdFilesystem, local_directory, false},
      {"a.txt", PfaStdFilesystem, stdio_directory, false},
  };
  // The current directory that a relative name is judged on, supplied through event 1.
  static pfa* current = nullptr;
  // The handler answers 1 with the current directory when one is set, and 0 otherwise. current is
  // static so this capture-free lambda, which must convert to a function pointer, can read it.
  auto supply = [](int, void*, pfa*, void** result) {
    *result = current;
    return current != nullptr ? 1 : 0;
  };
  ASSERT_EQ(zem_notification_test_add_handler(pfa_ctpfa_register(), PFA_EVENT_CUR_DIR, 1, supply, nullptr), 0);
  for (const auto& c : cases) {
    current = c.current;
    pfa* p = record(c.text, c.type);
    const int before = pfa_remote_count();
    pfa_update_remote_count(p, 1);
    pfa_update_remote_count(p, 1);  // counted once only
    EXPECT_EQ(pfa_remote_count(), before + (c.counted ? 1 : 0)) << c.text << " " << c.type;
    EXPECT_EQ((p->flags & PFA_F_REMOTE_COUNTED) != 0, c.counted) << c.text;
    // Decrements mirror increments: the first clears the flag and takes the count back, and the
    // second changes nothing.
    pfa_update_remote_count(p, 0);
    pfa_update_remote_count(p, 0);
    EXPECT_EQ(pfa_remote_count(), before) << c.text;
    EXPECT_EQ(p->flags & PFA_F_REMOTE_COUNTED, 0u);
  }
  // A null record is ignored.
  pfa_update_remote_count(nullptr, 1);
  pfa* p = record("R:\\share\\a.txt", PfaStdFilesystem);
  const int count = pfa_remote_count();
  const std::string reports = ReportsOf(
      [&] {
        // With 9998 each update reports the new count and the record's name, for example
        // "increment to 4" and then "decrement to 3" when the count starts at 3.
        pfa_update_remote_count(p, 1);
        pfa_update_remote_count(p, 0);
      },
      9998);
  EXPECT_EQ(reports, "pfa_update_remote_count:  increment to " + std::to_string(count + 1) + " for " + p->name + " (INFO MESSAGE)\n" +
                         "pfa_update_remote_count:  decrement to " + std::to_string(count) + " for " + p->name + " (INFO MESSAGE)\n");
}

// ---- the access test -----------------------------------------------------------------------------

TEST_F(Open, TheAccessTestFoldsCaseByTheObjectType) {
  pfa* cleared = file("c.txt");
  cleared->magic = 0;
  pfa* final_case = file("x.prt");
  final_case->flags |= PFA_F_CASE_FINAL;
  pfa* generic = file("x.prt");
  generic->obj_type = PFA_OBJ_FILE;
  pfa* unknown = file("x.prt");
  unknown->obj_type = PFA_OBJ_UNKNOWN;
  pfa* no_access = file("x.lst");
  no_access->loc_type = PfaZip;  // a type that nothing registers here
  // Each row gives the record, the mode, the expected answer and what the fake's PfaAccess saw as
  // "mode/fold". Null and cleared records answer 0 without asking. x.prt, with its type as parsed,
  // is asked with 1. x.lst, a final-case record, and the PFA_OBJ_FILE and PFA_OBJ_UNKNOWN types
  // are asked with 0. A type without PfaAccess answers -1.
  const struct {
    pfa* p;
    int mode;
    int answer;
    const char* seen;  // "" when PfaAccess was not asked
  } cases[] = {
      {nullptr, 0, 0, ""},
      {cleared, 0, 0, ""},
      {file("x.prt"), 2, 1, "2/1"},  // a file type written in lower case
      {file("x.lst"), 4, 1, "4/0"},  // one that keeps its case
      {final_case, 1, 1, "1/0"},
      {generic, 0, 1, "0/0"},
      {unknown, 4, 1, "4/0"},
      {no_access, 0, -1, ""},  // no PfaAccess
  };
  for (const auto& c : cases) {
    fake.access_seen.clear();
    EXPECT_EQ(pfa_access(c.p, c.mode), c.answer) << (c.p != nullptr ? c.p->name : "null");
    EXPECT_EQ(fake.access_seen, c.seen) << (c.p != nullptr ? c.p->name : "null");
  }
  // fake.access_answer is what PfaAccess returns, and a 0 passes straight through as pfa_access's
  // answer.
  fake.access_answer = 0;
  EXPECT_EQ(pfa_access(file("x.prt"), 0), 0);
  cleared->magic = PFA_MAGIC;
}

// ---- the record ----------------------------------------------------------------------------------

TEST(OpenStreamRecord, FreeingReleasesConvertersPivotAndRecord) {
  auto* stream = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
  // The record is zeroed so every member the test does not set is null or zero when the free walks
  // it.
  std::memset(stream, 0, sizeof *stream);
  ASSERT_EQ(btk_uconv_open(&stream->file_conv, 2, 0), 0);
  ASSERT_EQ(btk_uconv_open(&stream->caller_conv, 1, 0), 0);
  ASSERT_EQ(pfa_stream_alloc_pivot(stream), 0);  // the transcoding layer's one block
  stream->pivot_file_pos = 99;
  pfa_stream* slot = stream;
  pfa_stream_free(&slot);  // the sanitizer build's leak check sees the rest
  // The free nulls the slot, and the calls below, on the emptied slot and on null, must return
  // without failing.
  EXPECT_EQ(slot, nullptr);
  pfa_stream_free(&slot);
  pfa_stream_free(nullptr);
}

}  // namespace
