// The directory cache over a fake location type whose listings live in memory: lending and
// give-back through the directory open and close, validity through the type, dropping a row
// (at once, or at the next look-up while lent), eviction by a clock seam, the admission of
// listings that may not be cached, the debug switch and the index dump.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "pfa/dircache/dircache.h"
#include "pfa/dircache/dircache_seams.h"
#include "pfa/handle/handle_seams.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/tests/pfa_test_support.h"
#include "platform/diag/diag_seams.h"

namespace {

// ---- the fake location type: directories as lists of names ------------------------------------

constexpr int FAKE_TYPE = PfaSandbox;

// One directory of the fake world, found by its path in world.
struct FakeDir {
  std::vector<std::string> entries;
  int version = 0;      // raised by every change; a listing of an older version is stale
  int eligible = 1;     // PfaDirCacheEligible's answer
  int open_status = 0;  // PfaDirOpen's answer for a listing it builds (19: not cacheable)
  int reopen_status = 0;  // its answer when it rewinds a listing it is given
};

// What fake_dir_open puts in a stream's handle: the directory, the version it was built at
// (compared by fake_invalid) and a read position that a rewind sets to 0.
struct FakeListing {
  std::string dir;
  int version;
  size_t position;
};

// built and rewound count fake_dir_open's two paths, closed counts real closes of listings,
// validity_asked counts fake_invalid's calls; tests read them to tell a lent listing from a new
// one.
struct Counters {
  int built, rewound, closed, validity_asked;
};

// Indexed with operator[], so a path never set up gets a default FakeDir: eligible, version 0,
// both statuses 0.
std::map<std::string, FakeDir> world;
Counters counters;
int virtual_folder;  // PfaIsVirtualFolder's answer

FakeListing* listing_of(pfa_stream* stream) { return static_cast<FakeListing*>(stream->handle); }

// Hands the record's name to the cache as the location, so a Reader for "D1" is looked up under
// "D1"; a name that does not fit the capacity with its terminator fails.
int fake_location_string(pfa* p, void* buffer, void* length, int capacity) {
  const std::string name = p->name;
  if (static_cast<int>(name.size()) >= capacity) return PFA_FAILURE;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *static_cast<short*>(length) = static_cast<short>(name.size());
  return 0;
}

// A stream that already has a handle is a cached listing lent again: the rewind happens only when
// reopen_status is 0, and that status is the answer. Otherwise a listing is built at the
// directory's current version, even when open_status is non-zero, so the stream holds a listing in
// both cases.
int fake_dir_open(pfa*, pfa_stream* stream, void* location, void*, void*, int) {
  if (stream->handle != nullptr) {
    const int status = world[static_cast<const char*>(location)].reopen_status;
    if (status == 0) {
      listing_of(stream)->position = 0;
      ++counters.rewound;
    }
    return status;
  }
  const std::string dir = static_cast<const char*>(location);
  stream->handle = new FakeListing{dir, world[dir].version, 0};
  ++counters.built;
  return world[dir].open_status;
}

// Counts each listing really closed; a give-back to the cache does not come here.
int fake_dir_close(pfa*, pfa_stream* stream) {
  delete listing_of(stream);
  stream->handle = nullptr;
  ++counters.closed;
  return 0;
}

int fake_eligible(pfa*, void* path) { return world[static_cast<const char*>(path)].eligible; }

// Stale when the world's version moved on since the listing was built: built at 0, then raised to
// 1, gives 1.
int fake_invalid(pfa*, pfa_stream* stream, void* path) {
  ++counters.validity_asked;
  return listing_of(stream)->version != world[static_cast<const char*>(path)].version ? 1 : 0;
}

int fake_virtual_folder(pfa*) { return virtual_folder; }

// Methods are registered between a setup call for the type and setup(0, 0).
void register_fake_type() {
  pfa_loc_register_setup(FAKE_TYPE, 1);
  pfa_loc_register_method(FAKE_TYPE, PfaGetLocationString, &fake_location_string);
  pfa_loc_register_method(FAKE_TYPE, PfaDirOpen, &fake_dir_open);
  pfa_loc_register_method(FAKE_TYPE, PfaDirClose, &fake_dir_close);
  pfa_loc_register_method(FAKE_TYPE, PfaDirCacheEligible, &fake_eligible);
  pfa_loc_register_method(FAKE_TYPE, PfaDirCacheInvalid, &fake_invalid);
  pfa_loc_register_method(FAKE_TYPE, PfaIsVirtualFolder, &fake_virtual_folder);
  pfa_loc_register_setup(0, 0);
}

// ---- the clock ------------------------------------------------------------------------------------

int64_t clock_now;
// Installed as the cache's clock, so last_use holds the test's own numbers.
int64_t fake_clock() { return clock_now; }

// ---- a reader of one directory ---------------------------------------------------------------------

// A directory pfa of the fake type, opened and closed through the stream layer.
class Reader {
 public:
  // The record is named after the directory, which fake_location_string turns into the cache's
  // path.
  explicit Reader(const std::string& dir) {
    EXPECT_EQ(pfa_set_component_str(dir.c_str(), rec_, PFA_NAME), 0);
    rec_->loc_type = FAKE_TYPE;
    rec_->obj_type = PFA_OBJ_DIRECTORY;
  }
  // Closes only a record still open, so one the test closed, or whose open failed, is not closed
  // twice.
  ~Reader() {
    if ((rec_->flags & PFA_F_OPEN) != 0) {
      EXPECT_EQ(pfa_close(rec_), 0);
    }
  }
  int open() { return pfa_open_dir_subset(rec_, nullptr, 0, 0); }
  int close() { return pfa_close(rec_); }
  // The listing on the record's current stream; for a lent listing this is the cached one.
  FakeListing* listing() const { return listing_of(rec_->stream); }
  pfa* record() const { return rec_; }

