// The claims of the standard file-system and UNC location types, their location and neutral
// strings, and the small tests built on the components. Every case runs with the production
// registry (both types registered in their order), so a name goes to the type that claims it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "baselib/tests/python3.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/loc_seams.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/tests/pfa_test_support.h"
#include "pfa/tests/stdfs_world.h"

namespace {

using stdfs_test::component;
using stdfs_test::location_string;
using stdfs_test::neutral_location;

class StdfsClaims : public ::testing::Test {
 protected:
  void SetUp() override { stdfs_test::production_registry(); }
};

// Returns the full name on success, or the nonzero code in angle brackets, so a single EXPECT_EQ
// can expect either outcome; a failing code 1 reads "<1>", as the 259-byte case below expects.
std::string full_name(pfa* p) {
  char out[PFA_NAME_SIZE];
  int r = pfa_get_full_name(p, out);
  return r == 0 ? std::string(out) : "<" + std::to_string(r) + ">";
}

}  // namespace

// ---- the claims, one at a time ------------------------------------------------------------------

struct ClaimCase {
  const char* name;
  // The claim's return code: 0 accepts the name, and 9 in these tables refuses a malformed or
  // over-long one.
  int answer;
  // Host and device are compared even for a refused claim, so what a claim fills in before failing
  // is checked too; for example, "\\\\me\\C\\dir" still leaves host "me".
  const char* host;
  const char* device;
  const char* path;
  int consumed;  // -1: not looked at
};

// Calls the claim directly, without the registry, so each case tests one type's parser whether or
// not that type would be asked first for the name.
template <size_t N>
void check_claims(int (*claim)(pfa*, const char*, const char*, short*), const ClaimCase (&cases)[N]) {
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPfa p;
    // Starts at -1 on every case so that a claim which never writes the count is caught wherever a
    // case states an expected count.
    short consumed = -1;
    // The third argument points at the first colon, or is null when there is none; for
    // "host::D:sub\\x" it points at index 4.
    EXPECT_EQ(claim(p, c.name, std::strchr(c.name, ':'), &consumed), c.answer);
    EXPECT_TRUE(RecordTiles(p));
    EXPECT_EQ(component(p, PFA_HOST), c.host);
    EXPECT_EQ(component(p, PFA_DEVICE), c.device);
    // The path is compared only for accepted names, since a refused name's path is not part of the
    // expected outcome.
    if (c.answer == 0) {
      EXPECT_EQ(component(p, PFA_PATH), c.path);
    }
    if (c.consumed >= 0) {
      EXPECT_EQ(consumed, c.consumed);
    }
  }
}

