// The services that open, close and delete files: deletion with versions, opening by name, the
// shared standard-error pfa, content hints and the end of a borrowed stream. They run over the
// stream tests' fake location types on a temporary folder of real files (open_world.h), with a
// deletion method added.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "compat/tests/support.h"
#include "pfa/dircache/dircache_seams.h"
#include "pfa/handle/handle_seams.h"
#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_seams.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/streams/pfa_stream.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/tests/names_check.h"
#include "pfa/tests/open_world.h"
#include "pfa/tests/pfa_test_support.h"
#include "pfa/tests/services_world.h"

using open_test::DISK;
using open_test::fake;
using services_test::component;
using services_test::extra;
using services_test::full_name;
using Names = std::vector<std::string>;

namespace {

// What the deletion method of the fake types did, and the version at which it fails.
Names deleted;
// -100 is a version no case here uses, so by default no deletion fails; SetUp puts it back before
// each test.
int failing_version = -100;

// Rebuilds the leaf from the pfa's components: the name, then ".type" only when the type is not
// empty, then ".version" only when the version is not 0. For example, name "a", type "txt" and
// version 3 give "a.txt.3", and version 0 gives "a.txt".
std::string leaf_of(pfa* p) {
  std::string leaf = component(p, PFA_NAME);
  if (!component(p, PFA_TYPE).empty()) leaf += "." + component(p, PFA_TYPE);
  if (p->version != 0) leaf += "." + std::to_string(p->version);
  return leaf;
}

// The directories the cache is told to forget while `body` runs, as its debug switch names them.
template <class Body>
Names forgotten(Body body) {
  // The switch is set before `body` and cleared after it, each time followed by
  // dir_cache_forget_debug, so that only the forgetting done inside `body` is printed and
  // captured.
  btk_putenv("___DIR_CACHE_DEBUG=1");
  dir_cache_forget_debug();
  ::testing::internal::CaptureStdout();
  body();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  btk_putenv("___DIR_CACHE_DEBUG=");
  dir_cache_forget_debug();
  Names keys;
  const std::string mark = "dir_cache> nuked ";
  // Each "dir_cache> nuked KEY\n" line in the captured text yields "KEY", the text between the
  // mark and the next newline. Searching again from at + 1 moves past the mark just read, so every
  // line is taken once, in printed order.
  for (size_t at = printed.find(mark); at != std::string::npos; at = printed.find(mark, at + 1))
    keys.push_back(printed.substr(at + mark.size(), printed.find('\n', at) - at - mark.size()));
  return keys;
}

// A pfa at the failing version returns before it is recorded, so it never shows in `deleted`. Any
// other pfa is recorded first and then removed from the real folder, so a missing file is recorded
// and still answers PFA_FAILURE, as the c.txt case with PFA_DELETE_AS_NAMED expects.
int disk_delete(pfa* p) {
  if (p->version == failing_version) return PFA_FAILURE;
  deleted.push_back(leaf_of(p));
  return std::remove((component(p, PFA_PATH) + leaf_of(p)).c_str()) == 0 ? 0 : PFA_FAILURE;
}

class ServicesOnDisk : public open_test::World {
 protected:
  // The services state is reset after the world is up and before DISK gets its deletion method, so
  // each test starts from the same registry and from empty records.
  void SetUp() override {
    open_test::World::SetUp();
    pfa_services_test_reset();
    services_test::register_types_with({extra(DISK, PfaDeleteFile, &disk_delete)});
    deleted.clear();
    failing_version = -100;
  }
  // Undoes SetUp in reverse order: the services state is reset before the world is torn down.
  void TearDown() override {
    pfa_services_test_reset();
    open_test::World::TearDown();
  }

  // The cache's key of the folder.
  std::string folder_key() {
    // The key is written into a buffer of PFA_NAME_SIZE by pfa_cache_dir_name, which must answer
    // 0. It is compared with the keys that `forgotten` captures.
    char key[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_cache_dir_name(directory(), key), 0);
    return key;
  }

  // The leaves of the folder, sorted.
  Names leaves() const {
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The "registry" entry is dropped, so the comparisons see only the files the tests make.
    names.erase(std::remove(names.begin(), names.end(), "registry"), names.end());
    return names;
  }
};

using PfaDelete = ServicesOnDisk;
using PfaOpenByName = ServicesOnDisk;
using PfaBorrowed = ServicesOnDisk;

}  // namespace

// ---- deletion -----------------------------------------------------------------------------------