 private:
  ScopedPfa rec_;
};

// The row of `path`, or null.
dir_cache_entry* row_of(const std::string& path) {
  // The node's key is the row's index.
  dir_cache_node* node = nullptr;
  return pfa_dir_cache_lookup(path.c_str(), &node) ? pfa_dir_cache_row(node->key) : nullptr;
}

// The lent flag lives on the cache's own copy record, not on the reader's.
bool lent(const dir_cache_entry* row) { return (row->listing->flags & PFA_F_LISTING_LENT) != 0; }

// Adds a cached row of `dir`, given back at once, last used at `when`.
void cache_dir(const std::string& dir, int64_t when) {
  // The clock is set first so the give-back at close stamps last_use with when; the Reader is
  // already closed when it goes out of scope.
  clock_now = when;
  Reader r(dir);
  ASSERT_EQ(r.open(), 0);
  ASSERT_EQ(r.close(), 0);
}

void set_debug(const char* value) {
  // A null value sets the variable empty; forgetting the cached switch makes the cache read it
  // again.
  const std::string text = std::string("___DIR_CACHE_DEBUG=") + (value != nullptr ? value : "");
  btk_putenv(text.c_str());
  dir_cache_forget_debug();
}

class DirCache : public ::testing::Test {
 protected:
  // Each test starts with a fresh registry (standard file system plus the fake type), an empty
  // world, the clock at 1000 and debug off.
  void SetUp() override {
    pfaloc_reset_registry();
    pfafs_register();
    register_fake_type();
    world.clear();
    counters = {};
    virtual_folder = 0;
    clock_now = 1000;
    dir_cache_reset();
    dir_cache_set_clock(&fake_clock);
    set_debug(nullptr);
  }
  void TearDown() override {
    dir_cache_reset();
    dir_cache_set_clock(nullptr);
    set_debug(nullptr);
    // TheRulesOfALookUp sets this flag, so it is put back here too.
    memmgr_state.clumps_bypassed = false;
  }
};

}  // namespace

// ---- lending and give-back ---------------------------------------------------------------------------

