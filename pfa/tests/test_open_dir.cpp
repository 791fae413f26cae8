// Opening and closing directory listings through fake location types over a real folder: the
// directory cache lending and taking back listings, a second reader that builds its own, the
// pattern that whole-directory types drop, failures after a listing was lent, the cache's own
// row while lent, handlers and borrowed listings, and the remote count across the cache's copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "pfa/dircache/dircache_seams.h"
#include "pfa/dircache/dircache.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/tests/open_world.h"
#include "pfa/tests/pfa_test_support.h"
#include "platform/notify/notify_seams.h"

using open_test::DISK;
using open_test::fake;
using open_test::Handler;
using open_test::SUBSET_DISK;
using Calls = std::vector<std::string>;

namespace {

// Tests pfa_open_dir_subset and the close of directory records against the World fixture. The
// fixture's fake location types list a real folder, holding a.txt and b.txt from SetUp, and count
// each listing built (fake.dir_builds) and closed (fake.dir_closes). A whole-folder listing goes
// to the directory cache's row for the folder and is lent to the reader. While lent, the row's own
// pfa carries PFA_F_LISTING_LENT, and the reader's close gives the listing back instead of closing
// it. row_pfa and row_lent read that row so each test can check who holds a listing. Tests that
// change the fake's switches or the cache debug variable set them back before they end.
class OpenDir : public open_test::World {
 protected:
  void SetUp() override {
    World::SetUp();
    touch("a.txt");
    touch("b.txt");
  }
  // The cache row's own pfa of the folder, or null.
  pfa* row_pfa() {
    // cache_row() is -1 when the cache has no row for the folder.
    const int row = cache_row();
    return row >= 0 ? pfa_dir_cache_row(row)->listing : nullptr;
  }
  // No row counts as not lent.
  bool row_lent() { return row_pfa() != nullptr && (row_pfa()->flags & PFA_F_LISTING_LENT) != 0; }
};

TEST_F(OpenDir, RefusalsLeaveNoRecord) {
  pfa* cleared = directory();
  cleared->magic = 0;
  pfa* far = directory(PfaStdFilesystem);
  ASSERT_EQ(pfa_set_component_str("farhost", far, PFA_HOST), 0);
  pfa* open_one = directory();
  open_one->flags |= PFA_F_OPEN;
  // A file record is no directory and gets PFA_INVALID; a far host or an open record gets
  // PFA_CANNOT_OPEN.
  const struct {
    pfa* p;
    int status;
  } cases[] = {{nullptr, PFA_INVALID}, {cleared, PFA_INVALID}, {file("a.txt"), PFA_INVALID},
               {far, PFA_CANNOT_OPEN},  {open_one, PFA_CANNOT_OPEN}};
  for (const auto& c : cases) {
    EXPECT_EQ(pfa_open_dir_subset(c.p, nullptr, 0, 0), c.status);
    // open_one is skipped because its open flag was set by hand with no stream behind it.
    if (c.p != nullptr && c.p != open_one && pfa_is_valid(c.p)) {
      EXPECT_EQ(c.p->stream, nullptr);
    }
  }
  // No refusal reaches the fake.
  EXPECT_EQ(fake.calls, Calls{});
  open_one->flags &= ~PFA_F_OPEN;
  cleared->magic = PFA_MAGIC;
}

TEST_F(OpenDir, TheCacheLendsTheListingAndASecondReaderBuildsItsOwn) {
  const int remote = pfa_remote_count();
  pfa* first = directory();
  // The first open builds the listing, puts it in the cache, and lends it to this reader at once.
  ASSERT_EQ(pfa_open_dir_subset(first, nullptr, 0, 0), 0);
  EXPECT_EQ(fake.dir_builds, 1);
  EXPECT_EQ(first->flags & (PFA_F_OPEN | PFA_F_LISTING_CACHED), PFA_F_OPEN | PFA_F_LISTING_CACHED);
  ASSERT_NE(row_pfa(), nullptr);
  EXPECT_TRUE(row_lent());  // to the pfa that built it
  void* const listing = first->stream->handle;
  EXPECT_EQ(row_pfa()->stream->handle, listing);
  // The cache's copy was made before the remote count marked the builder.
  EXPECT_EQ(row_pfa()->flags & PFA_F_REMOTE_COUNTED, 0u);
  EXPECT_EQ(pfa_remote_count(), remote + 1);

  pfa* second = directory();
  int status = -1;
  // The row is lent, so the second reader builds its own uncached listing, and its close really
  // closes it, taking dir_closes to 1.
  EXPECT_EQ(ReportsOf([&] { status = pfa_open_dir_subset(second, nullptr, 0, 0); }),
            "pfa_dir_from_cache:  two people reading the same dir, second one the hard way (INFO MESSAGE)\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fake.dir_builds, 2);
  EXPECT_NE(second->stream->handle, listing);
  EXPECT_EQ(second->flags & PFA_F_LISTING_CACHED, 0u);  // not cached
  EXPECT_EQ(pfa_close(second), 0);
  EXPECT_EQ(fake.dir_closes, 1);

  // Closing the builder gives the listing back: it stays open in the cache.
  EXPECT_EQ(pfa_close(first), 0);
  // The count is still 1 after the builder's close.
  EXPECT_EQ(fake.dir_closes, 1);
  EXPECT_EQ(first->flags & (PFA_F_OPEN | PFA_F_LISTING_CACHED), 0u);
  EXPECT_FALSE(row_lent());

  // The next reader gets the same listing, rewound.
  pfa* third = directory();
  // The fake still sees a whole-folder dir_open for the cached listing, but dir_builds stays at 2.
  fake.calls.clear();
  ASSERT_EQ(pfa_open_dir_subset(third, nullptr, 0, 0), 0);
  EXPECT_EQ(fake.dir_builds, 2);
  EXPECT_EQ(third->stream->handle, listing);
  EXPECT_EQ(fake.calls, Calls{"dir_open - 0 0"});
  EXPECT_TRUE(row_lent());
  EXPECT_EQ(pfa_close(third), 0);
  EXPECT_EQ(fake.dir_closes, 1);

  // Dropping the row closes the listing once and leaves the remote count where it began.
  EXPECT_EQ(pfa_remote_count(), remote);
  // The nuke closes the cached listing, which is the second close overall, and removes the row.
  pfa_dir_cache_nuke(dos_folder().c_str());
  EXPECT_EQ(fake.dir_closes, 2);
  EXPECT_EQ(cache_row(), -1);
  EXPECT_EQ(pfa_remote_count(), remote);
}

TEST_F(OpenDir, APatternIsDroppedWhereOnlyWholeDirectoriesAreListed) {
  // Each row gives the location type, the pattern, the dir_open the fake sees, and whether the
  // folder gets a cache row. DISK lists only whole folders, so its pattern is dropped and the
  // listing is cached. SUBSET_DISK passes "a" on, and that partial listing is not cached, so its
  // close closes it.
  const struct {
    int type;
    const char* pattern;
    const char* call;
    bool cached;
  } cases[] = {
      {DISK, "a", "dir_open - 0 0", true},
      {DISK, nullptr, "dir_open - 0 0", true},
      {SUBSET_DISK, "a", "dir_open a 0 0", false},
      {SUBSET_DISK, nullptr, "dir_open - 0 0", true},
  };
  for (const auto& c : cases) {
    fake.calls.clear();
    const int closes = fake.dir_closes;
    pfa* p = directory(c.type);
    ASSERT_EQ(pfa_open_dir_subset(p, c.pattern, 0, 0), 0);
    EXPECT_EQ(fake.calls, Calls{c.call});
    EXPECT_EQ(cache_row() >= 0, c.cached) << c.type << " " << (c.pattern ? c.pattern : "-");
    EXPECT_EQ(pfa_close(p), 0);
    EXPECT_EQ(fake.dir_closes, closes + (c.cached ? 0 : 1));
    // Dropping the row after each case lets the next start with no cached listing.
    pfa_dir_cache_nuke(dos_folder().c_str());
  }
}

TEST_F(OpenDir, ValuesReachTheMethodAndTheHandlers) {
  std::string log;
  // before answers 0 so the open goes on, and after answers 9, which the open ignores since it
  // still returns 0.
  Handler before{0, nullptr, &log}, after{9, nullptr, &log};
  open_test::add_handler(PFA_EVENT_DIR_OPEN, 3, &before);
  open_test::add_handler(PFA_EVENT_DIR_OPENED, 4, &after);
  pfa* p = directory();
  ASSERT_EQ(pfa_open_dir_subset(p, nullptr, 1, 7), 0);
  // The values 1 and 7 reach dir_open unchanged, and each handler logs 7: event 6 before the open
  // and event 7 after it.
  EXPECT_EQ(fake.calls, Calls{"dir_open - 1 7"});
  EXPECT_EQ(log, "6:3:7+ 7:4:7 ");
}

TEST_F(OpenDir, AHandlerRefusesOrLendsAnotherDirectory) {
  // refuse answers 5, which the open returns without calling the fake.
  Handler refuse{5, nullptr, nullptr};
  open_test::add_handler(PFA_EVENT_DIR_OPEN, 1, &refuse);
  pfa* p = directory();
  EXPECT_EQ(pfa_open_dir_subset(p, nullptr, 0, 0), 5);
  EXPECT_EQ(p->stream, nullptr);
  EXPECT_EQ(fake.calls, Calls{});

  // A lent directory is opened with the same values and borrowed; the close frees it.
  pfa* lent = nullptr;
  ASSERT_EQ(pfa_alloc_zem_file(&lent), 0);
  // lent is a copy of p, so it names the same folder.
  ASSERT_EQ(pfa_copy(p, lent), 0);
  refuse.answer = 0;
  refuse.alternative = lent;
  // With answer 0 and lent named, p borrows: lent is opened with the same values, and p's handle
  // is lent itself.
  ASSERT_EQ(pfa_open_dir_subset(p, nullptr, 0, 0), 0);
  EXPECT_EQ(p->flags & (PFA_F_OPEN | PFA_F_BORROWED), PFA_F_OPEN | PFA_F_BORROWED);
  EXPECT_EQ(p->stream->handle, lent);
  EXPECT_EQ(lent->flags & PFA_F_OPEN, PFA_F_OPEN);
  int status = -1;
  // The borrower's close frees lent, as the free report shows.
  const std::string reports = ReportsOf([&] { status = pfa_close(p); }, 9998);
  EXPECT_EQ(status, 0);
  EXPECT_NE(reports.find("pfa_free_zem_file:  Freeing pfa at: "), std::string::npos) << reports;
  EXPECT_EQ(p->flags & (PFA_F_OPEN | PFA_F_BORROWED), 0u);
  EXPECT_FALSE(row_lent());  // the lent directory gave its listing back

  // A lent pfa that cannot be opened is freed, and the open fails with its status.
  pfa* not_a_directory = nullptr;
  // A fresh record names no directory, so its open fails with PFA_INVALID. The open then frees it
  // and reports both the failure and the free.
  ASSERT_EQ(pfa_alloc_zem_file(&not_a_directory), 0);
  refuse.alternative = not_a_directory;
  const std::string failed = ReportsOf([&] { status = pfa_open_dir_subset(p, nullptr, 0, 0); }, 9998);
  EXPECT_EQ(status, PFA_INVALID);
  EXPECT_NE(failed.find("pfa_open_dir_subset:  alt_dir failed 11 (INFO MESSAGE)\n"), std::string::npos) << failed;
  EXPECT_NE(failed.find("pfa_free_zem_file:  Freeing pfa at: "), std::string::npos) << failed;
  EXPECT_EQ(p->stream, nullptr);
}

TEST_F(OpenDir, AListingLentByTheCacheGoesBackWhenTheOpenFailsAfterwards) {
  // The first open and close leave a cached listing that is not lent.
  pfa* p = directory();
  ASSERT_EQ(pfa_open_dir_subset(p, nullptr, 0, 0), 0);
  ASSERT_EQ(pfa_close(p), 0);
  ASSERT_FALSE(row_lent());
  // dir_open_failure makes the fake's dir_open fail with 5 after the cache has lent the listing.
  // The listing must go back, leaving p with no stream or flags.
  fake.dir_open_failure = 5;
  EXPECT_EQ(pfa_open_dir_subset(p, nullptr, 0, 0), 5);
  EXPECT_EQ(p->stream, nullptr);
  EXPECT_EQ(p->flags & (PFA_F_OPEN | PFA_F_LISTING_CACHED), 0u);
  EXPECT_FALSE(row_lent());
  fake.dir_open_failure = 0;
  // With the failure off, p gets the same cached listing again, so dir_builds stays at 1.
  ASSERT_EQ(pfa_open_dir_subset(p, nullptr, 0, 0), 0);
  EXPECT_EQ(p->flags & PFA_F_LISTING_CACHED, PFA_F_LISTING_CACHED);
  EXPECT_EQ(fake.dir_builds, 1);
}

TEST_F(OpenDir, ListingsThatMayNotBeCachedOrAreMissing) {
  const int remote = pfa_remote_count();
  // PFA_NOT_CACHEABLE lets the open succeed but keeps the listing out of the cache, so the close
  // really closes it.
  fake.dir_open_status = PFA_NOT_CACHEABLE;
  pfa* p = directory();
  ASSERT_EQ(pfa_open_dir_subset(p, nullptr, 0, 0), 0);
  EXPECT_EQ(cache_row(), -1);
  EXPECT_EQ(pfa_close(p), 0);
  EXPECT_EQ(fake.dir_closes, 1);

  fake.dir_open_status = 0;
  // A dir_open that reports success but leaves no handle fails the open with PFA_FAILURE.
  fake.dir_open_leaves_no_handle = true;
  EXPECT_EQ(pfa_open_dir_subset(p, nullptr, 0, 0), PFA_FAILURE);
  EXPECT_EQ(p->stream, nullptr);
  fake.dir_open_leaves_no_handle = false;

  // A folder that is not there.
  pfa* gone = file("gone\\", DISK);
  // A folder that does not exist gets PFA_CANNOT_OPEN.
  EXPECT_EQ(pfa_open_dir_subset(gone, nullptr, 0, 0), PFA_CANNOT_OPEN);
  EXPECT_EQ(gone->stream, nullptr);

  // A location type that gives no location string.
  pfa* nowhere = directory(PfaFavorites);
  // The missing location string surfaces as PFA_TOO_LONG.
  EXPECT_EQ(pfa_open_dir_subset(nowhere, nullptr, 0, 0), PFA_TOO_LONG);
  EXPECT_EQ(nowhere->stream, nullptr);
  // None of these opens leaves the remote count changed.
  EXPECT_EQ(pfa_remote_count(), remote);
}

TEST_F(OpenDir, TheCachesOwnRowCannotBeClosedWhileLent) {
  pfa* p = directory();
  ASSERT_EQ(pfa_open_dir_subset(p, nullptr, 0, 0), 0);
  pfa* row = row_pfa();
  ASSERT_NE(row, nullptr);
  // The row's pfa is the lender of p's listing, so its own close is refused with PFA_BUSY and a
  // report. Its flags, its stream and dir_closes stay as they were.
  const unsigned flags = row->flags;
  int status = -1;
  EXPECT_EQ(ReportsOf([&] { status = pfa_close(row); }),
            "pfa_close:  can't close " + dos_folder() + " with borrowed stream\n");
  EXPECT_EQ(status, PFA_BUSY);
  EXPECT_EQ(row->flags, flags);
  EXPECT_NE(row->stream, nullptr);
  EXPECT_EQ(fake.dir_closes, 0);
}

TEST_F(OpenDir, AGiveBackWithoutARowIsReported) {
  pfa* p = directory();
  ASSERT_EQ(pfa_open_dir_subset(p, nullptr, 0, 0), 0);
  // A listing the cache believes it holds, for a folder it does not know.
  pfa* stray = directory();
  // stray points at a subfolder the cache has no row for, and is given by hand a zeroed stream and
  // the flags of a cached listing.
  ASSERT_EQ(pfa_set_path_string((folder + "/elsewhere/").c_str(), stray), 0);
  stray->stream = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
  std::memset(stray->stream, 0, sizeof(pfa_stream));
  stray->flags |= PFA_F_OPEN | PFA_F_LISTING_CACHED;
  char path[PFA_NAME_SIZE];
  short length = 0;
  path[0] = '\0';
  // The location string is fetched here only to build the expected report text.
  ASSERT_EQ(pfaloc_call_FPPS(stray, PfaGetLocationString, path, &length), 0);
  int status = -1;
  EXPECT_EQ(ReportsOf([&] { status = pfa_close(stray); }),
            std::string("pfa_close:  can't find donor of borrowed stream for ") + path + "\n");
  // The close reports the missing row, still returns 0, and drops the stream.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(stray->stream, nullptr);
}

TEST_F(OpenDir, RelativeNamesAreMadeAbsolute) {
  auto full_name = [](pfa* p) {
    char out[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_get_full_name(p, out), 0);
    return std::string(out);
  };
  pfa* absolute = directory();
  ASSERT_EQ(pfa_open_dir_subset(absolute, nullptr, 0, 0), 0);
  EXPECT_EQ(full_name(absolute), dos_folder());
  // The current directory, supplied through event 1, is the folder.
  static pfa* current = nullptr;
  // current is static so the capture-free lambda, which must convert to a function pointer, can
  // reach it.
  current = directory();
  auto supply = [](int, void*, pfa*, void** result) {
    *result = current;
    return 1;
  };
  ASSERT_EQ(zem_notification_test_add_handler(pfa_ctpfa_register(), PFA_EVENT_CUR_DIR, 1, supply, nullptr), 0);
  pfa* relative = directory();
  ASSERT_EQ(pfa_set_from_string(relative, nullptr, "sub\\", 0), 0);
  relative->loc_type = DISK;
  ASSERT_FALSE(pfa_is_absolute(relative));
  // The open's status is not checked, only the name it leaves: "sub\\" is joined to the supplied
  // folder.
  pfa_open_dir_subset(relative, nullptr, 0, 0);
  EXPECT_TRUE(pfa_is_absolute(relative));
  EXPECT_EQ(full_name(relative), dos_folder() + "sub\\");
}

TEST_F(OpenDir, TheCacheDebugSwitchTellsWhereAListingComesFrom) {
  struct DebugOn {
    // DebugOn sets the switch for this test and clears it when the test ends, even after a failed
    // ASSERT.
    DebugOn() { set("___DIR_CACHE_DEBUG=1"); }
    ~DebugOn() { set("___DIR_CACHE_DEBUG="); }
    static void set(const char* text) {
      btk_putenv(text);
      dir_cache_forget_debug();
    }
  } debug_on;
  // The cache is emptied so the first open finds no row.
  dir_cache_reset();
  // Runs body and returns what it printed to stdout.
  auto printed = [](auto body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
  };
  pfa* p = directory(SUBSET_DISK);
  const std::string path = dos_folder();
  // A pattern on SUBSET_DISK is listed the hard way with the pattern named, and the listing is not
  // cached.
  EXPECT_EQ(printed([&] { ASSERT_EQ(pfa_open_dir_subset(p, "a", 0, 0), 0); }),
            "dir_cache> opening " + path + " the hard way looking for a\n");
  ASSERT_EQ(pfa_close(p), 0);
  // The listing goes to the cache, whose index the switch prints.
  EXPECT_EQ(printed([&] { ASSERT_EQ(pfa_open_dir_subset(p, nullptr, 0, 0), 0); }),
            "dir_cache> opening " + path + " the hard way \n  [B] " + path + "\n\n\n");
  // This close returns the listing to the row made by the open above, so the next open is served
  // from the cache.
  ASSERT_EQ(pfa_close(p), 0);
  EXPECT_EQ(printed([&] { ASSERT_EQ(pfa_open_dir_subset(p, nullptr, 0, 0), 0); }),
            "dir_cache> opening " + path + " from cache\n");
}

}  // namespace
