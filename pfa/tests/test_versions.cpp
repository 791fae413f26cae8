// Numbered versions of files, on fixture folders listed through a fake location type: the
// highest and the next version, all versions in listing order, matching without case, strict
// suffixes, the 16-bit limit, the location type's own answer, and the registration of numbered
// extensions on Windows NT in a private registry store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "baselib/tests/child.h"
#include "baselib/xar/xar.h"
#include "compat/registry/registry.h"
#include "compat/tests/support.h"
#include "compat/win32/win32_seams.h"
#include "pfa/dircache/dircache.h"
#include "pfa/names/pfa_names.h"
#include "pfa/streams/pfa_transcode.h"
#include "pfa/tests/open_world.h"
#include "pfa/tests/pfa_test_support.h"
#include "pfa/versions/pfa_versions.h"
#include "platform/messages/msgout.h"
#include "platform/regval/regval.h"

using open_test::fake;

namespace {

class Versions : public open_test::World {
 protected:
  // "status" or "version" of a resolve of the folder's a.txt.
  std::string resolve(int mode, const std::string& leaf = "a.txt") {
    int version = -100;
    const int status = pfa_resolve_version(file(leaf), mode, &version);
    return status != 0 ? "status " + std::to_string(status) : std::to_string(version);
  }
  std::vector<int> all(const std::string& leaf = "a.txt") {
    int* list = nullptr;
    const int n = pfa_get_versions(file(leaf), &list);
    std::vector<int> out(list, list + (n > 0 ? n : 0));
    EXPECT_EQ(n < 0 ? 0 : n, xar_count(&list));
    xar_free(&list);
    return out;
  }
};

TEST(VersionParse, AcceptsExactlyTheSixteenBitRange) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"1", 1},           {"32767", 32767}, {"-32768", -32768}, {"32768", 0},  {"-32769", 0},
               {"65537", 0},       {"4294967297", 0}, {"4294967296", 0}, {"-4294967295", 0},
               {"99999999999999999999", 0},           {"+5", 0},         {" 5", 0},     {"5 ", 0},
               {"0", 0},           {"00", 0},         {"05", 0},         {"-05", -5},   {"-0", 0},
               {"-", 0},           {"", 0},           {"1a", 0},         {"1.2", 0}};
  for (const auto& c : cases) EXPECT_EQ(pfa_parse_short(c.text), c.value) << c.text;
}

TEST_F(Versions, HighestNextAndAllFollowTheFolder) {
  const struct {
    std::vector<std::string> entries;
    const char* highest;
    const char* next;
    std::vector<int> all;
  } cases[] = {
      {{"a.txt", "a.txt.1", "a.txt.3"}, "3", "4", {0, 1, 3}},
      {{"a.txt"}, "0", "2", {0}},
      {{}, "status 2", "1", {}},
      {{"b.txt", "b.txt.4"}, "status 2", "1", {}},
      {{"A.TXT.7"}, "7", "8", {7}},
      {{"a.txt.2", "A.txt.5"}, "5", "6", {2, 5}},
      {{"a.txt.05", "a.txt.0", "a.txt.1b", "a.txt.99999", "a.txt2", "a.txt.", "a.txtx.4"}, "status 2", "1", {}},
      {{"a.txt.-3", "a.txt.2"}, "2", "3", {-3, 2}},
      {{"a.txt.32766"}, "32766", "32767", {32766}},
      {{"a.txt.32767"}, "32767", "status 9", {32767}},
  };
  for (const auto& c : cases) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.is_regular_file()) std::filesystem::remove(entry);
    // Changed behind the file layer's back: the cached listing is dropped as a change through
    // it would drop it.
    pfa_dir_cache_nuke(dos_folder().c_str());
    std::string shown;
    for (const auto& entry : c.entries) {
      touch(entry);
      shown += entry + " ";
    }
    EXPECT_EQ(resolve(1), c.highest) << shown;
    EXPECT_EQ(resolve(2), c.next) << shown;
    EXPECT_EQ(all(), c.all) << shown;
  }
}

TEST_F(Versions, ACaseSensitiveLocationCountsExactMatchesOnly) {
  fake.case_sensitive = 1;
  touch("a.txt.2");
  touch("A.txt.5");
  EXPECT_EQ(resolve(1), "2");
  EXPECT_EQ(all(), std::vector<int>{2});
}

