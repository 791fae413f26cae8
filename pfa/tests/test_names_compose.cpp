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
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/tests/names_check.h"
#include "platform/tests/langtext_child.h"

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

// Non-ASCII names in a Latin-1 language (French) and in English, with Unicode on and off: the
// parse keeps them as written, and composition lowers the Latin-1 capitals 0xC0 to 0xDE only
// with Unicode off in the Latin-1 language; with Unicode on they lead UTF-8 characters, which
// it never touches. Instance names (name<generic>) of a lower-case type are typed whatever
// characters they hold; other names get the type through the setter.
TEST_F(PfaCompose, NonAsciiNamesUnderBothSettings) {
  const int prt = filetype_code_by_ext("PRT");
  const struct {
    int language;
    bool unicode;
    const char* text;
    bool set_prt;  // the name is no identifier: the setter gives it the type
    const char* full;
  } cases[] = {
      {FRENCH, true, "C:\\d\\CAF\xC3\x89<G>.PRT", false, "C:\\d\\caf\xC3\x89<g>.prt"},
      {FRENCH, true, "C:\\d\\\xC3\x80\xC3\x9E\xC3\x97<\xC3\x89>.prt", false, "C:\\d\\\xC3\x80\xC3\x9E\xC3\x97<\xC3\x89>.prt"},
      {FRENCH, true, "C:\\d\\CAF\xC3\x89.TXT", false, "C:\\d\\CAF\xC3\x89.TXT"},
      {FRENCH, true, "C:\\d\\\xC3\x89T\xC3\x89", true, "C:\\d\\\xC3\x89t\xC3\x89.prt"},
      {FRENCH, false, "C:\\d\\CAF\xC9<G>.PRT", false, "C:\\d\\caf\xE9<g>.prt"},
      {FRENCH, false, "C:\\d\\\xC0\xDE\xD7<\xC9>.prt", false, "C:\\d\\\xE0\xFE\xD7<\xE9>.prt"},
      {FRENCH, false, "C:\\d\\CAF\xC9.TXT", false, "C:\\d\\CAF\xC9.TXT"},
      {FRENCH, false, "C:\\d\\\xC9T\xC9", true, "C:\\d\\\xE9t\xE9.prt"},
      {ENGLISH, true, "C:\\d\\CAF\xC3\x89<G>.PRT", false, "C:\\d\\caf\xC3\x89<g>.prt"},
      {ENGLISH, false, "C:\\d\\CAF\xC9<G>.PRT", false, "C:\\d\\caf\xC9<g>.prt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.unicode ? ", Unicode on" : ", Unicode off") + ", language " +
                 std::to_string(c.language));
    expect_passes_in_language(c.language, c.unicode, [&c, prt] {
      Record p;
      parse(p, c.text);
      if (c.set_prt) {
        ASSERT_EQ(CHECKED(p, pfa_set_obj_type(p, prt)), 0);
      }
      EXPECT_EQ(compose(p, 127), c.full);
      // The composed name is a name of the same file, typed the same way by the parse.
      Record back;
      parse(back, c.full);
      EXPECT_EQ(compose(back, 127), c.full);
      if (!c.set_prt) {
        EXPECT_EQ(back->obj_type, p->obj_type);
      }
    });
  }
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
  const std::string held = p->name;
  // The setter refuses a name that does not compose; the component primitive makes one.
  EXPECT_EQ(CHECKED(p, pfa_set_path_string(("/" + path + "/").c_str(), p)), 9);
  EXPECT_EQ(std::string(p->name), held);
  ASSERT_EQ(CHECKED(p, pfa_set_component(PFA_PATH, p, ("/" + path + "/").c_str(), -1, 1)), 0);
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
  EXPECT_EQ(CHECKED(q, pfa_set_name(q, std::string(53, 'n').c_str())), 9);
  EXPECT_EQ(component(q, PFA_NAME), std::string(48, 'n'));
  ASSERT_EQ(CHECKED(q, pfa_set_component(PFA_NAME, q, std::string(53, 'n').c_str(), -1, 1)), 0);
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
      // A run of separators is no element, and goes with the ".." after it.
      {"/d1/d2//../", "/d1/", 1},   {"a/..//", "", 1},         {"a//..//x", "x", 1},
      {"a/../", "", 1},             {"//..", "//..", 0},       {"/a//../..", "/..", 1},
  };
  for (const auto& c : cases) {
    // A block of exactly the text's size: a sanitizer build sees any read past its end.
    std::vector<char> text(c.in, c.in + std::strlen(c.in) + 1);
    EXPECT_EQ(pfa_collapse_dotdot(text.data()), c.removed) << c.in;
    EXPECT_STREQ(text.data(), c.out) << c.in;
  }
}

// posixpath.normpath agrees wherever both are defined: paths of plain elements, ".." and empty
// elements (doubled separators), that never climb above a root. normpath also squeezes runs of
// separators, drops the closing '/' and writes an empty result ".".
TEST_F(PfaCompose, CollapseDotDotAgreesWithNormpath) {
  std::vector<std::string> lines = python_lines(R"(
import itertools, posixpath
elements = ['a', 'bc', '..', '']
for n in range(1, 6):
    for parts in itertools.product(elements, repeat=n):
        if parts[0] == '': continue
        for root in ('', '/'):
            if root:
                depth = 0
                ok = True
                for e in parts:
                    depth = depth - 1 if e == '..' else depth if e == '' else depth + 1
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
    std::string got;
    for (char c : std::string(text))
      if (c != '/' || got.empty() || got.back() != '/') got += c;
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
  // 255 bytes of record; with "../x" the joined neutral text would take 262 before the step.
  const std::string long_directory = "C:\\" + std::string(250, 'b') + "\\a\\";
  const std::string long_result = "C:\\" + std::string(250, 'b') + "\\x\\";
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
      // A run of separators is no element for a ".." to remove.
      {"C:\\d\\e\\", "..//../x", 0, "C:\\x\\"},
      {"C:\\d\\e\\", "../..//x", 0, "C:\\x\\"},
      {"C:\\d\\", "..//../x", 14, nullptr},
      // The ".." steps come out before the length counts.
      {long_directory.c_str(), "../x", 0, long_result.c_str()},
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
  // The same through a base: "..\x.txt" onto the long directory.
  Record base, p;
  parse(base, long_directory);
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, base, "..\\x.txt", 0)), 0);
  EXPECT_EQ(compose(p, 127), "C:\\" + std::string(250, 'b') + "\\x.txt");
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