// The consumed count is the length of the location prefix, leaving the file name: "C:\\dir\\x.txt"
// consumes 7 ("C:\\dir\\"), "pfafs:drives" all 12, and "pfafs:drivesx" only its 6-byte device
// "pfafs:".
TEST_F(StdfsClaims, StandardFileSystemClaim) {
  const ClaimCase cases[] = {
      {"pfafs:drives", 0, "", "/", "", 12},
      {"pfafs:drivesx", 0, "", "pfafs", "", 6},  // not the drive list: a device
      {"C:\\dir\\x.txt", 0, "", "C", "/dir/", 7},
      {"C:x", 0, "", "C", "", 2},
      {"C:", 0, "", "C", "", 2},
      {"c:/", 0, "", "c", "/", 3},
      {"C:\\dir\\..", 0, "", "C", "/dir/../", 9},
      {"C:\\dir\\.", 0, "", "C", "/dir/", 8},
      {"C:..", 0, "", "C", "../", 4},
      {"C:.", 0, "", "C", "./", 3},
      {"host:/dir/x", 0, "host", "", "/dir/", 10},
      {"h:/x", 0, "", "h", "/", 3},  // one letter before ":/" is a drive
      {"host::D:sub\\x", 0, "host", "D", "sub/", 12},
      {"::x", 0, "", "", "", 2},
      {"host::$D/a/x", 0, "host", "D", "/a/", 11},
      {"host:$D/a/x", 0, "", "host", "$D/a/", 10},  // one colon before '$': a device
      {"kelvo://srv/x", 0, "", "kelvo", "//srv/", 12},
      {"brisal://srv/x", 0, "", "brisal", "//srv/", 13},
      {"maft://srv/x", 0, "", "maft", "//srv/", 11},
      {"Kelvo://srv/x", 0, "Kelvo", "", "//srv/", 12},  // compared with case
      {"other://srv/x", 0, "other", "", "//srv/", 12},
      {"kelvo::x", 0, "kelvo", "", "", 7},              // reserved only before "//"
      {"///C/dir/x.txt", 0, "", "C", "/dir/", 9},
      {"///C", 0, "", "C", "", 4},
      {"///C|", 0, "", "C", "", 4},
      {"/////srv///D/a/b", 0, "srv", "D", "/a/", 15},
      {"/////srv/a/b", 0, "srv", "", "/a/", 11},
      {"/////srv", 0, "srv", "", "", 8},
      {"////dir/x", 0, "", "", "/dir/", 8},
      {"////", 0, "", "", "/", 4},
      {"///", 0, "", "", "///", 3},
      {"\\\\me\\C$\\dir\\x", 0, "me", "C", "/dir/", 12},
      {"\\\\me\\z$\\", 0, "me", "z", "/", 8},
      {"\\\\\\\\", 0, "", "", "////", 4},  // nothing but backslashes: a path
      {"rel\\sub/x", 0, "", "", "rel/sub/", 8},
      {"x", 0, "", "", "", 0},
      {"", 0, "", "", "", 0},
      // Malformed names.
      {"/////", 9, "", "", "", -1},
      {"//////x", 9, "", "", "", -1},
      {"/////srv///", 9, "srv", "", "", -1},
      {"///|x", 9, "", "", "", -1},
      {"\\\\me\\C\\dir", 9, "me", "", "", -1},
      {"\\\\me\\1$\\dir", 9, "me", "", "", -1},
      {"\\\\me", 9, "me", "", "", -1},
      {"\\\\\\C$\\x", 9, "", "", "", -1},
  };
  check_claims(&pfafs_claim_location, cases);
}