TEST_F(DirCache, TheSecondOpenGetsTheFirstListingRewound) {
  Reader first("D1");
  ASSERT_EQ(first.open(), 0);
  FakeListing* listing = first.listing();
  dir_cache_entry* row = row_of("D1");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->state, DIR_CACHE_IN_USE);
  // While lent to the reader that built it the row has last_use 0; write_probe -1 means no answer
  // is known.
  EXPECT_EQ(row->last_use, 0);
  EXPECT_EQ(row->write_probe, -1);
  EXPECT_TRUE(lent(row)) << "lent to the reader that built it";
  EXPECT_NE(first.record()->flags & PFA_F_LISTING_CACHED, 0u);
  EXPECT_EQ(row->listing->stream->handle, listing);
  // Moved so that the 0 seen after the second open proves a rewind.
  listing->position = 7;

  clock_now = 2000;
  // Closing at 2000 gives the listing back: nothing is closed, the row is no longer lent and
  // last_use is 2000.
  ASSERT_EQ(first.close(), 0);
  EXPECT_EQ(counters.closed, 0) << "the listing stays open in the cache";
  EXPECT_FALSE(lent(row));
  EXPECT_EQ(row->last_use, 2000);

  Reader second("D1");
  clock_now = 3000;
  // At 3000 the same listing is lent again: validity asked once, rewound once, no new one built,
  // and the lend stamps last_use too.
  ASSERT_EQ(second.open(), 0);
  EXPECT_EQ(second.listing(), listing);
  EXPECT_EQ(listing->position, 0u);
  EXPECT_EQ(counters.built, 1);
  EXPECT_EQ(counters.rewound, 1);
  EXPECT_EQ(counters.validity_asked, 1);
  EXPECT_EQ(row->last_use, 3000);
  EXPECT_TRUE(lent(row));
  ASSERT_EQ(second.close(), 0);
  EXPECT_EQ(counters.closed, 0);
  EXPECT_EQ(pfa_dir_cache_row_count(), 1);
}

// While the first reader holds the listing, the second builds its own with an info report and is
// not marked cached; its close really closes that listing while the row stays lent to the first.
TEST_F(DirCache, ASecondReaderBuildsItsOwnListingAndLeavesTheCacheAlone) {
  Reader first("D1"), second("D1");
  ASSERT_EQ(first.open(), 0);
  std::string reports = ReportsOf([&] { ASSERT_EQ(second.open(), 0); });
  EXPECT_EQ(reports, "pfa_dir_from_cache:  two people reading the same dir, second one the hard way (INFO MESSAGE)\n");
  EXPECT_NE(second.listing(), first.listing());
  EXPECT_EQ(second.record()->flags & PFA_F_LISTING_CACHED, 0u);
  EXPECT_EQ(counters.built, 2);
  EXPECT_EQ(pfa_dir_cache_row_count(), 1);
  ASSERT_EQ(second.close(), 0);
  EXPECT_EQ(counters.closed, 1) << "its own listing is closed";
  EXPECT_TRUE(lent(row_of("D1")));
  ASSERT_EQ(first.close(), 0);
  EXPECT_FALSE(lent(row_of("D1")));
}

// The raised version makes the type call the listing invalid: it is closed and a new one built
// into the same row, so no row is left free and the row holds the new listing.
TEST_F(DirCache, AStaleListingIsDroppedAndItsRowReused) {
  cache_dir("D1", 1000);
  world["D1"].version++;
  Reader again("D1");
  ASSERT_EQ(again.open(), 0);
  EXPECT_EQ(counters.closed, 1) << "the stale listing";
  EXPECT_EQ(counters.built, 2);
  EXPECT_EQ(pfa_dir_cache_row_count(), 1);
  EXPECT_EQ(dir_cache_free_row_count(), 0);
  EXPECT_EQ(again.listing()->version, 1);
  EXPECT_EQ(row_of("D1")->listing->stream->handle, again.listing());
}

// When the rewind of a lent listing fails, the open answers that failure, the record ends neither
// open nor cached and the listing goes back unlent, so the next open lends it without building.
TEST_F(DirCache, AListingLentToAnOpenThatFailsGoesBack) {
  cache_dir("D1", 1000);
  world["D1"].reopen_status = PFA_CANNOT_OPEN;
  Reader failing("D1");
  EXPECT_EQ(failing.open(), PFA_CANNOT_OPEN);
  EXPECT_EQ(failing.record()->flags & (PFA_F_OPEN | PFA_F_LISTING_CACHED), 0u);
  EXPECT_FALSE(lent(row_of("D1")));
  world["D1"].reopen_status = 0;
  Reader next("D1");
  ASSERT_EQ(next.open(), 0);
  EXPECT_EQ(counters.built, 1) << "the cached listing is lent again";
}