TEST_F(PfaDelete, Modes) {
  // Each case gives the leaf named, the deletion mode, the expected result, what disk_delete
  // recorded, and what is left of a.txt, a.txt.1, a.txt.3 and b.txt. PFA_DELETE_HIGHEST removes
  // a.txt.3 even when a.txt.1 is named. A missing c.txt answers PFA_NOTHING under
  // PFA_DELETE_HIGHEST and 0 under PFA_DELETE_ALL_VERSIONS. The modes 2, 4 and -1 are refused
  // before any deletion.
  const struct {
    const char* leaf;
    int mode;
    int result;
    Names deleted;
    Names left;
  } cases[] = {
      {"a.txt", PFA_DELETE_AS_NAMED, 0, {"a.txt"}, {"a.txt.1", "a.txt.3", "b.txt"}},
      {"a.txt.3", PFA_DELETE_AS_NAMED, 0, {"a.txt.3"}, {"a.txt", "a.txt.1", "b.txt"}},
      {"a.txt", PFA_DELETE_HIGHEST, 0, {"a.txt.3"}, {"a.txt", "a.txt.1", "b.txt"}},
      {"a.txt.1", PFA_DELETE_HIGHEST, 0, {"a.txt.3"}, {"a.txt", "a.txt.1", "b.txt"}},
      {"b.txt", PFA_DELETE_HIGHEST, 0, {"b.txt"}, {"a.txt", "a.txt.1", "a.txt.3"}},
      {"a.txt", PFA_DELETE_ALL_VERSIONS, 0, {"a.txt", "a.txt.1", "a.txt.3"}, {"b.txt"}},
      {"c.txt", PFA_DELETE_HIGHEST, PFA_NOTHING, {}, {"a.txt", "a.txt.1", "a.txt.3", "b.txt"}},
      {"c.txt", PFA_DELETE_ALL_VERSIONS, 0, {}, {"a.txt", "a.txt.1", "a.txt.3", "b.txt"}},
      {"c.txt", PFA_DELETE_AS_NAMED, PFA_FAILURE, {"c.txt"}, {"a.txt", "a.txt.1", "a.txt.3", "b.txt"}},
      {"a.txt", 2, PFA_BAD_ARGUMENT, {}, {"a.txt", "a.txt.1", "a.txt.3", "b.txt"}},
      {"a.txt", 4, PFA_BAD_ARGUMENT, {}, {"a.txt", "a.txt.1", "a.txt.3", "b.txt"}},
      {"a.txt", -1, PFA_BAD_ARGUMENT, {}, {"a.txt", "a.txt.1", "a.txt.3", "b.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.leaf) + " mode " + std::to_string(c.mode));
    // All four files are touched again for each case, so what an earlier case deleted does not
    // carry over.
    for (const char* leaf : {"a.txt", "a.txt.1", "a.txt.3", "b.txt"}) touch(leaf);
    deleted.clear();
    pfa* p = file(c.leaf);
    // The version is kept to check that pfa_delete_file leaves p->version as it found it, even
    // after deleting other versions.
    const int version = p->version;
    Names told = forgotten([&] { EXPECT_EQ(CHECKED(p, pfa_delete_file(p, c.mode)), c.result); });
    EXPECT_EQ(p->version, version);
    EXPECT_EQ(deleted, c.deleted);
    EXPECT_EQ(leaves(), c.left);
    // A delete outside the standard file system makes the cache forget the directory.
    EXPECT_EQ(told, c.result == 0 ? Names{folder_key()} : Names{});
  }
}

// Version 1 fails. The recorded order shows a.txt (version 0) went first; the deletion then stops,
// so a.txt.3 is never tried. Because the result is a failure, the cache is told to forget nothing.
TEST_F(PfaDelete, AllVersionsStopAtTheFirstFailure) {
  for (const char* leaf : {"a.txt", "a.txt.1", "a.txt.3"}) touch(leaf);
  failing_version = 1;
  pfa* p = file("a.txt");
  Names told = forgotten([&] { EXPECT_EQ(pfa_delete_file(p, PFA_DELETE_ALL_VERSIONS), PFA_FAILURE); });
  EXPECT_EQ(deleted, Names{"a.txt"});
  EXPECT_EQ(leaves(), (Names{"a.txt.1", "a.txt.3"}));
  EXPECT_EQ(p->version, 0);
  EXPECT_EQ(told, Names{});
}

// Each refusal answers before the fake deletion method runs. A directory or a null pfa gives
// PFA_INVALID, an open pfa and a name on another host in the standard file system give
// PFA_IS_OPEN, versions that cannot be listed give PFA_BUSY, and a type without the method gives
// PFA_NO_METHOD.
TEST_F(PfaDelete, Refusals) {
  touch("a.txt");
  pfa* directory_pfa = directory();
  EXPECT_EQ(pfa_delete_file(directory_pfa, 0), PFA_INVALID);
  EXPECT_EQ(pfa_delete_file(nullptr, 0), PFA_INVALID);
  pfa* open = file("a.txt");
  ASSERT_EQ(pfa_fopen(open, 0, "r"), 0);
  EXPECT_EQ(pfa_delete_file(open, 0), PFA_IS_OPEN);
  // A name on another host, in the standard file system.
  pfa* remote = file("");
  ASSERT_EQ(pfa_set_from_string(remote, nullptr, "\\\\elsewhere\\c$\\a.txt", 0), 0);
  remote->loc_type = PfaStdFilesystem;
  EXPECT_EQ(pfa_delete_file(remote, 0), PFA_IS_OPEN);
  EXPECT_EQ(deleted, Names{});
  // Versions that cannot be listed.
  fake.dir_open_failure = PFA_CANNOT_OPEN;
  pfa* p = file("a.txt");
  EXPECT_EQ(pfa_delete_file(p, PFA_DELETE_ALL_VERSIONS), PFA_BUSY);
  EXPECT_EQ(pfa_delete_file(p, PFA_DELETE_HIGHEST), PFA_BUSY);
  EXPECT_EQ(deleted, Names{});
  EXPECT_EQ(leaves(), Names{"a.txt"});
  // A location type without the method.
  fake.dir_open_failure = 0;
  p->loc_type = PfaWorkspace;
  EXPECT_EQ(pfa_delete_file(p, 0), PFA_NO_METHOD);
}

TEST_F(PfaDelete, TheStandardFileSystemKeepsItsOwnCache) {
  touch("a.txt");
  // Gives PfaStdFilesystem the same deletion method. The file is removed, yet no key is captured,
  // unlike DISK in the Modes test.
  services_test::register_types_with({extra(PfaStdFilesystem, PfaDeleteFile, &disk_delete)});
  pfa* p = file("a.txt", PfaStdFilesystem);
  Names told = forgotten([&] { EXPECT_EQ(pfa_delete_file(p, 0), 0); });
  EXPECT_EQ(leaves(), Names{});
  EXPECT_EQ(told, Names{});
}

// ---- opening by name ----------------------------------------------------------------------------

TEST_F(PfaOpenByName, TheVersionModeIsDecidedFromTheName) {
  // `given` is the version mode passed in and `decided` is what pfa_new_from_name leaves in it.
  // With 4, a name without a version gets 2 for "w" and "wb", and 1 for reading, appending, "r+"
  // or a null mode. A version in the name, 5 or -2, gives 0. "05" is decided like a name without a
  // version. The given values 0, 1 and 3 come back unchanged.
  const struct {
    const char* name;
    const char* mode;
    int given;
    int decided;
  } cases[] = {
      {"x.txt", "w", 4, 2},   {"x.txt", "wb", 4, 2}, {"x.txt", "r", 4, 1}, {"x.txt", "a", 4, 1},
      {"x.txt", "r+", 4, 1},  {"x.txt", nullptr, 4, 1}, {"x.txt.5", "w", 4, 0}, {"x.txt.5", "r", 4, 0},
      {"x.txt.-2", "w", 4, 0}, {"x.txt.05", "w", 4, 2}, {"x.txt", "w", 0, 0},  {"x.txt", "r", 1, 1},
      {"x.txt", "r", 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.mode ? c.mode : "null") + " " + std::to_string(c.given));
    int mode = c.given;
    pfa* p = pfa_new_from_name((dos_folder() + c.name).c_str(), c.mode, &mode);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(names_test::tiles(p));
    EXPECT_EQ(mode, c.decided);
    // Making the pfa from a name must not open it.
    EXPECT_EQ(p->flags & PFA_F_OPEN, 0u);
    EXPECT_EQ(pfa_free_zem_file(&p), 0);
  }
  // A null pointer for the version mode is accepted, and the full name is still set.
  pfa* p = pfa_new_from_name((dos_folder() + "x.txt").c_str(), "w", nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(full_name(p), dos_folder() + "x.txt");
  EXPECT_EQ(pfa_free_zem_file(&p), 0);
}

// With the ledger at 0, pfa_handle_ledger_live counts the handles still held, and it must be 0
// after every case, opened or not. PFA_VERSION_DECIDE reads the highest version, a.txt.3, and for
// "w" writes the next one, 3 + 1 giving a.txt.4. PFA_VERSION_NEXT with "r" fails, and so does a
// missing file.
TEST_F(PfaOpenByName, OpensOrLeavesNothingBehind) {
  touch("a.txt", "plain");
  touch("a.txt.3", "three");
  pfa_handle_set_ledger(0);
  const struct {
    std::string name;
    const char* mode;
    int version_mode;
    const char* opened;  // the leaf the fake type opened, or null when the open fails
  } cases[] = {
      {"a.txt", "r", 0, "a.txt"},
      {"a.txt", "r", PFA_VERSION_DECIDE, "a.txt.3"},
      {"a.txt", "w", PFA_VERSION_DECIDE, "a.txt.4"},
      {"a.txt.3", "r", PFA_VERSION_DECIDE, "a.txt.3"},
      {"missing.txt", "r", 0, nullptr},
      {"missing.txt", "r", PFA_VERSION_DECIDE, nullptr},
      {"a.txt", "r", PFA_VERSION_NEXT, nullptr},
      {"~nobody\\a.txt", "r", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.mode + " " + std::to_string(c.version_mode));
    fake.calls.clear();
    // A name starting with '~' is passed as it stands; any other name is put in the test folder.
    const std::string text = c.name[0] == '~' ? c.name : dos_folder() + c.name;
    pfa* p = pfa_open_name(text.c_str(), c.mode, c.version_mode);
    if (c.opened == nullptr) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_NE(p, nullptr);
      EXPECT_NE(p->flags & PFA_F_OPEN, 0u);
      // The versions are listed first when the version mode asks for them.
      ASSERT_FALSE(fake.calls.empty());
      EXPECT_EQ(fake.calls.back(), std::string("fopen ") + c.opened + " " + c.mode);
      EXPECT_EQ(pfa_close(p), 0);
      EXPECT_EQ(pfa_free_zem_file(&p), 0);
    }
    EXPECT_EQ(pfa_handle_ledger_live(), 0);
  }
  EXPECT_EQ(pfa_open_name(nullptr, "r", 0), nullptr);
  EXPECT_EQ(pfa_open_name((dos_folder() + "a.txt").c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(pfa_handle_ledger_live(), 0);
  // Puts the ledger back to -1. The a.txt.4 that the "w" case created is then removed from the
  // folder.
  pfa_handle_set_ledger(-1);
  std::remove((folder + "/a.txt.4").c_str());
}

// ---- the standard-error pfa ---------------------------------------------------------------------

namespace {

// A stdio type of its own: it claims "stdio://" names and records its opens and closes.
Names stdio_calls;
// When not 0, stdio_fopen records the call and then answers with this value instead of opening.
int stdio_open_answer = 0;
int stdio_claim(pfa* p, void* name, void*, void* consumed) {
  if (std::strncmp(static_cast<const char*>(name), "stdio://", 8) != 0) return PFA_BAD_ARGUMENT;
  if (pfa_set_component(PFA_DEVICE, p, "stdio://", 8, 1) != 0) return PFA_BAD_ARGUMENT;
  if (consumed != nullptr) *static_cast<short*>(consumed) = 8;
  return 0;
}
// The location string is just the device component. The same function serves for both the location
// string and the neutral location.
int stdio_location(pfa* p, void* buffer, void* length, int capacity) {
  return pfa_append_component(p, PFA_DEVICE, capacity, static_cast<char*>(buffer), static_cast<short*>(length));
}
// The pfa itself is stored as the handle, a non-null value that stdio_close clears.
int stdio_fopen(pfa* p, pfa_stream* s, void*, void* mode, int, void*, int, int) {
  stdio_calls.push_back("fopen " + component(p, PFA_NAME) + " " + static_cast<const char*>(mode));
  if (stdio_open_answer != 0) return stdio_open_answer;
  s->handle = p;
  return 0;
}
int stdio_close(pfa*, pfa_stream* s) {
  stdio_calls.push_back("close");
  s->handle = nullptr;
  return 0;
}

}  // namespace

// The registry is rebuilt with the standard file system and the stdio type only. The first
// pfa_stderr opens "err" for "w" once, and a second call returns the same pfa with no new open.
// After pfa_close, the next call reopens that same pfa, which adds "close" and a second "fopen err
// w".
TEST_F(PfaOpenByName, TheStandardErrorPfaIsSharedAndOpenedAgainAfterAClose) {
  // Without the fake disk types, which claim every name.
  pfaloc_reset_registry();
  pfafs_register();
  services_test::register_types_with({extra(PfaStdio, PfaClaimLocation, &stdio_claim),
                                      extra(PfaStdio, PfaGetLocationString, &stdio_location),
                                      extra(PfaStdio, PfaGetNeutralLocation, &stdio_location),
                                      extra(PfaStdio, PfaFopen, &stdio_fopen), extra(PfaStdio, PfaCloseFile, &stdio_close)});
  stdio_calls.clear();
  stdio_open_answer = 0;
  pfa* shared = pfa_stderr();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(full_name(shared), "stdio://err");
  EXPECT_EQ(shared->loc_type, PfaStdio);
  EXPECT_NE(shared->flags & PFA_F_OPEN, 0u);
  EXPECT_EQ(pfa_stderr(), shared);
  EXPECT_EQ(stdio_calls, Names{"fopen err w"});
  ASSERT_EQ(pfa_close(shared), 0);
  EXPECT_EQ(pfa_stderr(), shared);
  EXPECT_NE(shared->flags & PFA_F_OPEN, 0u);
  EXPECT_EQ(stdio_calls, (Names{"fopen err w", "close", "fopen err w"}));
  // A creation that fails is not tried again.
  pfa_services_test_reset();
  stdio_calls.clear();
  stdio_open_answer = PFA_CANNOT_OPEN;
  EXPECT_EQ(pfa_stderr(), nullptr);
  stdio_open_answer = 0;
  EXPECT_EQ(pfa_stderr(), nullptr);
  EXPECT_EQ(stdio_calls, Names{"fopen err w"});
}

// ---- content hints ------------------------------------------------------------------------------

TEST_F(PfaBorrowed, ContentHints) {
  // `model` starts at a non-null value and the counts at -1, to show that a pfa without hints sets
  // all three to null or 0 and answers PFA_NOTHING.
  pfa* p = file("a.txt");
  pfa_content_hints* model = reinterpret_cast<pfa_content_hints*>(1);
  int count = -1, flags = -1;
  EXPECT_EQ(pfa_get_content_hints(p, &model, &count, &flags), PFA_NOTHING);
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(ReportsOf([&] { pfa_get_content_hints(p, &model, &count, &flags); }, 7324468),
            "pfa_get_content_hints:  clueless (INFO MESSAGE)\n");
  auto* hints = static_cast<pfa_content_hints*>(memmgr_getmem(sizeof(pfa_content_hints)));
  hints->dependency_count = 4;
  hints->flags = 9;
  *pfa_get_attached(p, pfa_content_hints_kind(), 1) = reinterpret_cast<extdata_value>(hints);
  EXPECT_EQ(pfa_get_content_hints(p, &model, &count, &flags), 0);
  EXPECT_EQ(model, nullptr);  // no model name
  EXPECT_EQ(count, 4);
  EXPECT_EQ(flags, 9);
  // Ten bytes are the four 16-bit characters of u"Gear" plus the terminator, 5 × 2. Once the name
  // is set, `model` points to the attached record itself.
  std::memcpy(hints->model_name, u"Gear", 10);
  EXPECT_EQ(pfa_get_content_hints(p, &model, &count, &flags), 0);
  EXPECT_EQ(model, hints);
  EXPECT_EQ(ReportsOf([&] { pfa_get_content_hints(p, &model, &count, &flags); }, 9998),
            "pfa_get_content_hints:  model Gear dep 4 flags 9 (INFO MESSAGE)\n");
  EXPECT_EQ(ReportsOf([&] { pfa_get_content_hints(p, &model, &count, &flags); }, 1), "");
  // Each null output pointer, and a null pfa, answers PFA_BAD_ARGUMENT.
  EXPECT_EQ(pfa_get_content_hints(p, nullptr, &count, &flags), PFA_BAD_ARGUMENT);
  EXPECT_EQ(pfa_get_content_hints(p, &model, nullptr, &flags), PFA_BAD_ARGUMENT);
  EXPECT_EQ(pfa_get_content_hints(p, &model, &count, nullptr), PFA_BAD_ARGUMENT);
  EXPECT_EQ(pfa_get_content_hints(nullptr, &model, &count, &flags), PFA_BAD_ARGUMENT);
}

// ---- borrowed streams ---------------------------------------------------------------------------

namespace {

// A lent-stream record with `flags` and `mode`, attached to the donor.
pfa_alt_stream_info* lend(pfa* donor, uint32_t flags, const char* mode, pfa* first, pfa* second) {
  // The record is allocated n bytes longer than its type, so the mode text, copied with its
  // terminator, lives at its end. The record is then stored in the donor's attached slot, where
  // the services find it.
  const size_t n = std::strlen(mode);
  auto* record = static_cast<pfa_alt_stream_info*>(memmgr_getmem(sizeof(pfa_alt_stream_info) + n));
  record->first = first;
  record->second = second;
  record->flags = flags;
  std::memcpy(record->mode, mode, n + 1);
  *pfa_get_attached(donor, pfa_alt_stream_kind(), 1) = reinterpret_cast<extdata_value>(record);
  return record;
}

}  // namespace

// A donor without a record answers PFA_NOTHING and sets `out` to null. A null output pointer or a
// null donor also answers PFA_NOTHING, not a bad-argument error.
TEST_F(PfaBorrowed, TheAltStreamRecordOfADonor) {
  pfa* donor = file("b.txt");
  pfa_alt_stream_info* out = nullptr;
  EXPECT_EQ(pfa_get_alt_stream_info(donor, &out), PFA_NOTHING);
  EXPECT_EQ(out, nullptr);
  pfa_alt_stream_info* record = lend(donor, 0, "r", nullptr, nullptr);
  EXPECT_EQ(pfa_get_alt_stream_info(donor, &out), 0);
  EXPECT_EQ(out, record);
  EXPECT_EQ(pfa_get_alt_stream_info(donor, nullptr), PFA_NOTHING);
  EXPECT_EQ(pfa_get_alt_stream_info(nullptr, &out), PFA_NOTHING);
}

// Only a pfa flagged as borrowed whose donor holds a lent-stream record ends with result 1. Then
// the donor is closed and freed, the handle is cleared, and the borrowed flag is dropped. In the
// other two cases the result is 0, nothing is called, and the test closes and frees the donor
// itself. The status is 0 in all three.
TEST_F(PfaBorrowed, EndingABorrowedStreamDisposesOfTheDonor) {
  touch("b.txt", "donor");
  const struct {
    bool borrowed;
    bool record;
    int result;
  } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.borrowed) + " " + std::to_string(c.record));
    pfa* donor = nullptr;
    ASSERT_EQ(pfa_alloc_zem_file(&donor), 0);
    ASSERT_EQ(pfa_set_from_string(donor, nullptr, (dos_folder() + "b.txt").c_str(), 0), 0);
    donor->loc_type = DISK;
    ASSERT_EQ(pfa_fopen(donor, 0, "r"), 0);
    // Cleared after the donor's own open, so only the calls made while ending the stream are
    // compared.
    fake.calls.clear();
    if (c.record) lend(donor, 0, "r", nullptr, nullptr);
    pfa* p = file("a.txt");
    // The stream is made by hand with the donor as its handle, the same way borrowed_donor does
    // it.
    p->stream = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
    p->stream->handle = donor;
    p->flags |= PFA_F_OPEN | (c.borrowed ? PFA_F_BORROWED : 0);
    int status = -1, result = -1;
    const std::string reports = ReportsOf([&] { result = pfa_close_alt_stream_status(p, &status); }, 9998);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(status, 0);
    if (c.result == 1) {
      EXPECT_NE(reports.find("pfa_free_zem_file:  Freeing pfa at: "), std::string::npos) << reports;
      EXPECT_EQ(fake.calls, Names{"close"});
      EXPECT_EQ(p->stream->handle, nullptr);
      EXPECT_EQ(p->flags & PFA_F_BORROWED, 0u);
    } else {
      EXPECT_EQ(fake.calls, Names{});
      EXPECT_EQ(p->stream->handle, donor);
      EXPECT_EQ(pfa_close(donor), 0);
      EXPECT_EQ(pfa_free_zem_file(&donor), 0);
    }
    // The hand-made stream is freed and the flags cleared here, so the next case starts from a
    // closed pfa.
    memmgr_freemem(p->stream);
    p->stream = nullptr;
    p->flags &= ~(PFA_F_OPEN | PFA_F_BORROWED);
  }
  EXPECT_EQ(pfa_close_alt_stream(nullptr), 0);
}

