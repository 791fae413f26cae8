// Composition of records into text, leaves and location strings, ".." removal and joins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pfa/handle/pfa_internal.h"
#include "pfa/names/filetypes.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/tests/names_check.h"

using names_test::component;
using names_test::Record;

using PfaCompose = names_test::Fixture;
using PfaRelative = names_test::Fixture;

namespace {

std::string compose(pfa* p, int flags) {
  char out[PFA_NAME_SIZE];
  int r = pfa_get_file_name(p, flags, out);
  return r == 0 ? std::string(out) : "<" + std::to_string(r) + ">";
}

void parse(pfa* p, const std::string& text) {
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, text.c_str(), 0)), 0) << text;
}

// Lines written by a Python program, or an empty list when python3 cannot run.
std::vector<std::string> python_lines(const std::string& program) {
  std::string path = ::testing::TempDir() + "names_oracle_" + std::to_string(getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".py";
  {
    std::ofstream file(path);
    file << program;
  }
  std::vector<std::string> lines;
  FILE* pipe = popen(("python3 " + path + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return lines;
  char buffer[1024];
  std::string line;
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      lines.push_back(line);
      line.clear();
    }
  }
  pclose(pipe);
  std::remove(path.c_str());
  return lines;
}

}  // namespace

TEST_F(PfaCompose, CaseRuleOfTheType) {
  Record p;
  parse(p, "C:\\dir\\X.PRT.3");
  EXPECT_EQ(compose(p, 127), "C:\\dir\\x.prt.3");
  EXPECT_EQ(component(p, PFA_NAME), "X");  // the record keeps what was written
  p->flags |= PFA_F_CASE_FINAL;
  EXPECT_EQ(compose(p, 127), "C:\\dir\\X.PRT.3");
  p->flags &= ~PFA_F_CASE_FINAL;
  parse(p, "C:\\dir\\X.NOSUCHTYPE");
  EXPECT_EQ(compose(p, 127), "C:\\dir\\X.NOSUCHTYPE");
}

