// Listings of the file-system location types: the drive list under the Explorer policy, the
// network lists over a UNC root, file lists against find(1), a folder of hostile names, and the
// search text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "baselib/unicode/uni_tables.h"
#include "baselib/xar/xar.h"
#include "compat/registry/registry_seams.h"
#include "compat/tests/support.h"
#include "pfa/stdfs/listings/pfafs_listing.h"
#include "platform/regval/regval.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* EXPLORER = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

// The entries of a listing made for `path`, and the listing freed.
struct Entries {
  std::vector<std::string> names;
  std::vector<int32_t> attributes, times, sizes;
  bool made = false;
};
Entries list(const char* path, const char* pattern = nullptr, int details = 0) {
  Entries e;
  pfafs_listing* listing = pfafs_dir_list_new(path, pattern, details);
  if (listing == nullptr) return e;
  e.made = true;
  EXPECT_EQ(0, listing->position);
  const int count = xar_count(&listing->names) - 1;
  EXPECT_EQ(count + 1, xar_count(&listing->attributes));
  EXPECT_EQ(nullptr, listing->names[count]);
  EXPECT_EQ(0, listing->attributes[count]);
  EXPECT_EQ(details != 0 && listing->times != nullptr, listing->sizes != nullptr);
  for (int i = 0; i < count; ++i) {
    e.names.emplace_back(listing->names[i]);
    e.attributes.push_back(listing->attributes[i]);
    if (listing->times != nullptr) e.times.push_back(listing->times[i]);
    if (listing->sizes != nullptr) e.sizes.push_back(listing->sizes[i]);
  }
  pfafs_dir_list_free(listing);
  return e;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(PfafsSearchText, Cases) {
  const std::string long_path = "C:\\" + std::string(250, 'd');  // 253 characters
  const std::string huge_pattern(400, 'p');
  const struct {
    std::string path;
    const char* pattern;
    bool fits;
    std::string search;
  } cases[] = {
      {"C:\\dir", "ab", true, "C:\\dir\\ab*"},
      {"C:\\dir", nullptr, true, "C:\\dir\\*.*"},
      {"C:\\dir\\", nullptr, true, "C:\\dir\\*.*"},
      {"C:/dir/", "x", true, "C:/dir/x*"},
      {"", nullptr, true, "\\*.*"},
      {"C:\\dir", "", true, "C:\\dir\\*"},
      {long_path, "a", true, long_path + "\\a*"},   // 257 bytes
      {long_path, "abcd", true, long_path + "\\abcd*"},  // 259: the most that fits
      {long_path, "abcde", false, ""},
      {long_path, huge_pattern.c_str(), false, ""},
  };
  for (const auto& c : cases) {
    char out[PFAFS_SEARCH_SIZE] = "untouched";
    EXPECT_EQ(c.fits ? 1 : 0, pfafs_search_text(c.path.c_str(), c.pattern, out)) << c.path;
    if (c.fits) {
      EXPECT_EQ(c.search, out) << c.path;
    }
  }
}

TEST(PfafsIsNetPath, Cases) {
  const struct {
    const char* path;
    int net;
  } cases[] = {
      {"\\\\", 1},         {"\\\\host", 1},          {"\\\\host\\", 1},   {"\\\\host\\share", 0},
      {"\\\\host\\s\\", 0}, {"\\host", 0},             {"C:\\", 0},         {"", 0},
      {"//host", 0},       {"\\\\\xC3\xA9" "cole", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.net, pfafs_is_net_path(c.path)) << c.path;
  EXPECT_EQ(0, pfafs_is_net_path(nullptr));
}

TEST(PfafsDirListNew, NullPathGivesNoListing) {
  EXPECT_EQ(nullptr, pfafs_dir_list_new(nullptr, nullptr, 1));
  pfafs_dir_list_free(nullptr);
}

// Drives A:, C: and D: (A: and D: over folders of a temporary drive, which is then unmapped),
// and a private registry.
class DriveList : public compat_test::temp_drive_test {
 protected:
  DriveList() : temp_drive_test("morvik-drives") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    fs::create_directories(at("store"));
    compat_registry_set_store_dir(at("store").c_str());
    DWORD error = 0;
    for (char letter : {'A', 'D'}) {
      fs::create_directories(at(std::string(1, letter)));
      ASSERT_TRUE(compat_path_map_drive(letter, at(std::string(1, letter)).c_str(), error));
    }
    ASSERT_TRUE(compat_path_map_drive('T', nullptr, error));
  }
  void TearDown() override {
    compat_registry_set_store_dir(nullptr);
    temp_drive_test::TearDown();
  }
};

TEST_F(DriveList, NoDrivesHidesItsLetters) {
  const struct {
    bool set;
    int no_drives;
    std::vector<std::string> roots;
  } cases[] = {
      {false, 0, {"A:\\", "C:\\", "D:\\"}},
      {true, 1, {"C:\\", "D:\\"}},
      {true, 1 | 8, {"C:\\"}},
      {true, 0, {"A:\\", "C:\\", "D:\\"}},
      {true, -1, {}},
  };
  for (const auto& c : cases) {
    if (c.set) {
      ASSERT_EQ(1, reg_write_dword(HKEY_CURRENT_USER, EXPLORER, "NoDrives", c.no_drives));
    }
    const Entries e = list("pfafs:drives", "ignored", 1);
    ASSERT_TRUE(e.made);
    EXPECT_EQ(c.roots, e.names) << c.no_drives;
    for (int32_t a : e.attributes) EXPECT_EQ(static_cast<int32_t>(FILE_ATTRIBUTE_DIRECTORY), a);
    EXPECT_TRUE(e.times.empty());
    EXPECT_TRUE(e.sizes.empty());
  }
}

// A network of servers and shares under a temporary UNC root.
class NetList : public compat_test::temp_drive_test {
 protected:
  NetList() : temp_drive_test("morvik-net") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    for (const char* dir : {"srv/pub", "srv/data", "srv/pub/inner", "\xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80/"
                                                                    "donn\xC3\xA9" "es",
                            "other"})
      fs::create_directories(at("net/") + dir);
    compat_test::write_file(at("net/srv/pub/file.txt"), "abc");
    DWORD error = 0;
    ASSERT_TRUE(compat_path_set_unc_root(at("net").c_str(), error));
  }
};