// ---- the write-back of a lent stream --------------------------------------------------------------

namespace {

// The stream methods the write-back needs of the fake disk types, over their runtime streams,
// with the failure each answers when set.
int write_failure = 0;
// Each knob, when not 0, makes its method answer with that value instead of doing the work.
int flush_failure = 0;
int rename_failure = 0;
Names renamed;  // "from to", as leaves
// The whole block is written as one item, so anything short of all `size` bytes counts as
// PFA_FAILURE.
int disk_write(pfa*, pfa_stream* s, void* data, int size, int) {
  if (write_failure != 0) return write_failure;
  return std::fwrite(data, static_cast<size_t>(size), 1, static_cast<FILE*>(s->handle)) == 1 ? 0 : PFA_FAILURE;
}
int disk_flush(pfa*, pfa_stream* s) {
  if (flush_failure != 0) return flush_failure;
  return std::fflush(static_cast<FILE*>(s->handle)) == 0 ? 0 : PFA_FAILURE;
}
// The paths come as the file names of the standard file system: "C:\tmp\...\leaf".
std::string linux_path(const char* name) {
  std::string path = name;
  if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}
// The pair of leaves is recorded before the failure knob is checked, so a rename that fails still
// shows in `renamed`.
int disk_rename(pfa*, void* from, void* to) {
  const std::string a = linux_path(static_cast<char*>(from)), b = linux_path(static_cast<char*>(to));
  renamed.push_back(a.substr(a.rfind('/') + 1) + " " + b.substr(b.rfind('/') + 1));
  if (rename_failure != 0) return rename_failure;
  return std::rename(a.c_str(), b.c_str()) == 0 ? 0 : PFA_FAILURE;
}
int disk_rewind(pfa*, pfa_stream* s) {
  std::rewind(static_cast<FILE*>(s->handle));
  return 0;
}
// Stands for a donor type that cannot be rewound. The write-back passes its PFA_BUSY through as
// the status.
int no_rewind(pfa*, pfa_stream*) { return PFA_BUSY; }
// The position is kept as a 32-bit value from ftell, and disk_set_position seeks back to it from
// the start.
int disk_get_position(pfa*, pfa_stream* s, void* position) {
  *static_cast<int32_t*>(position) = static_cast<int32_t>(std::ftell(static_cast<FILE*>(s->handle)));
  return 0;
}
int disk_set_position(pfa*, pfa_stream* s, void* position) {
  return std::fseek(static_cast<FILE*>(s->handle), *static_cast<int32_t*>(position), SEEK_SET) == 0 ? 0 : PFA_FAILURE;
}

class WriteBack : public ServicesOnDisk {
 protected:
  // DISK gets the whole set of stream methods and the deletion method. SUBSET_DISK gets only a
  // write and a rewind that always fails.
  void SetUp() override {
    ServicesOnDisk::SetUp();
    write_failure = flush_failure = rename_failure = 0;
    renamed.clear();
    // SUBSET_DISK cannot be rewound.
    services_test::register_types_with({extra(DISK, PfaWriteFile, &disk_write), extra(DISK, PfaRewindFile, &disk_rewind),
                                        extra(DISK, PfaGetFilePosition, &disk_get_position),
                                        extra(DISK, PfaSetFilePosition, &disk_set_position),
                                        extra(DISK, PfaFlushFile, &disk_flush), extra(DISK, PfaRenameFile, &disk_rename),
                                        extra(DISK, PfaDeleteFile, &disk_delete),
                                        extra(open_test::SUBSET_DISK, PfaWriteFile, &disk_write),
                                        extra(open_test::SUBSET_DISK, PfaRewindFile, &no_rewind)});
  }