// A relative name whose join with its base does not fit is refused (4): never the
// drive-relative "C:name" that would open a file in the working directory.
TEST_F(PfaRelative, AJoinThatDoesNotFitIsRefused) {
  const std::string directory = "C:\\" + std::string(240, 'd') + "\\";  // 245 bytes
  Record base;
  parse(base, directory);
  const struct {
    std::string text;
    int result;
  } cases[] = {
      // The record holds "C", "/" 240 "/" (243 bytes), the name and the type.
      {std::string(10, 'n') + ".txt", 0},  // a full name of 259 bytes
      {std::string(14, 'n') + ".txt", 4},  // a record of 260
      {std::string(30, 'n') + ".txt", 4},
      {"s\\" + std::string(8, 'n') + ".txt", 0},
      {"s\\" + std::string(12, 'n') + ".txt", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record relative, p, out;
    parse(relative, c.text);
    EXPECT_EQ(CHECKED(p, pfa_set_from_string(p, base, c.text.c_str(), 0)), c.result);
    EXPECT_EQ(CHECKED(out, pfa_resolve_relative(relative, base, out)), c.result);
    if (c.result == 0) {
      std::string joined = directory + c.text;
      EXPECT_EQ(compose(p, 127), joined);
      EXPECT_EQ(compose(out, 127), joined);
    } else {
      // Both records are left as they were, never holding another place.
      EXPECT_EQ(compose(p, 127), "");
      EXPECT_EQ(compose(out, 127), "");
    }
  }
}

// A location whose neutral string does not fit is no missing location: the join is refused
// (4), never made without the directory.
TEST_F(PfaRelative, ANeutralLocationThatDoesNotFitIsRefused) {
  // "/////" 31 "///" 31 and a path of 192 bytes: the record holds 254 bytes, its neutral
  // location needs 262.
  const std::string host(31, 'h'), device(31, 'd'), path = "/" + std::string(190, 'p') + "/";
  Record base;
  parse(base, "/////" + host + "///" + device + "/");
  ASSERT_EQ(CHECKED(base, pfa_set_path_string(path.c_str(), base)), 0);
  ASSERT_EQ(base->obj_type, -5);
  char neutral[PFA_NAME_SIZE];
  ASSERT_NE(pfa_get_neutral_location(neutral, base), 0);
  const char* texts[] = {"s\\x.txt", "..\\x.txt"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Record p, out, relative;
    EXPECT_EQ(pfa_set_from_string(p, base, text, 0), 4);
    parse(relative, text);
    EXPECT_EQ(CHECKED(out, pfa_resolve_relative(relative, base, out)), 4);
    EXPECT_EQ(compose(out, 127), "");
  }
  // The relative record's own neutral location: a drive-relative name on a device word of 31
  // bytes and a long path ("///" 31 and the path do not fit).
  Record near, p;
  parse(near, "C:\\d\\");
  parse(p, device + ":" + std::string(225, 'r') + "\\x");
  ASSERT_TRUE(pfafs_is_drive_relative(p));
  ASSERT_NE(pfa_get_neutral_location(neutral, p), 0);
  const std::string before = compose(p, 127);
  EXPECT_EQ(CHECKED(p, pfa_join_name(p, near)), 4);
  EXPECT_EQ(compose(p, 127), before);
}

// A name composed from a record reads back as the name it was made from: an empty element
// before ".." is not the element the ".." removes, in the full name, the neutral location and
// the join.
TEST_F(PfaRelative, EmptyElementsBeforeDotDotAreNoElements) {
  const struct {
    const char* text;
    const char* full;
    const char* neutral;
    const char* joined;  // resolved against the base directory
  } cases[] = {
      {"S:\\d1\\d2\\\\..\\x.txt", "S:\\d1\\x.txt", "///S/d1/", "S:\\d1\\x.txt"},
      {"a\\..\\\\x.txt", "x.txt", "", "C:\\base\\d\\x.txt"},
      {"a\\..\\x.txt", "x.txt", "", "C:\\base\\d\\x.txt"},
      {"a\\\\..\\x.txt", "x.txt", "", "C:\\base\\d\\x.txt"},
      {"C:a\\..\\x.txt", "C:x.txt", "///C|", "C:x.txt"},
      {"\\\\srv\\d$\\a\\b\\\\..\\x", "\\\\srv\\d$\\a\\x", "/////srv///d/a/", "\\\\srv\\d$\\a\\x"},
  };
  Record base;
  parse(base, "C:\\base\\d\\");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record p, out;
    parse(p, c.text);
    EXPECT_EQ(compose(p, 127), c.full);
    char neutral[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_neutral_location(neutral, p), 0);
    EXPECT_STREQ(neutral, c.neutral);
    Record back;
    parse(back, c.full);
    EXPECT_EQ(compose(back, 127), c.full);
    ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, base, c.text, 0)), 0);
    EXPECT_EQ(compose(p, 127), c.joined);
  }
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