// A version made after the folder was listed is never opened as the next one: the open finds
// its name taken and makes the one after it.
TEST_F(Versions, TheNextVersionTakenSinceTheListingIsPassedOver) {
  touch("a.txt.3");
  EXPECT_EQ(resolve(1), "3");  // the listing is cached now
  touch("a.txt.4", "keep me");
  pfa* writer = file("a.txt");
  ASSERT_EQ(pfa_fopen(writer, PFA_VERSION_NEXT, "w"), 0);
  EXPECT_EQ(writer->version, 5);
  EXPECT_EQ(pfa_close(writer), 0);
  EXPECT_EQ(compat_test::read_file(folder + "/a.txt.4"), "keep me");
  EXPECT_TRUE(exists("a.txt.5"));
}

// Processes that open the next version of one name at the same time each write a version of
// their own: every write that a process saw succeed is still in the version it opened.
TEST_F(Versions, ProcessesOpeningTheNextVersionAtOnceNeverShareOne) {
  constexpr int PROCESSES = 4;
  constexpr int OPENS = 30;
  const std::string name = dos_folder() + "a.txt";
  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  const auto writer = [&](int w) {
    for (int i = 0; i < OPENS; ++i) {
      pfa* p = nullptr;
      if (pfa_alloc_zem_file(&p) != 0 || pfa_set_from_string(p, nullptr, name.c_str(), 0) != 0) return 3;
      p->loc_type = PfaStdFilesystem;  // the world's fake types claim the folder's names first
      const std::string tag = "writer " + std::to_string(w) + " open " + std::to_string(i);
      if (pfa_fopen(p, PFA_VERSION_NEXT, "w") == 0) {
        const bool written = pfa_fputs(tag.c_str(), p) == 0;
        if (pfa_close(p) == 0 && written) {
          const std::string ack = std::to_string(p->version) + " " + tag + "\n";
          (void)!write(acks[1], ack.data(), ack.size());
        }
      }
      pfa_free_zem_file(&p);
    }
    return 0;
  };
  EXPECT_TRUE(RunProcessesAtOnce(PROCESSES, writer));
  close(acks[1]);
  std::string acknowledged;
  char buffer[4096];
  for (ssize_t n; (n = read(acks[0], buffer, sizeof buffer)) > 0;) acknowledged.append(buffer, static_cast<size_t>(n));
  close(acks[0]);
  std::istringstream lines(acknowledged);
  std::set<int> versions;
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const size_t space = line.find(' ');
    const int version = std::stoi(line.substr(0, space));
    const std::string tag = line.substr(space + 1);
    EXPECT_TRUE(versions.insert(version).second) << "version " << version << " acknowledged twice";
    std::string content = compat_test::read_file(folder + "/a.txt." + std::to_string(version));
    if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);  // a new text file's mark
    EXPECT_EQ(content, tag) << "version " << version;
  }
  EXPECT_EQ(count, PROCESSES * OPENS);
}

// The standard file system compares names without case only where its file system does: on a
// Linux one a name that differs in case would not open.
TEST_F(Versions, TheStandardFileSystemMatchesWithoutCaseOnlyOnAFileSystemThatDoes) {
  touch("a.txt.3", "three");
  touch("A.TXT.7", "seven");
  const std::string real = std::filesystem::canonical(folder).string();
  const std::string fat = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / " + real + " rw - vfat /dev/sdb1 rw\n";
  const struct {
    const char* mounts;  // the mount table, or null for this machine's
    const char* highest;
    std::vector<int> all;
    const char* read;
  } cases[] = {
      {nullptr, "3", {3}, "three"},
      {fat.c_str(), "7", {3, 7}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mounts != nullptr ? "vfat" : "this machine's");
    compat_set_mount_table_seam(c.mounts);
    pfa* p = file("a.txt", PfaStdFilesystem);
    int version = -1;
    EXPECT_EQ(pfa_resolve_version(p, PFA_VERSION_HIGHEST, &version), 0);
    EXPECT_EQ(std::to_string(version), c.highest);
    int* list = nullptr;
    const int n = pfa_get_versions(p, &list);
    EXPECT_EQ(std::vector<int>(list, list + (n > 0 ? n : 0)), c.all);
    xar_free(&list);
    if (c.read != nullptr) {
      // The version found opens.
      pfa* reader = file("a.txt", PfaStdFilesystem);
      ASSERT_EQ(pfa_fopen(reader, PFA_VERSION_HIGHEST, "r"), 0);
      char text[16] = "";
      int count = 0;
      EXPECT_EQ(pfa_read_file(&count, reader, sizeof text, text, 0), 0);
      EXPECT_EQ(std::string(text, static_cast<size_t>(count)), c.read);
      EXPECT_EQ(pfa_close(reader), 0);
    }
  }
  compat_set_mount_table_seam(nullptr);
}