  // A donor open for reading on `leaf` with `bytes`, in `encoding`, that `p` borrows.
  pfa* borrowed_donor(pfa* p, const std::string& leaf, const std::string& bytes, int encoding, int type = DISK) {
    // The donor is opened for reading through its type with the given encoding. `p` then gets a
    // hand-made stream whose handle is the donor and is flagged open and borrowed, as
    // pfa_close_alt_stream_status expects.
    touch(leaf, bytes);
    pfa* donor = nullptr;
    EXPECT_EQ(pfa_alloc_zem_file(&donor), 0);
    EXPECT_EQ(pfa_set_from_string(donor, nullptr, (dos_folder() + leaf).c_str(), 0), 0);
    donor->loc_type = type;
    donor->encoding = encoding;
    EXPECT_EQ(pfa_fopen(donor, 0, "r"), 0);
    p->stream = static_cast<pfa_stream*>(memmgr_getmem(sizeof(pfa_stream)));
    p->stream->handle = donor;
    p->flags |= PFA_F_OPEN | PFA_F_BORROWED;
    return donor;
  }
  // Ends the borrowing of `p`: its first failure, with the result 1 checked.
  int end_borrowing(pfa* p) {
    // Checks result 1, meaning the donor was disposed of, and a cleared handle. It then frees the
    // hand-made stream and clears the open flag, and returns the status, which is 0 or the first
    // failure of the write-back.
    int status = -1;
    EXPECT_EQ(pfa_close_alt_stream_status(p, &status), 1);
    EXPECT_EQ(p->stream->handle, nullptr);
    memmgr_freemem(p->stream);
    p->stream = nullptr;
    p->flags &= ~PFA_F_OPEN;
    return status;
  }
  std::string content(const std::string& leaf) const { return compat_test::read_file(folder + "/" + leaf); }
};

}  // namespace