TEST_F(PfaCompose, Selections) {
  Record p;
  parse(p, "/////srv///D/a/b/x.prt.3");
  const struct {
    int flags;
    const char* text;
  } cases[] = {
      {127, "\\\\srv\\D$\\a\\b\\x.prt.3"},
      {62, "D:\\a\\b\\x.prt.3"},
      {56, "x.prt.3"},
      {24, "x.prt"},
      {8, "x"},
      {7, "\\\\srv\\D$\\a\\b\\"},
      {6, "D:\\a\\b\\"},
      {4, "\\a\\b\\"},
      {5, "srv:/a\\b\\"},
      {0x20, ".3"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose(p, c.flags), c.text) << c.flags;
  parse(p, "C:\\d\\x.prt|priv");
  EXPECT_EQ(compose(p, 127), "C:\\d\\x.prt|priv");
  EXPECT_EQ(compose(p, 63), "C:\\d\\x.prt");
}

TEST_F(PfaCompose, SplitLocationIsRefused) {
  Record p;
  parse(p, "C:\\d\\x.prt");
  char out[PFA_NAME_SIZE];
  EXPECT_EQ(pfa_get_full_name_low(0, p, out, 3), 9);
  EXPECT_EQ(pfa_get_full_name_low(0, p, out, 6), 9);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(pfa_get_full_name_low(0, nullptr, out, 127), 11);
  EXPECT_EQ(pfa_get_full_name_low(0, p, nullptr, 127), 11);
}

TEST_F(PfaCompose, Directories) {
  Record p;
  parse(p, "C:\\d\\sub\\");
  EXPECT_EQ(compose(p, 127), "C:\\d\\sub\\");
  EXPECT_EQ(component(p, PFA_TYPE), "DIR");
  parse(p, "x.dir");
  EXPECT_EQ(p->obj_type, -5);
  EXPECT_EQ(compose(p, 127), ".\\x");
  EXPECT_EQ(compose(p, 24), "x");
}

TEST_F(PfaCompose, LeafNames) {
  const struct {
    const char* text;
    const char* leaf;
  } cases[] = {
      {"C:\\d\\x.prt", "x"},   {"C:\\d\\sub\\", "sub"}, {"C:\\", "C"},
      {"pfafs:drives", ""},    {"/////srv/", "srv"},    {"x.dir", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record p;
    parse(p, c.text);
    char out[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_leaf_name(p, out), 0);
    EXPECT_STREQ(out, c.leaf);
  }
  char out[PFA_NAME_SIZE];
  EXPECT_EQ(pfa_get_leaf_name(nullptr, out), 11);
}

TEST_F(PfaCompose, HostDeviceAndPathStrings) {
  Record p;
  parse(p, "/////srv///D/a/../b//c/x");
  char word[PFA_WORD_SIZE], path[PFA_NAME_SIZE];
  ASSERT_EQ(pfa_get_host_string(word, p), 0);
  EXPECT_STREQ(word, "srv");
  ASSERT_EQ(pfa_get_device_string(word, p), 0);
  EXPECT_STREQ(word, "D");
  ASSERT_EQ(pfa_get_path_string(p, path), 0);
  EXPECT_STREQ(path, "\\b\\c\\");
  std::string host(31, 'h');
  parse(p, "/////" + host + "/x");
  ASSERT_EQ(pfa_get_host_string(word, p), 0);
  EXPECT_EQ(std::string(word), host);
  EXPECT_EQ(pfa_get_path_string(nullptr, path), 11);
}

// The counted path string writes what pfa_get_path_string writes, and counts it.
TEST_F(PfaCompose, PathTextCountsWhatItWrites) {
  const char* names[] = {"/////srv///D/a/../b//c/x", "C:\\dir\\sub\\x.prt", "rel/a/../../b/./c/x.asm", "x.prt",
                         "\\\\srv\\d$\\share\\m.igs", "D:/data/run3/result7.prt.12", "E:\\", "a/b/.."};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Record p;
    parse(p, name);
    char text[PFA_NAME_SIZE], string[PFA_NAME_SIZE];
    int length = -1;
    ASSERT_EQ(pfa_get_path_text(p, text, &length), 0);
    ASSERT_EQ(pfa_get_path_string(p, string), 0);
    EXPECT_STREQ(text, string);
    EXPECT_EQ(length, static_cast<int>(std::strlen(text)));
  }
  char text[PFA_NAME_SIZE];
  int length = -1;
  EXPECT_EQ(pfa_get_path_text(nullptr, text, &length), 11);
  EXPECT_EQ(length, 0);
}

TEST_F(PfaCompose, CacheKey) {
  Record p;
  parse(p, "/////srv///D/a/x.prt");
  char out[PFA_NAME_SIZE];
  ASSERT_EQ(pfa_cache_dir_name(p, out), 0);
  EXPECT_STREQ(out, "D:\\a\\");
}

// A location string that does not fit makes the composition fail, never a shorter name.
TEST_F(PfaCompose, LocationThatDoesNotFitFails) {
  // A directory whose text takes all 259 bytes: its location string needs 260.
  std::string host(31, 'h'), device(31, 'd'), path(192, 'p');
  Record p;
  parse(p, "/////" + host + "///" + device + "/");
  ASSERT_EQ(CHECKED(p, pfa_set_path_string(("/" + path + "/").c_str(), p)), 0);
  ASSERT_EQ(std::strlen(p->name), 259u);
  char out[PFA_NAME_SIZE];
  EXPECT_EQ(pfa_get_full_name(p, out), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(pfa_get_file_name(p, 7, out), 1);
  EXPECT_EQ(pfa_get_file_name(p, 62, out), 0);  // without the host it fits
  EXPECT_EQ(std::string(out), device + ":\\" + path + "\\");
  // The name part overflowing after the location is the same failure.
  Record q;
  parse(q, "C:\\" + std::string(200, 'p') + "\\" + std::string(48, 'n') + ".prt.3");
  EXPECT_EQ(pfa_get_full_name(q, out), 0);
  ASSERT_EQ(CHECKED(q, pfa_set_name(q, std::string(53, 'n').c_str())), 0);
  EXPECT_EQ(pfa_get_full_name(q, out), 1);
  EXPECT_STREQ(out, "");
}

TEST_F(PfaCompose, CollapseDotDotExamples) {
  const struct {
    const char* in;
    const char* out;
    int removed;
  } cases[] = {
      {"a/b/../c", "a/c", 1},       {"a/b/..", "a/", 1},     {"a/../../b", "../b", 1},
      {"../a", "../a", 0},          {"/..", "/..", 0},       {"a/b/../../c", "c", 1},
      {"a/..b/c", "a/..b/c", 0},    {"a/b../c", "a/b../c", 0}, {"/a/../b/", "/b/", 1},
      {"../../a/..", "../../", 1},  {"", "", 0},               {"a", "a", 0},
      {"..", "..", 0},              {"a/", "a/", 0},           {"a/.", "a/.", 0},
  };
  for (const auto& c : cases) {
    // A block of exactly the text's size: a sanitizer build sees any read past its end.
    std::vector<char> text(c.in, c.in + std::strlen(c.in) + 1);
    EXPECT_EQ(pfa_collapse_dotdot(text.data()), c.removed) << c.in;
    EXPECT_STREQ(text.data(), c.out) << c.in;
  }
}

// posixpath.normpath agrees wherever both are defined: paths of plain elements and "..", that
// never climb above a root. normpath drops the closing '/' and writes an empty result ".".
TEST_F(PfaCompose, CollapseDotDotAgreesWithNormpath) {
  std::vector<std::string> lines = python_lines(R"(
import itertools, posixpath
elements = ['a', 'bc', '..']
for n in range(1, 6):
    for parts in itertools.product(elements, repeat=n):
        for root in ('', '/'):
            if root:
                depth = 0
                ok = True
                for e in parts:
                    depth = depth - 1 if e == '..' else depth + 1
                    if depth < 0: ok = False
                if not ok: continue
            for close in ('', '/'):
                text = root + '/'.join(parts) + close
                print(text + '\t' + posixpath.normpath(text))
)");
  ASSERT_FALSE(lines.empty()) << "python3 does not run";
  for (const std::string& line : lines) {
    size_t tab = line.find('\t');
    std::string in = line.substr(0, tab), expected = line.substr(tab + 1);
    char text[PFA_NAME_SIZE];
    std::strcpy(text, in.c_str());
    pfa_collapse_dotdot(text);
    std::string got = text;
    if (got.size() > 1 && got.back() == '/') got.pop_back();
    if (got.empty()) got = ".";
    EXPECT_EQ(got, expected) << in;
  }
}

// ntpath.splitdrive cuts a location string into the drive (or \\host\share) and the directory
// that the device and path strings give.
TEST_F(PfaCompose, LocationStringsAgreeWithSplitdrive) {
  const char* names[] = {"C:\\x",         "C:\\dir\\sub\\x.prt", "d:/a/b/c", "\\\\srv\\c$\\dir\\x",
                         "///E/a/x",      "/////h///F/q/r/x",   "Z:\\",     "\\\\srv\\d$\\x"};
  std::string program = "import ntpath\nfor s in [";
  std::vector<std::string> locations;
  for (const char* name : names) {
    Record p;
    parse(p, name);
    char location[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_file_name(p, 7, location), 0);
    locations.push_back(location);
    std::string quoted;
    for (char c : std::string(location)) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    program += "'" + quoted + "',";
  }
  program += "]:\n    d, p = ntpath.splitdrive(s)\n    print(d + '\\t' + p)\n";
  std::vector<std::string> lines = python_lines(program);
  ASSERT_FALSE(lines.empty()) << "python3 does not run";
  ASSERT_EQ(lines.size(), locations.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(names[i]);
    Record p;
    parse(p, names[i]);
    char host[PFA_WORD_SIZE], device[PFA_WORD_SIZE], path[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_host_string(host, p), 0);
    ASSERT_EQ(pfa_get_device_string(device, p), 0);
    ASSERT_EQ(pfa_get_path_string(p, path), 0);
    std::string drive = host[0] != '\0' ? "\\\\" + std::string(host) + "\\" + device + "$" : std::string(device) + ":";
    EXPECT_EQ(lines[i], drive + "\t" + path);
  }
}

TEST_F(PfaRelative, JoinRelativeTexts) {
  const struct {
    const char* directory;
    const char* text;
    int result;
    const char* location;
  } cases[] = {
      {"C:\\d\\", "sub", 0, "C:\\d\\sub\\"},
      {"C:\\d\\e\\", "../x", 0, "C:\\d\\x\\"},
      {"C:\\d\\e\\", "../../x", 0, "C:\\x\\"},
      {"C:\\d\\", "../x", 0, "C:\\x\\"},
      {"C:\\", "../x", 14, nullptr},           // at the root of the drive
      {"C:\\d\\", "../../x", 14, nullptr},
      {"/////srv///D/", "../x", 14, nullptr},  // never above the share
      {"/////srv/a/", "../../x", 14, nullptr},
      {"\\d\\", "../x", 0, "\\x\\"},
      {"\\", "../x", 14, nullptr},
      {"rel\\", "../../x", 0, "..\\x\\"},
      {"C:\\d\\", "", 0, "C:\\d\\"},
      {"C:", "sub", 0, "C:sub\\"},
      {"C:\\d\\", "a..b/x", 0, "C:\\d\\a..b\\x\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " + " + c.text);
    Record directory, out;
    parse(directory, c.directory);
    ASSERT_EQ(directory->obj_type, -5);
    EXPECT_EQ(CHECKED(out, pfa_join_relative(c.text, directory, out)), c.result);
    if (c.location != nullptr) {
      EXPECT_EQ(compose(out, 7), c.location);
    }
  }
  Record directory, file, out;
  parse(directory, "C:\\d\\");
  parse(file, "C:\\d\\x");
  EXPECT_EQ(pfa_join_relative("x", file, out), 9);
  EXPECT_EQ(pfa_join_relative("x", nullptr, out), 11);
  EXPECT_EQ(pfa_join_relative(std::string(256, 'a').c_str(), directory, out), 4);
}

TEST_F(PfaRelative, ResolveAgainstABase) {
  Record base, file;
  parse(base, "C:\\base\\");
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, base, "sub\\x.prt", 0)), 0);
  EXPECT_EQ(compose(p, 127), "C:\\base\\sub\\x.prt");
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, base, "D:\\abs\\x", 0)), 0);
  EXPECT_EQ(compose(p, 127), "D:\\abs\\x");
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, base, "E:rel", 0)), 0);  // drive-relative stays
  EXPECT_EQ(compose(p, 127), "E:rel");
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, base, "..\\y", 0)), 0);
  EXPECT_EQ(compose(p, 127), "C:\\y");
  // A file as the base: its directory.
  parse(file, "C:\\f\\g.prt");
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, file, "y.prt", 0)), 0);
  EXPECT_EQ(compose(p, 127), "C:\\f\\y.prt");
  // A relative name whose join climbs above the root fails the parse.
  parse(base, "C:\\");
  EXPECT_EQ(pfa_set_from_string(p, base, "..\\y", 0), 14);
}

