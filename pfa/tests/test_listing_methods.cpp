// The directory methods of the file-system location types, called directly with real pfa
// records and a zero-filled stream record: opening, reading entries into entry pfas, closing,
// the cache's questions about a listing, and making, removing and moving folders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compat/registry/registry_seams.h"
#include "compat/tests/support.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/handle_seams.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/drives/nt_drive_seams.h"
#include "pfa/stdfs/listings/pfafs_listing.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/tests/pfa_test_support.h"
#include "platform/regval/regval.h"

namespace {

namespace fs = std::filesystem;

// The Explorer policy key of the current user; TheDriveListGivesDrives writes its NoDrives value,
// whose lowest bit hides drive A:.
constexpr const char* EXPLORER = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

// A pfa named by `text` (parsed as a user's text: a directory when it ends in a separator).
struct Named : ScopedPfa {
  // A parse failure is reported with the offending text but does not end the test, so later checks
  // run against whatever state the pfa was left in.
  explicit Named(const std::string& text) { EXPECT_EQ(PFA_OK, pfa_set_from_string(p, nullptr, text.c_str(), 0)) << text; }
};

// On failure the zero-filled buffer is returned unchanged, so the caller gets an empty string
// rather than garbage.
std::string full_name(pfa* p) {
  char out[PFA_NAME_SIZE] = {};
  EXPECT_EQ(PFA_OK, pfa_get_full_name(p, out));
  return out;
}

// Every entry a stream still gives, by full name, and the status that ended the reading.
struct Read {
  std::vector<std::string> names;
  std::vector<unsigned> hidden;
  std::vector<std::string> types;  // the type components
  int end = 0;
};
// Reads until the first status other than PFA_OK and keeps that status in `end`, so a test can
// tell a proper PFA_END_OF_LIST from an error. One entry pfa is reused for every read, so each
// read must fill it anew.
Read read_all(pfa* p, pfa_stream* stream, pfafs_dir_filter filter = nullptr, void* data = nullptr, int flags = 0) {
  Read r;
  ScopedPfa entry;
  for (;;) {
    // The read method takes the filter as an untyped pointer, hence the cast of the function
    // pointer.
    r.end = pfafs_dir_read_next(p, stream, entry.p, reinterpret_cast<void*>(filter), data, flags);
    if (r.end != PFA_OK) break;
    EXPECT_TRUE(RecordTiles(entry.p));
    r.names.push_back(full_name(entry.p));
    // Stores the masked bit itself, so tests compare against PFA_F_HIDDEN or 0, not against true
    // or false.
    r.hidden.push_back(entry->flags & PFA_F_HIDDEN);
    char type[PFA_NAME_SIZE] = {};
    EXPECT_EQ(PFA_OK, pfa_get_component(entry.p, PFA_TYPE, type, sizeof type));
    r.types.emplace_back(type);
  }
  return r;
}

// Drive T: over a fresh temporary folder with a private registry, every drive row forgotten,
// the location types registered afresh by the first allocation (tests before may have left
// the registry otherwise), and the clock one hour ahead, so that every folder made by the test
// is old enough to cache.
class ListingMethods : public compat_test::temp_drive_test {
 protected:
  // The name is passed to the temporary-drive base, which makes the folder that drive T: stands
  // over.
  ListingMethods() : temp_drive_test("morvik-dirs") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    // The registry is cleared first and the first allocation rearmed afterwards, so the next pfa
    // allocation registers the location types again from nothing.
    pfaloc_reset_registry();
    pfa_handle_rearm_first_allocation();
    // The private registry store lives inside the temporary drive, so it is discarded with it;
    // tests list T:\d and never the root, so the store folder does not show in their listings.
    fs::create_directories(at(".store"));
    compat_registry_set_store_dir(at(".store").c_str());
    nt_drive_reset();
    clock_ahead(3600);
  }
  void TearDown() override {
    // Undoes every seam SetUp and the tests install before the base tears down the drive, so no
    // clock, drive type or drive row leaks into the next test.
    compat_set_clock_seam(nullptr);
    compat_reset_drive_seams();
    nt_drive_reset();
    compat_registry_set_store_dir(nullptr);
    temp_drive_test::TearDown();
  }
  // The system clock `seconds` after the real one.
  void clock_ahead(int64_t seconds) {
    // Converts to FILETIME: 100-nanosecond ticks counted from 1601. The constant is the tick count
    // from 1601 to 1970, so the Unix epoch itself gives 116444736000000000.
    const auto now = std::chrono::system_clock::now() + std::chrono::seconds(seconds);
    const uint64_t ticks =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / 100) +
        116444736000000000ULL;
    // FILETIME keeps the 64-bit count split in two halves: the low 32 bits first, then the high 32
    // bits.
    clock_ = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    compat_set_clock_seam(&clock_);
  }
  void make(const std::string& rel, const std::string& bytes = "") const { compat_test::write_file(at(rel), bytes); }
  void make_dir(const std::string& rel) const { fs::create_directories(at(rel)); }
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  bool exists(const std::string& rel) const { return fs::exists(fs::symlink_status(at(rel))); }

  // Zero-filled, with a null handle, and shared by every open and close in a test; a test that
  // opens again must close first or rely on the rewind shown in OpenReadRewindClose.
  pfa_stream stream_{};

 private:
  // The seam receives this member's address, so it must outlive every call that reads the clock;
  // TearDown clears the seam before the fixture goes.
  FILETIME clock_{};
};