// A raw donor is copied byte for byte; this includes 40000 bytes and the empty donor, which leaves
// t.txt empty. The donor with an unknown encoding arrives in the target transcoded, not as its
// bytes. Without PFA_ALT_WRITE_BACK, or with mode "r+", t.txt keeps "old". The donor file itself
// is never changed.
TEST_F(WriteBack, CopiesTheDonorAsTheCallerReadsItIntoTheTarget) {
  const struct {
    std::string bytes;
    int encoding;
    uint32_t flags;
    const char* mode;
    std::string target;  // what t.txt holds afterwards
  } cases[] = {
      {"plain text", PFA_ENC_RAW, PFA_ALT_WRITE_BACK, "w", "plain text"},
      {std::string("\xFF\xFEh\0i\0\xAC\x20", 8), PFA_ENC_UNKNOWN, PFA_ALT_WRITE_BACK, "w+", "hi\xE2\x82\xAC"},
      {std::string(40000, 'z'), PFA_ENC_RAW, PFA_ALT_WRITE_BACK, "a", std::string(40000, 'z')},
      {"", PFA_ENC_RAW, PFA_ALT_WRITE_BACK, "w", ""},
      // Nothing is written back without the flag, or for a mode that does not write.
      {"plain text", PFA_ENC_RAW, 0, "w", "old"},
      {"plain text", PFA_ENC_RAW, PFA_ALT_WRITE_BACK, "r+", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.flags) + " " + std::to_string(c.bytes.size()));
    touch("t.txt", "old");
    pfa* target = file("t.txt");
    pfa* p = file("a.txt");
    pfa* donor = borrowed_donor(p, "d.txt", c.bytes, c.encoding);
    // The donor was read from before: the write-back starts at its beginning.
    char first[2];
    int count = 0;
    // An empty donor has nothing to read, so it is not read from.
    if (!c.bytes.empty()) {
      EXPECT_EQ(pfa_read_file(&count, donor, 1, first, 0), 0);
    }
    lend(donor, c.flags, c.mode, target, nullptr);
    EXPECT_EQ(end_borrowing(p), 0);
    EXPECT_EQ(content("t.txt"), c.target);
    EXPECT_EQ(content("d.txt"), c.bytes);
  }
}