TEST_F(NetList, MachinesSharesAndFiles) {
  const std::string cyrillic = "\xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80";  // "сервер"
  const struct {
    std::string path;
    std::vector<std::string> names;
  } cases[] = {
      {"\\\\", {"other", "srv", cyrillic}},
      {"\\\\srv", {"data", "pub"}},
      {"\\\\srv\\", {"data", "pub"}},
      {"\\\\SRV", {"data", "pub"}},
      {"\\\\" + cyrillic, {"donn\xC3\xA9" "es"}},
      {"\\\\" + cyrillic + "\\", {"donn\xC3\xA9" "es"}},
      {"\\\\nobody", {}},
      {"\\\\srv\\pub", {"file.txt", "inner"}},
      {"\\\\srv\\pub\\", {"file.txt", "inner"}},
  };
  for (const auto& c : cases) {
    const Entries e = list(c.path.c_str());
    ASSERT_TRUE(e.made) << c.path;
    EXPECT_EQ(sorted(c.names), sorted(e.names)) << c.path;
  }
  for (int32_t a : list("\\\\srv").attributes) EXPECT_EQ(static_cast<int32_t>(FILE_ATTRIBUTE_DIRECTORY), a);
}

TEST_F(NetList, NoNetworkGivesAnEmptyList) {
  DWORD error = 0;
  ASSERT_TRUE(compat_path_set_unc_root(at("missing").c_str(), error));
  const Entries e = list("\\\\");
  EXPECT_TRUE(e.made);
  EXPECT_TRUE(e.names.empty());
}

class FileList : public compat_test::temp_drive_test {
 protected:
  FileList() : temp_drive_test("morvik-list") {}
  void SetUp() override {
    temp_drive_test::SetUp();
    unicode_before_ = uni_unicode_disabled;
  }
  void TearDown() override {
    uni_unicode_disabled = unicode_before_;
    temp_drive_test::TearDown();
  }
  void make(const std::string& rel, const std::string& bytes = "") const { compat_test::write_file(at(rel), bytes); }
  void make_dir(const std::string& rel) const { fs::create_directories(at(rel)); }

 private:
  unsigned char unicode_before_ = 0;
};