TEST_F(ListingMethods, OpenReadRewindClose) {
  make_dir("d/sub.v2");
  make("d/b.txt", "12");
  make("d/a.txt", "1");
  make("d/.profile");
  Named dir("T:\\d\\");
  // A plain folder opens with PFA_OK because the clock set one hour ahead makes it old enough to
  // cache.
  ASSERT_EQ(PFA_OK, pfafs_dir_open(dir, &stream_, nullptr, nullptr, nullptr, 0));
  ASSERT_NE(nullptr, stream_.handle);
  Read r = read_all(dir, &stream_);
  EXPECT_EQ(PFA_END_OF_LIST, r.end);
  // The names come back in byte order, so the leading dot puts .profile first; only it is flagged
  // hidden.
  EXPECT_EQ((std::vector<std::string>{".profile", "a.txt", "b.txt", "sub.v2"}), r.names);
  EXPECT_EQ((std::vector<unsigned>{PFA_F_HIDDEN, 0, 0, 0}), r.hidden);
  EXPECT_EQ((std::vector<std::string>{"", "txt", "txt", ""}), r.types);  // a folder's name is taken whole
  ScopedPfa entry;
  // Reading past the end keeps giving PFA_END_OF_LIST rather than an error.
  EXPECT_EQ(PFA_END_OF_LIST, pfafs_dir_read_next(dir, &stream_, entry.p, nullptr, nullptr, 0));  // and again
  // A second open of the same stream rewinds the listing without reading the folder again.
  make("d/c.txt");
  // c.txt was made after the first read, yet the rewound listing still holds the same four names.
  EXPECT_EQ(PFA_OK, pfafs_dir_open(dir, &stream_, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(r.names, read_all(dir, &stream_).names);
  EXPECT_EQ(PFA_OK, pfafs_dir_close(dir, &stream_));
  EXPECT_EQ(nullptr, stream_.handle);
  // Once closed, the handle is null and every method that needs an open stream answers
  // PFA_BAD_ARGUMENT, as does any call given no stream at all.
  EXPECT_EQ(PFA_BAD_ARGUMENT, pfafs_dir_close(dir, &stream_));
  EXPECT_EQ(PFA_BAD_ARGUMENT, pfafs_dir_read_next(dir, &stream_, entry.p, nullptr, nullptr, 0));
  EXPECT_EQ(PFA_BAD_ARGUMENT, pfafs_dir_read_next(dir, nullptr, entry.p, nullptr, nullptr, 0));
  EXPECT_EQ(PFA_BAD_ARGUMENT, pfafs_dir_open(dir, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(PFA_BAD_ARGUMENT, pfafs_dir_cache_invalid(dir, &stream_, nullptr));
}

TEST_F(ListingMethods, PatternsAndDetails) {
  make_dir("d");
  make("d/ab1.txt");
  make("d/AB2.txt");
  make("d/xab.txt");
  Named dir("T:\\d\\");
  // The pattern matches from the start of a name, without regard to case: ab1.txt and AB2.txt are
  // read, but xab.txt is not.
  char pattern[] = "ab";
  int details = 1;
  ASSERT_EQ(PFA_OK, pfafs_dir_open(dir, &stream_, nullptr, pattern, &details, 0));
  ScopedPfa entry;
  for (int index = 0; index < 2; ++index) {
    ASSERT_EQ(PFA_OK, pfafs_dir_read_next(dir, &stream_, entry.p, nullptr, nullptr, 0));
    // With details asked for, each entry carries its position in the listing as an attached value,
    // 0 and then 1 here.
    extdata_value* slot = pfa_get_attached(entry.p, pfa_dir_entry_index_kind(), 0);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(index, *slot);
  }
  EXPECT_EQ(PFA_END_OF_LIST, pfafs_dir_read_next(dir, &stream_, entry.p, nullptr, nullptr, 0));
  EXPECT_EQ(PFA_OK, pfafs_dir_close(dir, &stream_));
  // Without details nothing is attached.
  ASSERT_EQ(PFA_OK, pfafs_dir_open(dir, &stream_, nullptr, nullptr, nullptr, 0));
  ASSERT_EQ(PFA_OK, pfafs_dir_read_next(dir, &stream_, entry.p, nullptr, nullptr, 0));
  EXPECT_EQ(nullptr, pfa_get_attached(entry.p, pfa_dir_entry_index_kind(), 0));
  EXPECT_EQ(PFA_OK, pfafs_dir_close(dir, &stream_));
}

// The filter's view: the names it was shown with their directory flags.
struct Shown {
  std::vector<std::string> names;
  std::vector<int> flags;
  int refuse_all = 0;
};
// Returning nonzero refuses the entry. Here that is every name starting with 'b', or every name
// when refuse_all is set; `reserved` must arrive as 0.
int filter(pfa*, const char* name, int is_directory, void* data, int reserved) {
  Shown* shown = static_cast<Shown*>(data);
  EXPECT_EQ(0, reserved);
  shown->names.emplace_back(name);
  shown->flags.push_back(is_directory);
  return shown->refuse_all || name[0] == 'b';
}

TEST_F(ListingMethods, Filters) {
  make_dir("d/box");
  make("d/a.txt");
  make("d/b.txt");
  make("d/c.txt");
  Named dir("T:\\d\\");
  const struct {
    int flags;
    int refuse_all;
    std::vector<std::string> read;
    std::vector<int> told;
  } cases[] = {
      {0, 0, {"a.txt", "c.txt"}, {0, 0, 0, 0}},
      {PFAFS_READ_DIR_TO_FILTER, 0, {"a.txt", "c.txt"}, {0, 0, 1, 0}},
      {PFAFS_READ_DIR_TO_FILTER, 1, {}, {0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    Shown shown;
    shown.refuse_all = c.refuse_all;
    ASSERT_EQ(PFA_OK, pfafs_dir_open(dir, &stream_, nullptr, nullptr, nullptr, 0));
    const Read r = read_all(dir, &stream_, &filter, &shown, c.flags);
    EXPECT_EQ(PFA_END_OF_LIST, r.end);
    EXPECT_EQ(c.read, r.names);
    EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "box", "c.txt"}), shown.names);
    EXPECT_EQ(c.told, shown.flags);
    EXPECT_EQ(PFA_OK, pfafs_dir_close(dir, &stream_));
  }
}

// The version scan's way: no entry pfa; the read stops at each entry the filter takes.
TEST_F(ListingMethods, WithoutAnEntryPfaOnlyTheFilterSeesTheEntries) {
  make_dir("d");
  make("d/a.txt");
  make("d/b.txt");
  Named dir("T:\\d\\");
  ASSERT_EQ(PFA_OK, pfafs_dir_open(dir, &stream_, nullptr, nullptr, nullptr, 0));
  Shown shown;
  // With no entry pfa and flags 0x80, the filter takes a.txt (it returns 0), so the first read
  // stops there with PFA_OK. The second read is shown b.txt, the filter refuses it, and the
  // listing runs out with PFA_END_OF_LIST.
  EXPECT_EQ(PFA_OK, pfafs_dir_read_next(dir, &stream_, nullptr, reinterpret_cast<void*>(&filter), &shown, 0x80));
  EXPECT_EQ(PFA_END_OF_LIST, pfafs_dir_read_next(dir, &stream_, nullptr, reinterpret_cast<void*>(&filter), &shown, 0x80));
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), shown.names);
  EXPECT_EQ(PFA_OK, pfafs_dir_close(dir, &stream_));
}

TEST_F(ListingMethods, TheDriveListGivesDrives) {
  DWORD error = 0;
  make_dir("A");
  make_dir("D");
  // A: and D: are mapped and T: is unmapped; NoDrives=1 then hides A:, which leaves C: and D:.
  ASSERT_TRUE(compat_path_map_drive('A', at("A").c_str(), error));
  ASSERT_TRUE(compat_path_map_drive('D', at("D").c_str(), error));
  ASSERT_TRUE(compat_path_map_drive('T', nullptr, error));
  ASSERT_EQ(1, reg_write_dword(HKEY_CURRENT_USER, EXPLORER, "NoDrives", 1));
  Named drives("pfafs:drives");
  // The drive list opens as PFA_NOT_CACHEABLE yet reads normally; each entry is a folder pfa of
  // the standard file system named by its root, such as "D:\".
  ASSERT_EQ(PFA_NOT_CACHEABLE, pfafs_dir_open(drives, &stream_, nullptr, nullptr, nullptr, 0));
  ScopedPfa entry;
  std::vector<std::string> devices;
  while (pfafs_dir_read_next(drives, &stream_, entry.p, nullptr, nullptr, 0) == PFA_OK) {
    char device[PFA_WORD_SIZE] = {};
    EXPECT_EQ(PFA_OK, pfa_get_device_string(device, entry.p));
    devices.emplace_back(device);
    EXPECT_EQ(PfaStdFilesystem, entry->loc_type);
    EXPECT_EQ(PFA_OBJ_DIRECTORY, entry->obj_type);
    EXPECT_EQ(std::string(device) + ":\\", full_name(entry.p));
  }
  EXPECT_EQ((std::vector<std::string>{"C", "D"}), devices);
  EXPECT_EQ(PFA_OK, pfafs_dir_close(drives, &stream_));
  // Neither the drive list's own name nor a null path is eligible for the cache.
  EXPECT_EQ(0, pfafs_dir_cache_eligible(drives, const_cast<char*>("pfafs:drives")));
  EXPECT_EQ(0, pfafs_dir_cache_eligible(drives, nullptr));
}

TEST_F(ListingMethods, ACachedListingIsTrustedUntilItsFolderChanges) {
  make_dir("d");
  Named dir("T:\\d\\");
  char path[] = "T:\\d\\";
  EXPECT_EQ(1, pfafs_dir_cache_eligible(dir, path));
  ASSERT_EQ(PFA_OK, pfafs_dir_open(dir, &stream_, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(0, pfafs_dir_cache_invalid(dir, &stream_, path));
  make("d/new.txt");
  // The folder's write time is moved 5 seconds on, and from then the open listing counts as
  // invalid.
  fs::last_write_time(at("d"), fs::last_write_time(at("d")) + std::chrono::seconds(5));
  EXPECT_EQ(1, pfafs_dir_cache_invalid(dir, &stream_, path));
  EXPECT_EQ(PFA_OK, pfafs_dir_close(dir, &stream_));
}

TEST_F(ListingMethods, AFolderChangedTooRecentlyIsNotCacheable) {
  make_dir("d");
  // With the real clock the folder was written moments ago. The drive would cache, but this folder
  // is too new, so it opens as PFA_NOT_CACHEABLE and its listing counts as invalid at once.
  compat_set_clock_seam(nullptr);  // the real clock: the folder was written just now
  Named dir("T:\\d\\");
  char path[] = "T:\\d\\";
  EXPECT_EQ(1, pfafs_dir_cache_eligible(dir, path));  // the drive would cache
  ASSERT_EQ(PFA_NOT_CACHEABLE, pfafs_dir_open(dir, &stream_, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(1, pfafs_dir_cache_invalid(dir, &stream_, path));
  EXPECT_EQ(PFA_OK, pfafs_dir_close(dir, &stream_));
}

TEST_F(ListingMethods, ADriveThatDoesNotCacheOpensWith19AndReadsNormally) {
  make_dir("d");
  make("d/x.txt");
  // Drive T: is given the type FAT32 and DRIVE_UNKNOWN. Such a drive is not eligible, and neither
  // is an unmapped drive like Q:. Its listing still reads in full but always counts as invalid.
  compat_set_drive_seam('T', "FAT32", DRIVE_UNKNOWN);
  Named dir("T:\\d\\");
  char path[] = "T:\\d\\";
  EXPECT_EQ(0, pfafs_dir_cache_eligible(dir, path));
  ASSERT_EQ(PFA_NOT_CACHEABLE, pfafs_dir_open(dir, &stream_, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ((std::vector<std::string>{"x.txt"}), read_all(dir, &stream_).names);
  EXPECT_EQ(1, pfafs_dir_cache_invalid(dir, &stream_, path));
  EXPECT_EQ(PFA_OK, pfafs_dir_close(dir, &stream_));
  EXPECT_EQ(0, pfafs_dir_cache_eligible(dir, const_cast<char*>("Q:\\nowhere\\")));
}

TEST_F(ListingMethods, MakeAndRemoveFolders) {
  Named made("T:\\new\\");
  EXPECT_EQ(PFA_OK, pfafs_make_dir(made));
  EXPECT_TRUE(fs::is_directory(at("new")));
  // Making a folder that exists fails, and so does making one whose parent is missing: parents are
  // not created.
  EXPECT_EQ(PFA_FAILURE, pfafs_make_dir(made));
  Named deeper("T:\\no\\such\\");
  EXPECT_EQ(PFA_FAILURE, pfafs_make_dir(deeper));
  EXPECT_EQ(PFA_OK, pfafs_remove_dir(made));
  EXPECT_FALSE(exists("new"));
  EXPECT_EQ(PFA_FAILURE, pfafs_remove_dir(made));
  ScopedPfa empty;
  // A pfa that names nothing is removed with PFA_OK. A null pfa gives PFA_INVALID when removed and
  // PFA_TOO_LONG when made.
  EXPECT_EQ(PFA_OK, pfafs_remove_dir(empty));
  EXPECT_EQ(PFA_INVALID, pfafs_remove_dir(nullptr));
  EXPECT_EQ(PFA_TOO_LONG, pfafs_make_dir(nullptr));
}

TEST_F(ListingMethods, NamesOnAnotherHostAreNeverActedOnHere) {
  make_dir("d");
  Named remote("elsewhere:/d/");
  // The remote name parses, so the failures below come from the methods themselves refusing
  // another host, not from a bad name.
  ASSERT_FALSE(full_name(remote).empty());
  EXPECT_EQ(PFA_CANNOT_OPEN, pfafs_dir_open(remote, &stream_, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(nullptr, stream_.handle);
  Named remote_new("elsewhere:/T/fresh/");
  EXPECT_EQ(PFA_FAILURE, pfafs_make_dir(remote_new));
  EXPECT_EQ(PFA_FAILURE, pfafs_remove_dir(remote));
  // "elsewhere:/T/..." must not reach drive T:, so the local folder d survives.
  EXPECT_TRUE(exists("d"));
}

TEST_F(ListingMethods, MoveFolders) {
  make_dir("a/inner");
  make_dir("taken");
  make_dir("p/x");
  make("p/x/file");
  Named a("T:\\a\\"), b("T:\\b\\"), taken("T:\\taken\\");
  // The failed move leaves the source whole, inner folder included.
  EXPECT_EQ(PFA_FAILURE, pfafs_move_dir(a, taken));  // an existing target is not replaced
  EXPECT_TRUE(exists("a/inner"));
  EXPECT_EQ(PFA_OK, pfafs_move_dir(a, b));
  EXPECT_TRUE(exists("b/inner"));
  EXPECT_FALSE(exists("a"));
  // A folder kept as name and type ("x.dir") moves itself, never its parent.
  Named x("T:\\p\\x.dir"), y("T:\\p\\y.dir");
  // Parsed without a trailing separator, "x.dir" is still a folder, so the move renames p\x to p\y
  // and leaves p in place.
  ASSERT_EQ(PFA_OBJ_DIRECTORY, x->obj_type);
  EXPECT_EQ(PFA_OK, pfafs_move_dir(x, y));
  EXPECT_TRUE(exists("p/y/file"));
  EXPECT_FALSE(exists("p/x"));
}

// Shares of servers under a temporary UNC root.
class UncListingMethods : public ListingMethods {
 protected:
  void SetUp() override {
    ListingMethods::SetUp();
    // Stops when the base SetUp failed, so no folders are made over a drive that does not exist.
    if (HasFatalFailure()) return;
    for (const char* d : {"net/srv/pub/sub", "net/srv/data", "net/\xC3\xA9quipe/partag\xC3\xA9"}) make_dir(d);
    make("net/srv/pub/f.txt");
    DWORD error = 0;
    // The root of the UNC space is set after the folders exist; its top-level folders are the
    // servers and their subfolders the shares.
    ASSERT_TRUE(compat_path_set_unc_root(at("net").c_str(), error));
  }
};

TEST_F(UncListingMethods, SharesAndFoldersOfShares) {
  const struct {
    std::string name;
    std::vector<std::string> read;
  } cases[] = {
      {"//", {"srv", "\xC3\xA9quipe"}},
      {"//srv", {"data", "pub"}},
      {"//srv/pub/", {"f.txt", "sub"}},
      {"//\xC3\xA9quipe", {"partag\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    Named share(c.name);
    ASSERT_EQ(PfaUNC, share->loc_type) << c.name;
    // UNC listings open as PFA_NOT_CACHEABLE in every case here, but they still read and close
    // through the ordinary methods.
    ASSERT_EQ(PFA_NOT_CACHEABLE, pfafs_unc_dir_open(share, &stream_, nullptr, nullptr, nullptr, 0)) << c.name;
    EXPECT_EQ(c.read, read_all(share, &stream_).names) << c.name;
    EXPECT_EQ(PFA_OK, pfafs_dir_close(share, &stream_));
  }
}

TEST_F(UncListingMethods, MoveAFolderOfAShare) {
  Named from("//srv/pub/sub/"), to("//srv/pub/moved/");
  // Moving within a share uses the UNC move method, while making and removing a folder there use
  // the same methods as a drive.
  EXPECT_EQ(PFA_OK, pfafs_unc_move_dir(from, to));
  EXPECT_TRUE(exists("net/srv/pub/moved"));
  EXPECT_FALSE(exists("net/srv/pub/sub"));
  Named made("//srv/data/fresh/");
  EXPECT_EQ(PFA_OK, pfafs_make_dir(made));
  EXPECT_TRUE(exists("net/srv/data/fresh"));
  EXPECT_EQ(PFA_OK, pfafs_remove_dir(made));
  EXPECT_FALSE(exists("net/srv/data/fresh"));
}

}  // namespace