// The cache keeps its own record with its own stream, not the reader's; the remote-counted flag is
// not carried onto it.
TEST_F(DirCache, TheCopyIsNotCountedAsRemote) {
  Reader r("D1");
  r.record()->flags |= PFA_F_REMOTE_COUNTED;
  ASSERT_EQ(r.open(), 0);
  const pfa* copy = row_of("D1")->listing;
  EXPECT_EQ(copy->flags & PFA_F_REMOTE_COUNTED, 0u);
  EXPECT_NE(copy->flags & PFA_F_OPEN, 0u);
  EXPECT_NE(copy, r.record());
  EXPECT_STREQ(copy->name, "D1");
  EXPECT_NE(copy->stream, r.record()->stream);
}

// With the ledger on, the cache's copy record counts as one live handle until its row is dropped;
// the ledger is turned off afterwards.
TEST_F(DirCache, UnderTheLedgerIdTheCopyIsEnteredAndReleasedWithItsRow) {
  pfa_handle_set_ledger(1);
  const std::string reports = ReportsOf(
      [] {
        cache_dir("D1", 1000);
        EXPECT_EQ(pfa_handle_ledger_live(), 1) << "the copy";
        pfa_dir_cache_nuke("D1");
        EXPECT_EQ(pfa_handle_ledger_live(), 0);
      },
      9998);
  pfa_handle_set_ledger(0);
  EXPECT_NE(reports.find("pfa_add_dir_to_cache:  Created new pfa at: "), std::string::npos) << reports;
}

// A give-back succeeds silently though the directory became ineligible; the next open then builds
// its own listing and never asks about validity.
TEST_F(DirCache, AGiveBackIsNotRefusedWhenTheDirectoryIsNoLongerEligible) {
  Reader r("D1");
  ASSERT_EQ(r.open(), 0);
  world["D1"].eligible = 0;
  std::string reports = ReportsOf([&] { ASSERT_EQ(r.close(), 0); });
  EXPECT_EQ(reports, "");
  EXPECT_FALSE(lent(row_of("D1")));
  Reader other("D1");
  ASSERT_EQ(other.open(), 0);
  EXPECT_EQ(counters.built, 2) << "an open of an ineligible directory does not use the cache";
  EXPECT_EQ(counters.validity_asked, 0);
}

// ---- the rules of a look-up -----------------------------------------------------------------------