// With both targets in the record, only the second receives the donor's content; the first keeps
// its own text.
TEST_F(WriteBack, TheSecondTargetWinsOverTheFirst) {
  touch("first.txt", "first");
  touch("second.txt", "second");
  pfa* p = file("a.txt");
  pfa* donor = borrowed_donor(p, "d.txt", "donor", PFA_ENC_RAW);
  lend(donor, PFA_ALT_WRITE_BACK, "w", file("first.txt"), file("second.txt"));
  EXPECT_EQ(end_borrowing(p), 0);
  EXPECT_EQ(content("first.txt"), "first");
  EXPECT_EQ(content("second.txt"), "donor");
}

// The target is opened through its type for a replacing write, and the type's close puts the
// content in place: the write-back asks the type for no file beside it, no flush and no rename.
TEST_F(WriteBack, TheTargetIsOpenedThroughItsTypeForAReplacingWrite) {
  touch("t.txt", "old");
  fake.calls.clear();
  pfa* p = file("a.txt");
  pfa* donor = borrowed_donor(p, "d.txt", "new", PFA_ENC_RAW);
  fake.calls.clear();
  lend(donor, PFA_ALT_WRITE_BACK, "w", file("t.txt"), nullptr);
  EXPECT_EQ(end_borrowing(p), 0);
  EXPECT_EQ(content("t.txt"), "new");
  // The target was opened with PFA_MODE_REPLACE. The empty `renamed` list and the two files left
  // show that no side file or rename was used.
  EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), std::string("fopen t.txt ") + PFA_MODE_REPLACE),
            fake.calls.end());
  EXPECT_EQ(renamed, Names{});
  EXPECT_EQ(leaves(), (Names{"d.txt", "t.txt"}));
}