TEST_F(PfaRelative, JoinNameAndResolve) {
  Record base, p, out;
  parse(base, "C:\\b\\");
  parse(p, "s\\x.prt");
  ASSERT_EQ(CHECKED(out, pfa_resolve_relative(p, base, out)), 0);
  EXPECT_EQ(compose(out, 127), "C:\\b\\s\\x.prt");
  EXPECT_EQ(compose(p, 127), "s\\x.prt");  // the relative record itself is left alone
  Record absolute;
  parse(absolute, "D:\\x");
  EXPECT_EQ(pfa_join_name(absolute, base), 14);
  Record empty;
  EXPECT_EQ(pfa_join_name(p, empty), 4);
  // A base with an empty name text makes a plain copy.
  ASSERT_EQ(CHECKED(out, pfa_resolve_relative(p, empty, out)), 0);
  EXPECT_EQ(compose(out, 127), "s\\x.prt");
  // Onto itself.
  ASSERT_EQ(CHECKED(p, pfa_resolve_relative(p, base, p)), 0);
  EXPECT_EQ(compose(p, 127), "C:\\b\\s\\x.prt");
  EXPECT_EQ(pfa_resolve_relative(p, p, nullptr), 11);
}

TEST_F(PfaRelative, CopyJoin) {
  Record directory, out;
  parse(directory, "C:\\d\\");
  ASSERT_EQ(CHECKED(out, pfa_copy_join("e", directory, out)), 0);
  EXPECT_EQ(compose(out, 127), "C:\\d\\e\\");
  EXPECT_EQ(out->obj_type, -5);
  Record file;
  parse(file, "C:\\d\\x");
  EXPECT_EQ(pfa_copy_join("e", file, out), 9);
}