TEST_F(DirCache, TheRulesOfALookUp) {
  // Each case resets the cache, caches D1 at 1000, then sets the row's state, the version and the
  // switches before one look-up. By the table, a stale row, a force or bypassed clumps drop the
  // row without asking; cache-everything and a listed path skip the question; a recheck row asks
  // even under cache-everything.
  struct Case {
    const char* what;
    int row_state;
    bool stale;        // the type calls the listing invalid
    bool everything;   // cache-everything switch
    bool listed;       // the path is an always-cacheable one
    bool bypassed;     // the memory manager's clumps are bypassed
    int force;
    int answer;        // pfa_dir_from_cache's answer
    bool lends;
    int asked;         // times PfaDirCacheInvalid was asked
  } cases[] = {
      {"valid", DIR_CACHE_IN_USE, false, false, false, false, 0, 1, true, 1},
      {"invalid", DIR_CACHE_IN_USE, true, false, false, false, 0, 0, false, 1},
      {"stale row", DIR_CACHE_STALE, false, false, false, false, 0, 0, false, 0},
      {"cache everything", DIR_CACHE_IN_USE, true, true, false, false, 0, 1, true, 0},
      {"cache everything, forced", DIR_CACHE_IN_USE, false, true, false, false, 1, 0, false, 0},
      {"forced", DIR_CACHE_IN_USE, false, false, false, false, 1, 0, false, 0},
      {"listed", DIR_CACHE_IN_USE, true, false, true, false, 0, 1, true, 0},
      {"clumps bypassed", DIR_CACHE_IN_USE, false, false, false, true, 0, 0, false, 0},
      {"look again, valid", DIR_CACHE_RECHECK, false, true, false, false, 0, 1, true, 1},
      {"look again, invalid", DIR_CACHE_RECHECK, true, true, false, false, 0, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_cache_reset();
    counters = {};
    world.clear();
    cache_dir("D1", 1000);
    // The state is set directly on the row.
    row_of("D1")->state = c.row_state;
    if (c.stale) world["D1"].version++;
    dir_cache_set_cache_everything(c.everything);
    if (c.listed) dir_cache_add_listed("D1");
    memmgr_state.clumps_bypassed = c.bypassed;
    Reader requester("D1");
    pfa* out = nullptr;
    int row = -2;
    // row starts at -2 so a written answer shows; D1 is the only row, so a lend gives 0.
    EXPECT_EQ(pfa_dir_from_cache("D1", &out, &row, 0, requester.record(), c.force), c.answer);
    memmgr_state.clumps_bypassed = false;
    EXPECT_EQ(out != nullptr, c.lends);
    EXPECT_EQ(counters.validity_asked, c.asked);
    if (c.lends) {
      EXPECT_EQ(row, 0);
      // A lend from a recheck row sets it back to in use.
      EXPECT_EQ(row_of("D1")->state, DIR_CACHE_IN_USE);
      // out is never closed through a reader, so its lent flag is cleared by hand.
      out->flags &= ~PFA_F_LISTING_LENT;
    } else {
      // A refusal drops the row: its listing is closed and the row goes on the free list.
      EXPECT_EQ(row_of("D1"), nullptr) << "dropped";
      EXPECT_EQ(counters.closed, 1);
      EXPECT_EQ(dir_cache_free_row_count(), 1);
    }
  }
}

TEST_F(DirCache, AnIneligibleDirectoryIsNotLookedUp) {
  cache_dir("D1", 1000);
  world["D1"].eligible = 0;
  Reader requester("D1");
  pfa* out = nullptr;
  int row = 5;
  // An ineligible path answers 0 with row -1 and leaves its row in place unless it is listed; an
  // unknown path with no requester answers the same.
  EXPECT_EQ(pfa_dir_from_cache("D1", &out, &row, 0, requester.record(), 0), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(row, -1);
  EXPECT_NE(row_of("D1"), nullptr) << "the row stays";
  dir_cache_add_listed("D1");
  EXPECT_EQ(pfa_dir_from_cache("D1", &out, &row, 0, requester.record(), 0), 1) << "a listed one is";
  out->flags &= ~PFA_F_LISTING_LENT;
  EXPECT_EQ(pfa_dir_from_cache("D9", &out, &row, 0, nullptr, 0), 0);
  EXPECT_EQ(row, -1);
}

// With PFA_NOT_CACHEABLE from the open, the cases admit the listing when the virtual-folder answer
// is non-zero (-1 included) and the path is listed or cache-everything is on; an admitted row
// carries PFA_NOT_CACHEABLE as its state.
TEST_F(DirCache, AListingThatMayNotBeCachedIsAdmittedOnlyForAListedVirtualFolder) {
  struct Case {
    bool listed, everything;
    int virtual_answer;
    bool cached;
  } cases[] = {{false, false, 1, false}, {true, false, 0, false}, {true, false, 1, true},
               {false, true, -1, true},  {false, true, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.listed << c.everything << c.virtual_answer);
    dir_cache_reset();
    world["D1"].open_status = PFA_NOT_CACHEABLE;
    if (c.listed) dir_cache_add_listed("D1");
    dir_cache_set_cache_everything(c.everything);
    virtual_folder = c.virtual_answer;
    Reader r("D1");
    // The open itself succeeds whether or not the listing is cached.
    ASSERT_EQ(r.open(), 0);
    const dir_cache_entry* row = row_of("D1");
    EXPECT_EQ(row != nullptr, c.cached);
    if (row != nullptr) {
      EXPECT_EQ(row->state, PFA_NOT_CACHEABLE);
    }
    EXPECT_EQ((r.record()->flags & PFA_F_LISTING_CACHED) != 0, c.cached);
  }
}

// ---- dropping a path --------------------------------------------------------------------------------

TEST_F(DirCache, NukeDropsAnIdleRowAtOnceAndALentOneAtTheNextLookUp) {
  cache_dir("D1", 1000);
  // With debug on each nuke prints a line, also for D9, which has no row.
  set_debug("1");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pfa_dir_cache_nuke("D1"), 0);
  EXPECT_EQ(pfa_dir_cache_nuke("D9"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "dir_cache> nuked D1\ndir_cache> nuked D9\n");
  set_debug(nullptr);
  // An idle row goes at once: its listing closed, and row 0 left free with an empty path.
  EXPECT_EQ(row_of("D1"), nullptr);
  EXPECT_EQ(counters.closed, 1);
  EXPECT_EQ(dir_cache_free_row_count(), 1);
  EXPECT_EQ(pfa_dir_cache_row(0)->state, DIR_CACHE_FREE);
  EXPECT_STREQ(pfa_dir_cache_row(0)->path, "");

  Reader holder("D1");
  // The free row is taken by the next open.
  ASSERT_EQ(holder.open(), 0);
  EXPECT_EQ(dir_cache_free_row_count(), 0) << "the free row was reused";
  // A lent row is only marked stale; a give-back keeps it so, and the next open drops the stale
  // listing and builds a third.
  pfa_dir_cache_nuke("D1");
  EXPECT_EQ(row_of("D1")->state, DIR_CACHE_STALE);
  ASSERT_EQ(holder.close(), 0);
  EXPECT_EQ(row_of("D1")->state, DIR_CACHE_STALE) << "a give-back keeps it stale";
  EXPECT_EQ(counters.closed, 1);
  Reader next("D1");
  ASSERT_EQ(next.open(), 0);
  EXPECT_EQ(counters.closed, 2) << "the stale listing was dropped";
  EXPECT_EQ(counters.built, 3);
  EXPECT_EQ(row_of("D1")->state, DIR_CACHE_IN_USE);
}

TEST_F(DirCache, TheWriteProbeAnswerLivesInTheRow) {
  // Without a row the answer is not stored: set returns 0 and get gives -1.
  EXPECT_EQ(pfa_dir_cache_set_write_probe("D1", 1), 0);
  EXPECT_EQ(pfa_dir_cache_get_write_probe("D1"), -1);
  cache_dir("D1", 1000);
  EXPECT_EQ(pfa_dir_cache_get_write_probe("D1"), -1) << "unknown in a new row";
  EXPECT_EQ(pfa_dir_cache_set_write_probe("D1", 0), 1);
  EXPECT_EQ(pfa_dir_cache_get_write_probe("D1"), 0);
  pfa_dir_cache_nuke("D1");
  cache_dir("D1", 1000);
  EXPECT_EQ(pfa_dir_cache_get_write_probe("D1"), -1) << "forgotten with the row";
}

// ---- eviction ------------------------------------------------------------------------------------------

class DirCacheFull : public DirCache {
 protected:
  // 256 rows "R000".."R255", row i last used at 100 + i.
  void SetUp() override {
    DirCache::SetUp();
    // Rows are made in order, so row i has path name(i) and last use 100 + i, and the cache holds
    // exactly the limit.
    for (int i = 0; i < DIR_CACHE_ROW_LIMIT; ++i) cache_dir(name(i), 100 + i);
    ASSERT_EQ(pfa_dir_cache_row_count(), DIR_CACHE_ROW_LIMIT);
    counters = {};
    clock_now = 5000;
  }
  static std::string name(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "R%03d", i);
    return text;
  }
};

TEST_F(DirCacheFull, TheLeastRecentlyUsedRowMakesRoom) {
  // Row 3 now has the oldest use, 50, so it is evicted: NEW takes its index, its listing is the
  // one closed and the row count stays at the limit.
  pfa_dir_cache_row(3)->last_use = 50;
  cache_dir("NEW", 5000);
  EXPECT_EQ(pfa_dir_cache_row_count(), DIR_CACHE_ROW_LIMIT);
  EXPECT_EQ(row_of(name(3)), nullptr);
  EXPECT_EQ(row_of("NEW"), pfa_dir_cache_row(3));
  EXPECT_EQ(counters.closed, 1);
  EXPECT_EQ(dir_cache_free_row_count(), 0);
  EXPECT_NE(row_of(name(0)), nullptr);
}

TEST_F(DirCacheFull, ARowUsedThisSecondOrLentIsNotEvicted) {
  pfa_dir_cache_row(0)->last_use = 5000;  // used in the current second
  Reader holder(name(1));                 // lent
  ASSERT_EQ(holder.open(), 0);
  // Rows 0 and 1 are skipped, so row 2, last used at 102, is the oldest left and gives its index
  // to NEW.
  cache_dir("NEW", 5000);
  EXPECT_NE(row_of(name(0)), nullptr);
  EXPECT_NE(row_of(name(1)), nullptr);
  EXPECT_EQ(row_of(name(2)), nullptr);
  EXPECT_EQ(row_of("NEW"), pfa_dir_cache_row(2));
}

TEST_F(DirCacheFull, WithEveryRowLentANewRowIsAppended) {
  std::vector<std::unique_ptr<Reader>> holders;
  // With every row lent none can be evicted, so NEW is appended past the limit and nothing is
  // closed.
  for (int i = 0; i < DIR_CACHE_ROW_LIMIT; ++i) {
    holders.push_back(std::make_unique<Reader>(name(i)));
    ASSERT_EQ(holders.back()->open(), 0);
  }
  cache_dir("NEW", 5000);
  EXPECT_EQ(pfa_dir_cache_row_count(), DIR_CACHE_ROW_LIMIT + 1);
  EXPECT_EQ(row_of("NEW"), pfa_dir_cache_row(DIR_CACHE_ROW_LIMIT));
  EXPECT_EQ(counters.closed, 0);
}

TEST_F(DirCacheFull, AFreeRowIsTakenBeforeAnyIsEvicted) {
  // The nuke leaves row 200 free; NEW takes it, so nothing is evicted or closed.
  pfa_dir_cache_nuke(name(200).c_str());
  counters = {};
  cache_dir("NEW", 5000);
  EXPECT_EQ(row_of("NEW"), pfa_dir_cache_row(200));
  EXPECT_EQ(counters.closed, 0);
  EXPECT_NE(row_of(name(0)), nullptr);
}

// ---- the index ------------------------------------------------------------------------------------------

TEST_F(DirCache, TheIndexFindsEveryRowByItsPath) {
  // Inserted in this order the names get rows 0 to 9; the mixed order and "M" beside "m" check the
  // index's ordering and that its compare tells the cases apart.
  std::vector<std::string> names = {"m", "c", "x", "a", "e", "z", "b", "mm", "m/a", "M"};
  for (const std::string& n : names) cache_dir(n, 1000);
  for (size_t i = 0; i < names.size(); ++i) {
    dir_cache_node* node = nullptr;
    ASSERT_EQ(pfa_dir_cache_lookup(names[i].c_str(), &node), 1) << names[i];
    EXPECT_EQ(node->key, static_cast<int>(i));
  }
  // A missing path answers 0; a null node pointer is accepted.
  EXPECT_EQ(pfa_dir_cache_lookup("mx", nullptr), 0);
  // Rows compare by path: row 0 "m" sorts after row 1 "c", giving 1, and the reverse -1.
  EXPECT_EQ(pfa_dir_cache_compare_rows(0, 1), 1);
  EXPECT_EQ(pfa_dir_cache_compare_rows(1, 0), -1);
  EXPECT_EQ(pfa_dir_cache_compare_rows(4, 4), 0);
  // Dropping rows, including the first inserted "m", must leave every other path findable.
  for (const char* n : {"c", "m", "a"}) pfa_dir_cache_nuke(n);
  for (const std::string& n : names) {
    const bool gone = n == "c" || n == "m" || n == "a";
    EXPECT_EQ(pfa_dir_cache_lookup(n.c_str(), nullptr), gone ? 0 : 1) << n;
  }
}

TEST_F(DirCache, TheDumpPrintsTheTreeSideways) {
  cache_dir("a", 1000);
  cache_dir("b", 1000);
  // "yes" turns the switch on; only the false spellings in the last test turn it off.
  set_debug("yes");
  ::testing::internal::CaptureStdout();
  cache_dir("c", 1000);
  // A new listing is announced as opened the hard way, then the index prints with its right side
  // on top: the root b at two spaces, its children a level deeper, c above and a below.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "dir_cache> opening c the hard way \n"
            "    [R] c\n  [B] b\n    [R] a\n\n\n");
}

TEST_F(DirCache, TheDebugSwitchIsReadOnce) {
  struct Case {
    const char* value;  // null: unset
    int on;
  } cases[] = {{nullptr, 0}, {"f", 0}, {"False", 0}, {"F", 0}, {"0", 1}, {"true", 1}, {"no", 1}};
  for (const Case& c : cases) {
    set_debug(c.value);
    EXPECT_EQ(pfa_dir_cache_debug(), c.on) << (c.value != nullptr ? c.value : "unset");
    // The variable is flipped after the first read, and the answer must not change until the
    // switch is forgotten.
    btk_putenv(c.on ? "___DIR_CACHE_DEBUG=f" : "___DIR_CACHE_DEBUG=1");
    EXPECT_EQ(pfa_dir_cache_debug(), c.on) << "kept";
    dir_cache_forget_debug();
  }
}