// (name, size, whole seconds of the last write, directory) as find(1) prints them.
using Row = std::tuple<std::string, int64_t, int64_t, bool>;
std::vector<Row> find_rows(const std::string& dir) {
  const std::string out = compat_test::command_output("find '" + dir + "' -mindepth 1 -maxdepth 1 -printf '%f\\t%s\\t%Ts\\t%y\\n'");
  std::vector<Row> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, size, time, kind;
    std::getline(fields, name, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, time, '\t');
    std::getline(fields, kind, '\t');
    rows.emplace_back(name, kind == "d" ? 0 : std::stoll(size), std::stoll(time), kind == "d");
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(FileList, AgreesWithFind) {
  if (compat_test::command_output("find / -maxdepth 0 -printf '%y'") != "d") GTEST_SKIP() << "no GNU find";
  make_dir("d/sub");
  make_dir("d/.hidden_dir");
  make("d/a.txt", "hello");
  make("d/B.DAT", std::string(70000, 'x'));
  make("d/.profile", "1");
  make("d/\xC3\xA9t\xC3\xA9.txt", "22");
  make("d/\xE6\xBC\xA2\xE5\xAD\x97", "333");
  make("d/" + std::string(254, 'L'), "4444");  // "T:\d\" and it: the longest full name there is
  const Entries e = list("T:\\d", nullptr, 1);
  ASSERT_TRUE(e.made);
  std::vector<Row> rows;
  for (size_t i = 0; i < e.names.size(); ++i) {
    const bool directory = (e.attributes[i] & FILE_ATTRIBUTE_DIRECTORY) != 0;
    rows.emplace_back(e.names[i], e.sizes[i], e.times[i], directory);
    EXPECT_EQ(e.names[i][0] == '.', (e.attributes[i] & FILE_ATTRIBUTE_HIDDEN) != 0) << e.names[i];
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(find_rows(at("d")), rows);
  // Without details no times or sizes; with a pattern only the names that begin with it,
  // without regard to case.
  const Entries plain = list("T:\\d\\");
  EXPECT_EQ(e.names, plain.names);
  EXPECT_TRUE(plain.times.empty());
  EXPECT_EQ((std::vector<std::string>{"B.DAT"}), list("T:\\d", "b").names);
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), list("T:\\d", "A.").names);
  EXPECT_TRUE(list("T:\\d", "zz").names.empty());
}

TEST_F(FileList, DotsNeverAppearAndAMissingFolderIsEmpty) {
  make_dir("d");
  make("d/x");
  EXPECT_EQ((std::vector<std::string>{"x"}), list("T:\\d").names);
  const Entries missing = list("T:\\nowhere");
  EXPECT_TRUE(missing.made);
  EXPECT_TRUE(missing.names.empty());
  // The root of the drive: no "." or ".." there either.
  EXPECT_EQ((std::vector<std::string>{"d"}), list("T:\\").names);
}

TEST_F(FileList, ASearchTextThatDoesNotFitListsNothing) {
  const std::string deep = "T:\\" + std::string(200, 'd');
  make_dir(std::string(200, 'd'));
  make(std::string(200, 'd') + "/" + std::string(50, 'f'));
  EXPECT_EQ(1u, list(deep.c_str(), std::string(50, 'f').c_str()).names.size());
  const Entries e = list(deep.c_str(), std::string(60, 'f').c_str());
  EXPECT_TRUE(e.made);
  EXPECT_TRUE(e.names.empty());
}

// A folder of names Linux allows and Windows does not, beside names at the limits: the
// listing holds every name Windows can hold, whole, and nothing else. The folder is a drive's
// root, so that names of 255 bytes still make full names Windows can address ("T:\" and 255).
TEST_F(FileList, HostileNamesAreSkippedNeverMangled) {
  std::string k;  // 85 three-byte characters: 255 bytes
  for (int i = 0; i < 85; ++i) k += "\xE6\xBC\xA2";
  const std::vector<std::string> listed = {
      std::string(255, 'a'), k, "\xF0\x9F\x98\x80 smile", "sp ace", "semi;colon", "x.y.z", "#%&{}$!'@",
  };
  const std::vector<std::string> refused = {
      "a<b", "a>b", "a:b", "a\"b", "a\\b", "a|b", "a?b", "a*b", "ctl\x01", "tab\there", "bad\xFF\xFE",
      "lone\xC3", "surrogate\xED\xA0\x80", "over\xF8\x88\x80\x80\x80",
  };
  for (const auto& name : listed) make(name, "1");
  for (const auto& name : refused) make(name, "1");
  for (bool unicode : {true, false}) {
    uni_unicode_disabled = unicode ? 0 : 1;
    const Entries e = list("T:\\", nullptr, 1);
    ASSERT_TRUE(e.made);
    if (unicode) {
      EXPECT_EQ(sorted(listed), sorted(e.names));
    } else {
      // Unicode off: the process language (ENGLISH) writes one byte per unit, so names
      // outside Latin-1 come back changed; none is lost, none is longer than it may be.
      EXPECT_EQ(listed.size(), e.names.size());
      for (const auto& name : e.names) EXPECT_LT(name.size(), 260u);
    }
    for (int32_t size : e.sizes) EXPECT_EQ(1, size);
  }
}

}  // namespace