// Host and device words take at most 31 bytes; a UNC host word holds "//" plus the name and a
// share word holds "/" plus the name, so "//" + 29 (31 bytes) passes and "//" + 30 (32 bytes) is
// refused.
TEST_F(StdfsClaims, WordsOf32BytesAreRefused) {
  const std::string w29(29, 'w'), w30(30, 'w'), w31(31, 'w'), w32(32, 'w');
  // Kept as pointers so the case table can mix both parsers and the loop can tell them apart by
  // comparing with unc.
  auto* const fs = &pfafs_claim_location;
  auto* const unc = &pfafs_unc_claim_location;
  const struct {
    int (*claim)(pfa*, const char*, const char*, short*);
    std::string name;
    int answer;
  } cases[] = {
      {fs, w31 + ":/x", 0},              {fs, w32 + ":/x", 9},  // too long for a host, and for a device
      {fs, w31 + "::x", 0},              {fs, w32 + "::x", 9},
      {fs, "a::" + w31 + ":x", 0},       {fs, "a::" + w32 + ":x", 9},
      {fs, "/////" + w31 + "/x", 0},     {fs, "/////" + w32 + "/x", 9},
      {fs, "///" + w31 + "/x", 0},       {fs, "///" + w32 + "/x", 9},
      {fs, "\\\\" + w31 + "\\c$\\x", 0}, {fs, "\\\\" + w32 + "\\c$\\x", 9},
      {fs, "h::$" + w31 + "/x", 0},      {fs, "h::$" + w32 + "/x", 9},
      // The UNC components keep their slashes ("//host", "/share"), which count too.
      {unc, "//" + w29 + "/s/x", 0},     {unc, "//" + w30 + "/s/x", 9}, {unc, "//" + w31 + "/s/x", 9},
      {unc, "//" + w29, 0},              {unc, "//" + w30, 9},          {unc, "//" + w32, 9},
      {unc, "//h/" + w30 + "/x", 0},     {unc, "//h/" + w31 + "/x", 9}, {unc, "//h/" + w32 + "/x", 9},
      {unc, "//h/" + w30, 0},            {unc, "//h/" + w31, 9},        {unc, "//h/" + w32, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPfa p;
    short consumed = 0;
    // The colon argument is null here, unlike in check_claims, so these claims must find any colon
    // themselves.
    EXPECT_EQ(c.claim(p, c.name.c_str(), nullptr, &consumed), c.answer);
    EXPECT_TRUE(RecordTiles(p));
    // Refused names are not read back.
    if (c.answer != 0) continue;
    // What was taken reads back whole through the host and device strings.
    p->loc_type = c.claim == unc ? PfaUNC : PfaStdFilesystem;
    char word[PFA_WORD_SIZE];
    EXPECT_EQ(pfa_get_host_string(word, p), 0);
    EXPECT_EQ(std::string(word), component(p, PFA_HOST));
    EXPECT_EQ(pfa_get_device_string(word, p), 0);
    EXPECT_EQ(std::string(word), component(p, PFA_DEVICE));
  }
}

// UNC components keep their separators: the host is "//srv", the share is "/share", and a bare
// share gets path "/"; "//srv/share/dir/x.txt" consumes 16 bytes, up to and including "dir/".
TEST_F(StdfsClaims, UncClaim) {
  const ClaimCase cases[] = {
      {"//srv/share", 0, "//srv", "/share", "/", 11},
      {"\\\\srv\\share", 0, "//srv", "/share", "/", 11},
      {"//srv/share/dir/x.txt", 0, "//srv", "/share", "/dir/", 16},
      {"\\\\srv\\share\\dir\\", 0, "//srv", "/share", "/dir/", 16},
      {"\\\\srv/share\\a/..", 0, "//srv", "/share", "/a/../", 16},
      {"//srv", 0, "//srv", "", "", 5},
      {"//srv/", 0, "//srv", "", "", 6},
      {"//", 0, "//", "", "", 2},
      {"\\\\", 0, "//", "", "", 2},
      {"///srv", 9, "", "", "", -1},
      {"/srv/share", 9, "", "", "", -1},
      {"C:\\x", 9, "", "", "", -1},
      {"\\/srv/share", 9, "", "", "", -1},
      {"\\\\\\x", 9, "", "", "", -1},
      {"//srv//x", 9, "", "", "", -1},
  };
  check_claims(&pfafs_unc_claim_location, cases);
}

// With no consumed pointer, nothing is left for a file name, so "x" and "b" end up as the last
// path folders.
TEST_F(StdfsClaims, ClaimWithoutConsumedCountTakesTheWholeTail) {
  ScopedPfa p;
  ASSERT_EQ(pfafs_claim_location(p, "C:\\dir\\x", nullptr, nullptr), 0);
  EXPECT_EQ(component(p, PFA_PATH), "/dir/x/");
  ASSERT_EQ(pfafs_unc_claim_location(p, "//srv/share/a/b", nullptr, nullptr), 0);
  EXPECT_EQ(component(p, PFA_PATH), "/a/b/");
}

// Both names are 260 bytes: 3 + 257 and 4 + 256. A null record or a null name is refused with the
// same code 9.
TEST_F(StdfsClaims, NamesOf260BytesAreRefused) {
  const std::string long_name = "C:\\" + std::string(257, 'x');
  ScopedPfa p;
  EXPECT_EQ(pfafs_claim_location(p, long_name.c_str(), nullptr, nullptr), 9);
  EXPECT_EQ(pfafs_unc_claim_location(p, ("//s/" + std::string(256, 'x')).c_str(), nullptr, nullptr), 9);
  EXPECT_EQ(pfafs_claim_location(nullptr, "C:", nullptr, nullptr), 9);
  EXPECT_EQ(pfafs_claim_location(p, nullptr, nullptr, nullptr), 9);
}

// ---- through the registry: which type claims, and the strings ---------------------------------

struct StringsCase {
  const char* name;
  int type;
  // location is the folder part in native form, neutral is the slash form, and full is what
  // pfa_get_full_name gives back.
  const char* location;
  const char* neutral;
  const char* full;
};

// Here pfa_set_from_string chooses the type. The cases show ".." folded away ("C:\\a\\..\\b\\x"
// gives "C:\\b\\") and a trailing '|' in the neutral form of a drive or host with no path, as in
// "///C|".
TEST_F(StdfsClaims, LocationAndNeutralStrings) {
  const StringsCase cases[] = {
      {"pfafs:drives", PfaStdFilesystem, "pfafs:drives", "pfafs:drives", "pfafs:drives"},
      {"C:\\dir\\x.txt", PfaStdFilesystem, "C:\\dir\\", "///C/dir/", "C:\\dir\\x.txt"},
      {"C:", PfaStdFilesystem, "C:", "///C|", "C:"},
      {"C:\\", PfaStdFilesystem, "C:\\", "///C/", "C:\\"},
            {"C:\\a\\..\\b\\x", PfaStdFilesystem, "C:\\b\\", "///C/b/", "C:\\b\\x"},
      {"host:/dir/sub/x", PfaStdFilesystem, "host:/dir\\sub\\", "/////host/dir/sub/", "host:/dir\\sub\\x"},
      {"host::x", PfaStdFilesystem, "host:", "/////host|", "host:x"},
      {"host::D:\\a\\x", PfaStdFilesystem, "\\\\host\\D$\\a\\", "/////host///D/a/", "\\\\host\\D$\\a\\x"},
      {"///C/dir/x.txt", PfaStdFilesystem, "C:\\dir\\", "///C/dir/", "C:\\dir\\x.txt"},
      {"/////srv///D/a/b", PfaStdFilesystem, "\\\\srv\\D$\\a\\", "/////srv///D/a/", "\\\\srv\\D$\\a\\b"},
      {"////dir/x", PfaStdFilesystem, "\\dir\\", "/dir/", "\\dir\\x"},
      {"rel/x", PfaStdFilesystem, "rel\\", "rel/", "rel\\x"},
      {"x", PfaStdFilesystem, "", "", "x"},
      {"kelvo://srv/x", PfaStdFilesystem, "kelvo:\\srv\\", "///kelvo//srv/", "kelvo:\\srv\\x"},
      {"//srv/share", PfaUNC, "\\\\srv\\share\\", "//srv/share/", "\\\\srv\\share\\"},
      {"\\\\srv\\share\\dir\\x.txt", PfaUNC, "\\\\srv\\share\\dir\\", "//srv/share/dir/", "\\\\srv\\share\\dir\\x.txt"},
      {"//srv", PfaUNC, "\\\\srv", "//srv|", "\\\\srv"},
      {"//", PfaUNC, "\\\\", "//|", "\\\\"},
      // The administrative share goes to UNC, which is asked first.
      {"\\\\me\\C$\\dir\\x", PfaUNC, "\\\\me\\C$\\dir\\", "//me/C$/dir/", "\\\\me\\C$\\dir\\x"},
  };
  for (const StringsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPfa p;
    ASSERT_EQ(pfa_set_from_string(p, nullptr, c.name, 0), 0);
    EXPECT_TRUE(RecordTiles(p));
    EXPECT_EQ(p->loc_type, c.type);
    EXPECT_EQ(location_string(p), c.location);
    EXPECT_EQ(neutral_location(p), c.neutral);
    EXPECT_EQ(full_name(p), c.full);
  }
}

// A neutral location names the same location when it is claimed back.
TEST_F(StdfsClaims, NeutralLocationsClaimBack) {
  const char* names[] = {"C:\\dir\\x.txt", "C:", "C:\\", "host:/dir/x", "host::D:\\a\\x", "////dir/x",
                         "pfafs:drives", "//srv/share/dir/x", "//srv/share", "kelvo://srv/x"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ScopedPfa p, back;
    ASSERT_EQ(pfa_set_from_string(p, nullptr, name, 0), 0);
    const std::string neutral = neutral_location(p);
    std::string text = neutral;
    // The '|' is dropped before claiming back: "///C|" becomes "///C", which the standard claim
    // reads as drive C with an empty path.
    if (!text.empty() && text.back() == '|') text.pop_back();
    ASSERT_EQ(pfa_set_from_string(back, nullptr, text.c_str(), 0), 0) << neutral;
    // Only the type and location string are compared, so a name part is not required to survive
    // the round trip.
    EXPECT_EQ(back->loc_type, p->loc_type);
    EXPECT_EQ(location_string(back), location_string(p));
  }
}

// The strings append to what the buffer holds, and a text that does not fit is refused whole:
// the buffer is left as it was and composition fails.
TEST_F(StdfsClaims, StringsThatDoNotFitAreRefused) {
  const StringsCase cases[] = {
      {"C:\\dir\\x", PfaStdFilesystem, "C:\\dir\\", "///C/dir/", ""},
      {"host::D:\\a\\x", PfaStdFilesystem, "\\\\host\\D$\\a\\", "/////host///D/a/", ""},
      {"pfafs:drives", PfaStdFilesystem, "pfafs:drives", "pfafs:drives", ""},
      {"//srv/share/dir/x", PfaUNC, "\\\\srv\\share\\dir\\", "//srv/share/dir/", ""},
  };
  for (const StringsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPfa p;
    ASSERT_EQ(pfa_set_from_string(p, nullptr, c.name, 0), 0);
    for (int method : {PfaGetLocationString, PfaGetNeutralLocation}) {
      const std::string expected = method == PfaGetLocationString ? c.location : c.neutral;
      pfa_loc_fn fn = nullptr;
      // Looked up directly, with the four-argument signature, so the test can pass its own
      // capacity instead of the full buffer size.
      ASSERT_EQ(pfaloc_get_func_low(method, PLM_CALL_FPPS, p->loc_type, &fn), 1);
      auto call = reinterpret_cast<plm_function_t<PLM_CALL_FPPS>>(fn);
      const int prefix = 3;
      // Capacity runs from 4 up to prefix + length + 1, and only the last value leaves room for
      // the terminator. For "C:\\dir\\" (7 bytes), capacities 4 to 10 return 1 and leave "ab:"
      // with length 3; capacity 11 returns 0 with length 10.
      for (int capacity = prefix + 1; capacity <= prefix + static_cast<int>(expected.size()) + 1; ++capacity) {
        char buffer[PFA_NAME_SIZE];
        std::memset(buffer, '#', sizeof buffer);
        std::memcpy(buffer, "ab:", prefix + 1);
        short length = prefix;
        const bool fits = capacity > prefix + static_cast<int>(expected.size());
        EXPECT_EQ(call(p, buffer, &length, capacity), fits ? 0 : 1) << capacity;
        EXPECT_EQ(length, fits ? prefix + static_cast<int>(expected.size()) : prefix);
        EXPECT_EQ(std::string(buffer), fits ? "ab:" + expected : "ab:") << capacity;
        // Every byte from the capacity onward must still hold the '#' fill.
        for (int k = capacity; k < PFA_NAME_SIZE; ++k) ASSERT_EQ(buffer[k], '#') << "written past the capacity";
      }
    }
  }
  // A 259-byte name whose location string is one byte longer than the name's own text.
  const std::string name = "h::C:" + std::string(253, 'd') + "\\";
  ASSERT_EQ(name.size(), 259u);
  ScopedPfa p;
  // The setter refuses it, as it could not give the name back; the component primitive makes it.
  EXPECT_EQ(pfa_set_from_string(p, nullptr, name.c_str(), 0), 9);
  // The long path is set on a record parsed from a short name, so the record exists even though
  // its location string would be too long.
  ASSERT_EQ(pfa_set_from_string(p, nullptr, "h::C:d\\", 0), 0);
  ASSERT_EQ(pfa_set_component(PFA_PATH, p, (std::string(253, 'd') + "/").c_str(), -1, 1), 0);
  // Each composer then fails with 1, the same code as a buffer that is too small.
  EXPECT_EQ(location_string(p), "<1>");
  EXPECT_EQ(full_name(p), "<1>");
  char out[PFA_NAME_SIZE];
  EXPECT_EQ(pfa_get_file_name(p, PFA_PARTS_ALL, out), 1);
}

// A null record, or a null buffer or length pointer, gives 11. In pfafs_append_path_part the
// length pointer comes first.
TEST_F(StdfsClaims, StringsOfInvalidRecords) {
  char buffer[8] = "";
  short length = 0;
  EXPECT_EQ(pfafs_get_location_string(nullptr, buffer, &length, 8), 11);
  EXPECT_EQ(pfafs_unc_get_neutral_location(nullptr, buffer, &length, 8), 11);
  ScopedPfa p;
  EXPECT_EQ(pfafs_get_neutral_location(p, nullptr, &length, 8), 11);
  EXPECT_EQ(pfafs_append_path_part(nullptr, p, buffer, 8), 11);
}

// The part is appended after "=". A drive with no path gives "|", and ".." is already folded, so
// "C:\\a\\b\\..\\x" gives "/a/".
TEST_F(StdfsClaims, PathPart) {
  const struct {
    const char* name;
    const char* part;
  } cases[] = {{"C:\\", "/"}, {"C:\\a\\b\\..\\x", "/a/"}, {"C:", "|"}, {"x", ""}, {"a\\b\\x", "a/b/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPfa p;
    ASSERT_EQ(pfa_set_from_string(p, nullptr, c.name, 0), 0);
    char buffer[PFA_NAME_SIZE] = "=";
    short length = 1;
    ASSERT_EQ(pfafs_append_path_part(&length, p, buffer, PFA_NAME_SIZE), 0);
    EXPECT_EQ(std::string(buffer), std::string("=") + c.part);
  }
}

// ---- the registry's choice against ntpath.splitdrive --------------------------------------------

// Where Windows' own drive split and ours are defined alike (drive letters, \\host\share names,
// relative and rooted paths), the location string without its path is the drive, and the path
// and the name together are the rest.
TEST_F(StdfsClaims, SplitsAgreeWithNtpath) {
  const std::vector<std::string> names = {
      "C:\\x", "c:dir\\x.txt", "D:/a/b/c", "Z:\\", "\\\\srv\\share\\x", "//srv/share/dir/sub/x.prt",
      "\\\\srv\\share\\a\\b\\", "\\\\srv\\d$\\x", "\\rooted\\x", "rel\\x", "x.txt", "C:"};
  // Each argument is hex-decoded so that backslashes and '$' reach ntpath unchanged. The script
  // prints drive and rest separated by a tab, with '/' turned to '\\'.
  std::string program = "import ntpath,sys\nfor s in sys.argv[1:]:\n d,r=ntpath.splitdrive(bytes.fromhex(s).decode())\n print(d.replace(\"/\",\"\\\\\")+\"\\t\"+r.replace(\"/\",\"\\\\\"))";
  std::string args;
  for (const std::string& name : names) args += " " + to_hex(name);
  const std::string out = python3_output(program, args);
  // No output fails the test rather than skipping it.
  ASSERT_FALSE(out.empty()) << "python3 does not run";
  // Output lines are read in the same order as names.
  size_t at = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const std::string drive = line.substr(0, line.find('\t')), rest = line.substr(line.find('\t') + 1);
    ScopedPfa p;
    ASSERT_EQ(pfa_set_from_string(p, nullptr, name.c_str(), 0), 0);
    std::string ours_drive;
    // The UNC drive is rebuilt by dropping "//" from the host and "/" from the share: "//srv" and
    // "/share" give "\\\\srv\\share".
    if (p->loc_type == PfaUNC) {
      ours_drive = "\\\\" + component(p, PFA_HOST).substr(2) + "\\" + component(p, PFA_DEVICE).substr(1);
    } else if (!component(p, PFA_DEVICE).empty()) {
      ours_drive = component(p, PFA_DEVICE) + ":";
    }
    EXPECT_EQ(ours_drive, drive);
    std::string ours_rest = component(p, PFA_PATH) + component(p, PFA_NAME);
    // The type is added back with its dot unless the record is a directory.
    if (!component(p, PFA_TYPE).empty() && p->obj_type != PFA_OBJ_DIRECTORY) ours_rest += "." + component(p, PFA_TYPE);
    for (char& ch : ours_rest) ch = ch == '/' ? '\\' : ch;
    EXPECT_EQ(ours_rest, rest);
  }
}

// ---- small tests ----------------------------------------------------------------------------------

TEST_F(StdfsClaims, DriveRelative) {
  // A drive counts as relative when its path is not rooted: "C:", "C:dir\\x", "kelvo:x" and
  // "///C|" are; "///C/x" and "C:\\x" are not.
  const struct {
    const char* name;
    int relative;
  } cases[] = {{"C:", 1},        {"C:dir\\x", 1}, {"C:\\x", 0},   {"pfafs:drives", 0}, {"x", 0},
               {"\\x", 0},       {"//srv/s", 0},  {"kelvo:x", 1}, {"///C/x", 0},       {"///C|", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPfa p;
    ASSERT_EQ(pfa_set_from_string(p, nullptr, c.name, 0), 0);
    EXPECT_EQ(pfafs_is_drive_relative(p), c.relative);
  }
  EXPECT_EQ(pfafs_is_drive_relative(nullptr), 0);
}

TEST_F(StdfsClaims, DriveNumber) {
  EXPECT_EQ(pfafs_drive_number('A'), 1);
  EXPECT_EQ(pfafs_drive_number('z'), 26);
  EXPECT_EQ(pfafs_drive_number('Z'), 26);
  // The characters on each side of the letter ranges ('@', '[', '`', '{'), digits, NUL and ':' all
  // give -1.
  for (char c : {'@', '[', '`', '{', '0', '\0', ':'}) EXPECT_EQ(pfafs_drive_number(c), -1) << int(c);
  // A byte above 127 is refused as well.
  EXPECT_EQ(pfafs_drive_number(static_cast<char>(0xC1)), -1);
}

// A share with a path answers 1, a bare server 0, and a null record 0.
TEST_F(StdfsClaims, UncDisallowsQuorvelWithAPath) {
  ScopedPfa p;
  ASSERT_EQ(pfa_set_from_string(p, nullptr, "//srv/share/x", 0), 0);
  EXPECT_EQ(pfaloc_call_F(p, PfaLocDisallowsQuorvel), 1);
  ASSERT_EQ(pfa_set_from_string(p, nullptr, "//srv", 0), 0);
  EXPECT_EQ(pfaloc_call_F(p, PfaLocDisallowsQuorvel), 0);
  EXPECT_EQ(pfafs_unc_disallows_quorvel(nullptr), 0);
}