TEST_F(Versions, TheNamedVersionAndBadArguments) {
  pfa* p = file("a.txt.12");
  int version = -100;
  EXPECT_EQ(pfa_resolve_version(p, 0, &version), 0);
  EXPECT_EQ(version, 12);
  p->version = -4;
  EXPECT_EQ(pfa_resolve_version(p, 0, &version), 0);
  EXPECT_EQ(version, -4);
  EXPECT_EQ(pfa_resolve_version(nullptr, 1, &version), PFA_INVALID);
  EXPECT_EQ(pfa_resolve_version(p, 1, nullptr), PFA_BAD_ARGUMENT);
  EXPECT_EQ(pfa_resolve_version(p, 3, &version), PFA_BAD_ARGUMENT);
  EXPECT_EQ(pfa_resolve_version(p, -1, &version), PFA_BAD_ARGUMENT);
  int* list = nullptr;
  EXPECT_EQ(pfa_get_versions(nullptr, &list), -1);
  EXPECT_EQ(pfa_get_versions(p, nullptr), -1);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(pfa_scan_versions(nullptr, "a.txt", 1, &version, PFA_OBJ_FILE, 0), PFA_BUSY);
}

TEST_F(Versions, TheLocationTypesOwnAnswerComesFirst) {
  touch("a.txt.3");
  fake.file_version_status = 0;
  fake.file_version = 9;
  EXPECT_EQ(resolve(1), "9");
  fake.file_version = -1;
  EXPECT_EQ(resolve(1), "status 2");
  fake.file_version = 40000;  // the record could not hold it
  EXPECT_EQ(resolve(2), "status 9");
  EXPECT_EQ(fake.dir_builds, 0);
  // Asked by the scan itself, the answer takes the place of the listing and the mode still applies.
  fake.file_version = 4;
  pfa* directory = this->directory();
  int version = 0;
  EXPECT_EQ(pfa_scan_versions(directory, "a.txt", 2, &version, PFA_OBJ_FILE, 1), 0);
  EXPECT_EQ(version, 5);
  EXPECT_EQ(fake.dir_builds, 0);
}

TEST_F(Versions, AFolderThatCannotBeListed) {
  touch("a.txt.3");
  fake.dir_open_failure = PFA_CANNOT_OPEN;
  EXPECT_EQ(resolve(1), "status 7");
  EXPECT_EQ(resolve(2), "status 7");
  EXPECT_EQ(all(), std::vector<int>{});
  int* list = nullptr;
  EXPECT_EQ(pfa_get_versions(file("a.txt"), &list), -1);
  EXPECT_EQ(list, nullptr);
}

TEST_F(Versions, ScansLeaveNoListingOpenAndShareTheCachedOne) {
  touch("a.txt.3");
  const int remote_before = pfa_remote_count();
  EXPECT_EQ(resolve(1), "3");
  EXPECT_EQ(resolve(2), "4");
  EXPECT_EQ(all(), (std::vector<int>{3}));
  // The first scan built the listing and gave it to the cache; the others borrowed it.
  EXPECT_EQ(fake.dir_builds, 1);
  EXPECT_EQ(fake.dir_closes, 0);
  ASSERT_GE(cache_row(), 0);
  EXPECT_EQ(pfa_dir_cache_row(cache_row())->listing->flags & PFA_F_LISTING_LENT, 0u);
  EXPECT_EQ(pfa_remote_count(), remote_before);
}