// Each case ends with result 1, so the donor is released whatever failed. A null target gives
// PFA_INVALID, a SUBSET_DISK donor gives no_rewind's PFA_BUSY, a target under missing folders
// gives PFA_FAILURE, and a failing write gives its own PFA_BUSY and leaves t.txt empty. No case
// leaves an extra file in the folder.
TEST_F(WriteBack, TheFirstFailureIsReportedAndTheDonorIsReleasedAllTheSame) {
  pfa_handle_set_ledger(0);
  const struct {
    const char* what;
    int donor_type;
    int write_status;
    int flush_status;
    int rename_status;
    bool target_valid;
    const char* target_leaf;
    int status;
    const char* left = "old";  // what t.txt holds afterwards
  } cases[] = {
      {"no target", DISK, 0, 0, 0, false, "t.txt", PFA_INVALID},
      {"a donor that cannot be rewound", open_test::SUBSET_DISK, 0, 0, 0, true, "t.txt", PFA_BUSY},
      {"a target that cannot be opened", DISK, 0, 0, 0, true, "no/such/t.txt", PFA_FAILURE},
      // The fake type writes straight through: its target is what the failed write left.
      {"a write that fails", DISK, PFA_BUSY, 0, 0, true, "t.txt", PFA_BUSY, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    touch("t.txt", "old");
    // The pfa for the target is made even when the case passes a null target instead.
    pfa* target = file(c.target_leaf);
    pfa* p = file("a.txt");
    pfa* donor = borrowed_donor(p, "d.txt", "donor", PFA_ENC_RAW, c.donor_type);
    lend(donor, PFA_ALT_WRITE_BACK, "w", c.target_valid ? target : nullptr, nullptr);
    // The knobs are set only after the donor is opened and lent, so they act on the write-back
    // alone, and they are cleared before the next case.
    write_failure = c.write_status;
    flush_failure = c.flush_status;
    rename_failure = c.rename_status;
    EXPECT_EQ(end_borrowing(p), c.status);
    write_failure = flush_failure = rename_failure = 0;
    EXPECT_EQ(content("t.txt"), c.left);
    EXPECT_EQ(leaves(), (Names{"d.txt", "t.txt"}));
  }
  // The donors and the copies of the targets are all released.
  EXPECT_EQ(pfa_handle_ledger_live(), 0);
  pfa_handle_set_ledger(-1);
  // With no pfa and no record, the write-back answers PFA_INVALID.
  EXPECT_EQ(pfa_write_back_alt_stream(nullptr, nullptr), PFA_INVALID);
}