TEST_F(Versions, AMissingStreamRecordIsReportedAndYieldsNothing) {
  pfa* directory = this->directory();
  int highest[2] = {-1, -1};
  const std::string reports = ReportsOf([&] { pfa_dir_read_entries("a.txt", directory, &pfa_version_max_cb, highest); });
  EXPECT_EQ(reports, "pfaloc_call_FLPPPI:  pfa_stream missing\n");
  EXPECT_EQ(highest[0], -1);
  EXPECT_EQ(highest[1], -1);
}

TEST(VersionEntry, MatchesExactlyFirstThenWithoutCase) {
  const struct {
    const char* entry;
    int exact;
    int case_less;
  } cases[] = {{"a.txt", 0, -1},   {"a.txt.4", 4, -1},  {"A.TXT", -1, 0},    {"A.txt.9", -1, 9},
               {"a.txt.04", -1, -1}, {"a.txt.x", -1, -1}, {"a.txtx", -1, -1}, {"b.txt", -1, -1},
               {"a.tx", -1, -1},   {"a.txt.-2", -2, -1}, {"a.txt..2", -1, -1}};
  for (const auto& c : cases) {
    std::vector<int> seen;
    auto record = [](int exact, int case_less, void* data) {
      auto* out = static_cast<std::vector<int>*>(data);
      out->push_back(exact);
      out->push_back(case_less);
    };
    pfa_version_match match{5, "a.txt", record, &seen};
    EXPECT_EQ(pfa_version_entry_cb(nullptr, c.entry, 0, &match, 0), 1) << c.entry;
    EXPECT_EQ(seen, (std::vector<int>{c.exact, c.case_less})) << c.entry;
  }
}

// ---- registration of numbered extensions ---------------------------------------------------------

class VersionRegistration : public Versions {
 protected:
  void settings() {
    const char command[] = "tarvo.exe \"%1\"";
    const char icon[] = "tarvo.ico,1";
    ASSERT_EQ(reg_write_string(HKEY_CURRENT_USER, "Software\\OMBRIX", "tarvomsg", sizeof command, command), 1);
    ASSERT_EQ(reg_write_string(HKEY_CURRENT_USER, "Software\\OMBRIX", "ombrixicon", sizeof icon, icon), 1);
  }
  int registered() {
    int n = -1;
    return reg_read_dword(HKEY_CURRENT_USER, "Software\\OMBRIX", "tarvoFileVers", &n) ? n : -1;
  }
  bool extension(int n) {
    HKEY key = nullptr;
    char name[16];
    std::snprintf(name, sizeof name, ".%d", n);
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, name, 0, KEY_QUERY_VALUE, &key) != 0) return false;
    RegCloseKey(key);
    return true;
  }
};

TEST_F(VersionRegistration, TheNextVersionIsRegisteredOnWindowsNt) {
  ASSERT_EQ(is_not_nt_platform(), 0);
  settings();
  touch("a.txt.41");
  EXPECT_EQ(resolve(1), "41");
  EXPECT_EQ(registered(), 41);
  EXPECT_EQ(resolve(2), "42");
  EXPECT_EQ(registered(), 42);
  EXPECT_TRUE(extension(42));
  EXPECT_FALSE(extension(43));
}

// In a fresh process, whose platform test has not answered yet, on Windows 95.
TEST_F(VersionRegistration, NothingIsRegisteredOnOtherPlatformsProbe) {
  if (!::getenv("MORVIK_VERSIONS_PROBE")) GTEST_SKIP() << "runs in a fresh process only";
  static const compat_version_seam windows95{4, 0, 950, 1, nullptr, false, false};
  compat_set_version_seam(&windows95);
  ASSERT_EQ(is_not_nt_platform(), 1);
  settings();
  touch("a.txt.41");
  EXPECT_EQ(resolve(2), "42");
  EXPECT_EQ(registered(), -1);
  EXPECT_FALSE(extension(42));
  compat_set_version_seam(nullptr);
}

TEST(VersionRegistrationElsewhere, NothingIsRegisteredOnOtherPlatforms) {
  const ChildResult r =
      run_fresh("VersionRegistration.NothingIsRegisteredOnOtherPlatformsProbe", {{"MORVIK_VERSIONS_PROBE", "1"}});
  EXPECT_TRUE(passed_one(r)) << r.out << r.err;
}

}  // namespace
