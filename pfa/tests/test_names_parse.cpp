// Parsing names into records, the setters and the object-type decision.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "compat/crt/environ.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/filetypes.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/tests/names_check.h"
#include "pfa/versions/pfa_versions.h"

using names_test::component;
using names_test::Record;

using PfaExpand = names_test::Fixture;
using PfaParse = names_test::Fixture;
using PfaSetters = names_test::Fixture;
using PfaVersions = names_test::Fixture;

namespace {

// Composes the record's full name into a buffer of PFA_NAME_SIZE bytes. On failure it returns the
// code in angle brackets, such as "<4>", so a comparison against an expected name fails and shows
// the code rather than reading a buffer that was never filled.
std::string full_name(pfa* p) {
  char out[PFA_NAME_SIZE];
  int r = pfa_get_full_name(p, out);
  return r == 0 ? std::string(out) : "<" + std::to_string(r) + ">";
}

// The object type a row expects: a fixed type, or the code of an extension of the table.
int expected_type(int fixed, const char* extension) {
  // A row that names an extension compares against that extension's code in the file-type table,
  // so a "PRT" row holds whatever number the table gives PRT. Rows that expect a fixed code such
  // as -5 or -6 pass null.
  return extension != nullptr ? filetype_code_by_ext(extension) : fixed;
}

}  // namespace

// One row of the split table. Each component string is what component() should return for that
// range, so "" means an empty range. version is the number parsed after the type. object counts
// only when object_of is null.
struct ParseCase {
  const char* text;
  const char* host;
  const char* device;
  const char* path;
  const char* name;
  const char* type;
  const char* priv;
  int version;
  int object;             // when `object_of` is null
  const char* object_of;  // an extension whose code is the object type
  // The name pfa_get_full_name gives back, which may differ from text: "C:\\dir\\.." is stored
  // with the path "/dir/../" but composes as "C:\\".
  const char* composed;   // the full name composed back
};

// Every row parses with no base and hint 0, then checks each component, the version, the object
// type and the composed name. "x.prt.03" keeps "x.prt" as the name and "03" as the type with
// version 0, so a number with a leading zero is not a version. "a.b.c.7" splits at the dot before
// the version: name "a.b", type "c", version 7.
TEST_F(PfaParse, EdgeCasesSplitAsNamed) {
  const ParseCase cases[] = {
      {"C:\\dir\\x.prt.3", "", "C", "/dir/", "x", "prt", "", 3, 0, "PRT", "C:\\dir\\x.prt.3"},
      {"x.prt.03", "", "", "", "x.prt", "03", "", 0, -6, nullptr, "x.prt.03"},
      {"x.prt|abc", "", "", "", "x", "prt", "abc", 0, 0, "PRT", "x.prt|abc"},
      {"x.3|abc", "", "", "", "x", "3", "abc", 0, -6, nullptr, "x.3|abc"},
      {"a|b|c", "", "", "", "a|b", "", "c", 0, -6, nullptr, "a|b|c"},
      {"x.zz|", "", "", "", "x", "zz|", "", 0, -6, nullptr, "x.zz|"},
      {"x|", "", "", "", "x|", "", "", 0, -6, nullptr, "x|"},
      {".profile", "", "", "", ".profile", "", "", 0, -6, nullptr, ".profile"},
      {"a.b.c.7", "", "", "", "a.b", "c", "", 7, -6, nullptr, "a.b.c.7"},
      {"x.-2", "", "", "", "x", "", "", -2, -6, nullptr, "x.-2"},
      {"x.", "", "", "", "x.", "", "", 0, -6, nullptr, "x."},
      {"C:\\d\\", "", "C", "/d/", "", "DIR", "", 0, -5, nullptr, "C:\\d\\"},
      {"C:\\dir\\..", "", "C", "/dir/../", "", "DIR", "", 0, -5, nullptr, "C:\\"},
      {"C:\\dir\\.", "", "C", "/dir/", "", "DIR", "", 0, -5, nullptr, "C:\\dir\\"},
      {"C:", "", "C", "", "", "DIR", "", 0, -5, nullptr, "C:"},
      {"C:dir\\x", "", "C", "dir/", "x", "", "", 0, -6, nullptr, "C:dir\\x"},
      {"C:/a/./b/x", "", "C", "/a/b/", "x", "", "", 0, -6, nullptr, "C:\\a\\b\\x"},
      {"\\\\host\\c$\\dir\\x.prt", "host", "c", "/dir/", "x", "prt", "", 0, 0, "PRT", "\\\\host\\c$\\dir\\x.prt"},
      {"host:/dir/x", "host", "", "/dir/", "x", "", "", 0, -6, nullptr, "host:/dir\\x"},
      {"kelvo://srv/x", "", "kelvo", "//srv/", "x", "", "", 0, -6, nullptr, "kelvo:\\srv\\x"},
      {"brisal://srv/x", "", "brisal", "//srv/", "x", "", "", 0, -6, nullptr, "brisal:\\srv\\x"},
      {"other://srv/x", "other", "", "//srv/", "x", "", "", 0, -6, nullptr, "other:/srv\\x"},
      {"///C/dir/x.prt", "", "C", "/dir/", "x", "prt", "", 0, 0, "PRT", "C:\\dir\\x.prt"},
      {"/////srv///D/a/b", "srv", "D", "/a/", "b", "", "", 0, -6, nullptr, "\\\\srv\\D$\\a\\b"},
      {"////dir/x", "", "", "/dir/", "x", "", "", 0, -6, nullptr, "\\dir\\x"},
      {"pfafs:drives", "", "/", "", "", "DIR", "", 0, -5, nullptr, "pfafs:drives"},
      {"rel/sub/x.prt", "", "", "rel/sub/", "x", "prt", "", 0, 0, "PRT", "rel\\sub\\x.prt"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    Record p;
    // With no base and hint 0 the parse must succeed for every row. A failure stops this row's
    // checks, because the later ones would read an unset record.
    ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, c.text, 0)), 0);
    EXPECT_EQ(p->loc_type, PfaStdFilesystem);
    EXPECT_EQ(component(p, PFA_HOST), c.host);
    EXPECT_EQ(component(p, PFA_DEVICE), c.device);
    EXPECT_EQ(component(p, PFA_PATH), c.path);
    EXPECT_EQ(component(p, PFA_NAME), c.name);
    EXPECT_EQ(component(p, PFA_TYPE), c.type);
    EXPECT_EQ(component(p, PFA_PRIVATE), c.priv);
    EXPECT_EQ(p->version, c.version);
    EXPECT_EQ(p->obj_type, expected_type(c.object, c.object_of));
    // The stored path uses forward slashes and a closing slash, while the composed name uses
    // backslashes. The row "C:/a/./b/x" stores "/a/b/" and composes "C:\\a\\b\\x".
    EXPECT_EQ(full_name(p), c.composed);
  }
}

// "C:" with nothing after the drive, or "C:dir\\x", is drive-relative and not absolute. "C:\\x" is
// the reverse, and a plain "x" is neither. The composed column is checked only where it is given,
// for the "./" rows: ".//x/y.txt" drops the "./" and the doubled separator and composes
// "x\\y.txt", and "C:\\.//x" stays absolute as "C:\\x".
TEST_F(PfaParse, DriveRelativeAndAbsolute) {
  const struct {
    const char* text;
    int drive_relative;
    int absolute;
    const char* composed;  // when not null
  } cases[] = {
      {"C:", 1, 0, nullptr},           {"C:dir\\x", 1, 0, nullptr},  {"C:\\x", 0, 1, nullptr},
      {"pfafs:drives", 0, 1, nullptr}, {"\\x", 0, 1, nullptr},       {"x", 0, 0, nullptr},
      {"host:/d/x", 0, 1, nullptr},    {"/////h/x", 0, 1, nullptr},
      // A doubled separator after "./" keeps the name relative, as Windows reads it.
      {".//x/y.txt", 0, 0, "x\\y.txt"},     {".\\\\x\\y.txt", 0, 0, "x\\y.txt"}, {"C:.//x", 1, 0, "C:x"},
      {"C:.//x/y.txt", 1, 0, "C:x\\y.txt"}, {"C:\\.//x", 0, 1, "C:\\x"},            {"./x", 0, 0, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record p;
    ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, c.text, 0)), 0);
    EXPECT_EQ(pfafs_is_drive_relative(p), c.drive_relative);
    EXPECT_EQ(pfa_is_absolute(p), c.absolute);
    if (c.composed != nullptr) {
      EXPECT_EQ(full_name(p), c.composed);
    }
  }
}

// Only the text after the last bar is the private part, so "a|b|c" keeps "a|b" as the name and
// reports "c".
TEST_F(PfaParse, SecondBarIsReported) {
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "a|b|c", 0)), 0);
  EXPECT_EQ(component(p, PFA_PRIVATE), "c");
}

// The table caps PRT names at 32. A 31-byte name keeps the PRT code. A 32-byte name still parses,
// with result 0 and all 32 bytes in the name, but the object type falls back to -6.
TEST_F(PfaParse, NameLengthThresholdOfTheType) {
  int prt = filetype_code_by_ext("PRT");
  ASSERT_EQ(filetype_max_name_length(prt), 32);
  Record p;
  std::string name31(31, 'a'), name32(32, 'a');
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, (name31 + ".prt").c_str(), 0)), 0);
  EXPECT_EQ(p->obj_type, prt);
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, (name32 + ".prt").c_str(), 0)), 0);
  EXPECT_EQ(p->obj_type, -6);
  EXPECT_EQ(component(p, PFA_NAME), name32);
}

// A space in the name makes the file plain (-6) even with a "prt" extension. Underscore and hyphen
// keep the PRT code.
TEST_F(PfaParse, NonIdentifierNameIsAPlainFile) {
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "a b.prt", 0)), 0);
  EXPECT_EQ(p->obj_type, -6);
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "a_b-c.prt", 0)), 0);
  EXPECT_EQ(p->obj_type, filetype_code_by_ext("PRT"));
}

// Both parses go into the same record. "<b>.prt", with nothing before the angle bracket, must
// clear the instance flag that "a<b>.prt" set. So the flag is decided again on each parse and not
// carried over.
TEST_F(PfaParse, InstanceNames) {
  int prt = filetype_code_by_ext("PRT");
  ASSERT_TRUE(filetype_has_instances(prt));
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_parse_name(p, -1, "a<b>.prt", 1, 0, 0)), 0);
  EXPECT_EQ(p->obj_type, prt);
  EXPECT_TRUE(p->flags & PFA_F_INSTANCE);
  ASSERT_EQ(CHECKED(p, pfa_parse_name(p, -1, "<b>.prt", 1, 0, 0)), 0);
  EXPECT_EQ(p->obj_type, -6);
  EXPECT_FALSE(p->flags & PFA_F_INSTANCE);
}

// PRT does not keep case, and the fifth argument 1 turns the case check on. An upper-case letter
// in the name or in the extension then gives -6. With the argument 0 the same "Abc.prt" is typed
// as PRT.
TEST_F(PfaParse, CaseCheckOfLowerCaseTypes) {
  int prt = filetype_code_by_ext("PRT");
  ASSERT_FALSE(filetype_keeps_case(prt));
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_parse_name(p, -1, "Abc.prt", 1, 1, 0)), 0);
  EXPECT_EQ(p->obj_type, -6);
  ASSERT_EQ(CHECKED(p, pfa_parse_name(p, -1, "abc.PRT", 1, 1, 0)), 0);
  EXPECT_EQ(p->obj_type, -6);
  ASSERT_EQ(CHECKED(p, pfa_parse_name(p, -1, "abc.prt", 1, 1, 0)), 0);
  EXPECT_EQ(p->obj_type, prt);
  ASSERT_EQ(CHECKED(p, pfa_parse_name(p, -1, "Abc.prt", 1, 0, 0)), 0);
  EXPECT_EQ(p->obj_type, prt);
}

// Parsing "x.dir" makes a directory, drops the extension and composes "C:\\d\\x". Setting the type
// "dir" through the setter afterwards gives -6 instead. Only the parse turns that extension into a
// directory.
TEST_F(PfaParse, DirExtensionMakesADirectoryOnlyThroughTheParse) {
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\x.dir", 0)), 0);
  EXPECT_EQ(p->obj_type, -5);
  EXPECT_EQ(component(p, PFA_NAME), "x");
  EXPECT_EQ(full_name(p), "C:\\d\\x");
  ASSERT_EQ(CHECKED(p, pfa_set_type(p, "dir")), 0);
  EXPECT_EQ(p->obj_type, -6);
}

// Hint 1 moves the name, the type and the version text into the path and adds a closing separator.
// The name is left empty, and the record composes with a trailing backslash.
TEST_F(PfaParse, HintOneMakesTheWholeRestADirectory) {
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\x.prt.3", 1)), 0);
  EXPECT_EQ(p->obj_type, -5);
  EXPECT_EQ(component(p, PFA_PATH), "/d/x.prt.3/");
  EXPECT_EQ(component(p, PFA_NAME), "");
  EXPECT_EQ(full_name(p), "C:\\d\\x.prt.3\\");
}

// With location type 0 nothing claims the text. The drive and the backslashes stay in the name
// component, and only the extension after the last dot is split off.
TEST_F(PfaParse, LocationTypeZeroClaimsNothing) {
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_parse_name(p, 0, "C:\\d\\x.prt", 1, 0, 0)), 0);
  EXPECT_EQ(component(p, PFA_DEVICE), "");
  EXPECT_EQ(component(p, PFA_NAME), "C:\\d\\x");
  EXPECT_EQ(component(p, PFA_TYPE), "prt");
}

TEST_F(PfaParse, KeepsLocationTypeAndEncoding) {
  Record p;
  // The encoding is set before the parse, to show that the parse keeps it.
  p->encoding = 7;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\x.prt", 0)), 0);
  EXPECT_EQ(p->encoding, 7);
  EXPECT_EQ(p->loc_type, PfaStdFilesystem);
}

// Parsing into an open record would lose its stream and the OS file behind it.
TEST_F(PfaParse, OpenRecordIsRefusedUnchanged) {
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\x.prt", 0)), 0);
  // A whole copy taken before the open flag is set, so the checks below compare the name, every
  // range and the object type.
  pfa before = *p.p;
  // The flag is set by hand, with no stream behind it. It is cleared at the end, before the record
  // goes out of scope.
  p->flags |= PFA_F_OPEN;
  EXPECT_EQ(pfa_parse_name(p, -1, "y.txt", 1, 0, 0), PFA_IS_OPEN);
  EXPECT_EQ(pfa_set_from_string(p, nullptr, "y.txt", 0), PFA_IS_OPEN);
  EXPECT_STREQ(p->name, before.name);
  for (int i = 0; i < PFA_COMPONENT_COUNT; ++i) {
    EXPECT_EQ(p->components[i].start, before.components[i].start);
    EXPECT_EQ(p->components[i].end, before.components[i].end);
  }
  EXPECT_EQ(p->obj_type, before.obj_type);
  p->flags &= ~PFA_F_OPEN;
}

// Texts are refused with 9 from 260 bytes, while 259 bytes parse. A null text gives 9 from either
// parser, and a null record gives 11.
TEST_F(PfaParse, RefusedTexts) {
  Record p;
  std::string long_text(260, 'a');
  EXPECT_EQ(pfa_set_from_string(p, nullptr, long_text.c_str(), 0), 9);
  EXPECT_EQ(pfa_set_from_string(p, nullptr, long_text.substr(0, 259).c_str(), 0), 0);
  EXPECT_TRUE(names_test::tiles(p));
  EXPECT_EQ(pfa_set_from_string(p, nullptr, nullptr, 0), 9);
  EXPECT_EQ(pfa_set_from_string(nullptr, nullptr, "x", 0), 11);
  EXPECT_EQ(pfa_parse_name_ex(p, -1, nullptr, 0, 0), 9);
  // A host word of 32 bytes is refused by the claim.
  std::string host(32, 'h');
  // Only a nonzero result is required here. The host word of 32 bytes is the whole difference from
  // a text that would parse.
  EXPECT_NE(pfa_set_from_string(p, nullptr, ("/////" + host + "/x").c_str(), 0), 0);
}

// A "$" reference ends at "/", "." or "]". A lone "$", a trailing "$" or "$/" stays as written. An
// unset variable leaves its reference as text, and the result is still 1.
TEST_F(PfaExpand, Environment) {
  ASSERT_EQ(crt::_putenv("MORVIK_NAMES_A=v"), 0);
  std::string long_value = "MORVIK_NAMES_LONG=" + std::string(200, 'x');
  ASSERT_EQ(crt::_putenv(long_value.c_str()), 0);
  // Sets the variable to an empty value, which the first case expects to leave its reference
  // unexpanded.
  crt::_putenv("MORVIK_NAMES_UNSET=");
  const struct {
    const char* text;
    int result;
    const char* out;
  } cases[] = {
      {"$MORVIK_NAMES_UNSET/x", 1, "$MORVIK_NAMES_UNSET/x"},
      {"$MORVIK_NAMES_A.b", 1, "v.b"},
      {"$", 1, "$"},
      {"a$", 1, "a$"},
      {"$/x", 1, "$/x"},
      {"d/$MORVIK_NAMES_A", 1, "d/v"},
      {"$MORVIK_NAMES_A/$MORVIK_NAMES_A]$MORVIK_NAMES_UNSET", 1, "v/v]$MORVIK_NAMES_UNSET"},
      {"$MORVIK_NAMES_LONG/$MORVIK_NAMES_A", 1, nullptr},
      {"$MORVIK_NAMES_LONG/$MORVIK_NAMES_LONG", 0, nullptr},
  };
  // In the two LONG rows the expansion grows to 202 bytes ("x"*200, "/", "v") and to 401 bytes.
  // The first still returns 1. The second returns 0, and out is not checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char out[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_expand_env(c.text, out), c.result);
    if (c.out != nullptr) {
      EXPECT_STREQ(out, c.out);
    }
  }
  // The value is never expanded again.
  ASSERT_EQ(crt::_putenv("MORVIK_NAMES_SELF=$MORVIK_NAMES_A"), 0);
  char out[PFA_NAME_SIZE];
  // MORVIK_NAMES_SELF holds a "$" reference, so this shows the expansion is a single pass over the
  // text.
  EXPECT_EQ(pfa_expand_env("$MORVIK_NAMES_SELF/x", out), 1);
  EXPECT_STREQ(out, "$MORVIK_NAMES_A/x");
}

TEST_F(PfaExpand, Home) {
  Record home;
  // When no home folder can be found, HOME is set and the lookup is retried, so the test does not
  // depend on the machine's environment.
  if (pfa_home_dir(home) != 0) {
    ASSERT_EQ(crt::_putenv("HOME=C:\\home\\me\\"), 0);
    ASSERT_EQ(pfa_home_dir(home), 0);
  }
  char home_name[PFA_NAME_SIZE];
  ASSERT_EQ(pfa_get_full_name(home, home_name), 0);
  char out[PFA_NAME_SIZE];
  // "~" alone gives exactly the home folder's full name. That name ends in a separator, so
  // "~/x.prt" and "~\\x" give the home name followed directly by "x.prt" or "x".
  EXPECT_EQ(pfa_expand_home("~", out), 1);
  EXPECT_STREQ(out, home_name);
  EXPECT_EQ(pfa_expand_home("~/x.prt", out), 1);
  EXPECT_EQ(std::string(out), std::string(home_name) + "x.prt");
  EXPECT_EQ(pfa_expand_home("~\\x", out), 1);
  EXPECT_EQ(std::string(out), std::string(home_name) + "x");
  EXPECT_EQ(pfa_expand_home("a~", out), 1);
  EXPECT_STREQ(out, "a~");
  // "~user" is not expanded, and the result is 0. The parse of the same text is then refused with
  // 9. A bare "~" parses as a directory (-5).
  EXPECT_EQ(pfa_expand_home("~user/x", out), 0);
  Record p;
  EXPECT_EQ(pfa_set_from_string(p, nullptr, "~user/x", 0), 9);
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "~", 0)), 0);
  EXPECT_EQ(full_name(p), home_name);
  EXPECT_EQ(p->obj_type, -5);
}

// A new identifier name keeps the "prt" extension and the PRT code. A name with a space gives -6.
// A 32-byte name is over PRT's cap and also gives -6. A 300-byte name is refused with 9.
TEST_F(PfaSetters, SetNameKeepsOrDropsTheType) {
  int prt = filetype_code_by_ext("PRT");
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\x.prt", 0)), 0);
  ASSERT_EQ(CHECKED(p, pfa_set_name(p, "other")), 0);
  EXPECT_EQ(p->obj_type, prt);
  EXPECT_EQ(full_name(p), "C:\\d\\other.prt");
  ASSERT_EQ(CHECKED(p, pfa_set_name(p, "not ident")), 0);
  EXPECT_EQ(p->obj_type, -6);
  EXPECT_EQ(component(p, PFA_NAME), "not ident");
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\x.prt", 0)), 0);
  ASSERT_EQ(CHECKED(p, pfa_set_name(p, std::string(32, 'n').c_str())), 0);
  EXPECT_EQ(p->obj_type, -6);
  EXPECT_EQ(pfa_set_name(p, std::string(300, 'n').c_str()), 9);
  EXPECT_TRUE(names_test::tiles(p));
}

// An unknown extension gives -6, and a null type clears the type component and gives -6. After the
// 40-byte parse the setter still types the file as PRT, even though the parse rule would not.
TEST_F(PfaSetters, SetTypeDerivesTheObjectType) {
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\x", 0)), 0);
  ASSERT_EQ(CHECKED(p, pfa_set_type(p, "prt")), 0);
  EXPECT_EQ(p->obj_type, filetype_code_by_ext("PRT"));
  ASSERT_EQ(CHECKED(p, pfa_set_type(p, "nosuchext")), 0);
  EXPECT_EQ(p->obj_type, -6);
  ASSERT_EQ(CHECKED(p, pfa_set_type(p, nullptr)), 0);
  EXPECT_EQ(p->obj_type, -6);
  EXPECT_EQ(component(p, PFA_TYPE), "");
  // The name-length rule does not apply to the setter.
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, std::string(40, 'a').c_str(), 0)), 0);
  ASSERT_EQ(CHECKED(p, pfa_set_type(p, "prt")), 0);
  EXPECT_EQ(p->obj_type, filetype_code_by_ext("PRT"));
}

// Each text becomes the path with forward slashes and one closing slash. "." elements and a
// leading "./" with its doubled separator are dropped, while ".." is kept, as in "a/../b" giving
// "a/../b/". The name "x" is left alone.
TEST_F(PfaSetters, PathString) {
  const struct {
    const char* text;
    const char* path;
  } cases[] = {
      {"\\a\\b", "/a/b/"},  {"./a/./b/", "a/b/"}, {".\\x", "x/"}, {"", ""},
      {"/", "/"},           {"a/../b", "a/../b/"}, {"..", "../"}, {".a/b", ".a/b/"},
      {".//a", "a/"},       {".\\\\a", "a/"},     {"a/.//b", "a/b/"}, {"/.//a", "/a/"},
      {".//./a", "a/"},     {".//", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record p;
    ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\old\\x.prt", 0)), 0);
    ASSERT_EQ(CHECKED(p, pfa_set_path_string(c.text, p)), 0);
    EXPECT_EQ(component(p, PFA_PATH), c.path);
    EXPECT_EQ(component(p, PFA_NAME), "x");
  }
  Record p;
  EXPECT_EQ(pfa_set_path_string(nullptr, p), 9);
  // A text of 258 bytes is the longest accepted, because the added closing slash brings it to 259.
  EXPECT_EQ(pfa_set_path_string(std::string(260, 'a').c_str(), p), 9);
  EXPECT_EQ(pfa_set_path_string(std::string(259, 'a').c_str(), p), 9);  // the closing '/' does not fit
  EXPECT_EQ(CHECKED(p, pfa_set_path_string(std::string(258, 'a').c_str(), p)), 0);
  // After the location type is cleared, a path setter restores it to the standard file system.
  p->loc_type = 0;
  EXPECT_EQ(CHECKED(p, pfa_set_path_string("d", p)), 0);
  EXPECT_EQ(p->loc_type, PfaStdFilesystem);
}

// The counted setter reads only its bytes: what follows them, even a "/" after a closing ".",
// is not part of the path.
TEST_F(PfaSetters, PathBytes) {
  // The counted setter and the string setter, given the same bytes, must produce the same path. A
  // "." at the cut is kept as an element: three bytes of "a/./b" give "a/./". A length of 0 gives
  // an empty path even when the text is "q".
  const struct {
    const char* text;
    size_t length;
    const char* path;
  } cases[] = {
      {"\\a\\bXYZ", 4, "/a/b/"}, {"./a/./b/rest", 8, "a/b/"}, {"x/./y", 2, "x/"}, {"a/./b", 3, "a/./"},
      {"..tail", 2, "../"},      {"", 0, ""},                {"q", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record p;
    ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\old\\x.prt", 0)), 0);
    ASSERT_EQ(CHECKED(p, pfa_set_path_bytes(c.text, c.length, p)), 0);
    EXPECT_EQ(component(p, PFA_PATH), c.path);
    Record q;
    ASSERT_EQ(CHECKED(q, pfa_set_from_string(q, nullptr, "C:\\old\\x.prt", 0)), 0);
    ASSERT_EQ(CHECKED(q, pfa_set_path_string(std::string(c.text, c.length).c_str(), q)), 0);
    EXPECT_EQ(component(q, PFA_PATH), c.path);
  }
  Record p;
  EXPECT_EQ(pfa_set_path_bytes(nullptr, 0, p), 9);
  // 260 counted bytes are refused. 258 bytes are accepted and stored as 259 with the closing
  // slash.
  EXPECT_EQ(pfa_set_path_bytes(std::string(300, 'a').c_str(), 260, p), 9);
  EXPECT_EQ(CHECKED(p, pfa_set_path_bytes(std::string(300, 'a').c_str(), 258, p)), 0);
  EXPECT_EQ(pfa_component_length(p, PFA_PATH), 259);
}

// Making a file a directory moves "x.prt" into the path as its last element, empties the name and
// stores "DIR" as the type. The version is reset to 0, so "x.prt.4" keeps only its text in the
// path.
TEST_F(PfaSetters, FileToDirectoryAndBack) {
  int prt = filetype_code_by_ext("PRT");
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\x.prt", 0)), 0);
  ASSERT_EQ(CHECKED(p, pfa_set_obj_type_low(-5, p)), 0);
  EXPECT_EQ(component(p, PFA_PATH), "/d/x.prt/");
  EXPECT_EQ(component(p, PFA_NAME), "");
  EXPECT_EQ(component(p, PFA_TYPE), "DIR");
  EXPECT_EQ(full_name(p), "C:\\d\\x.prt\\");
  EXPECT_EQ(pfa_is_directory(p), 1);
  // Back to a typed file: the last element of the path becomes the name.
  ASSERT_EQ(CHECKED(p, pfa_set_obj_type(p, prt)), 0);
  // Going back, the last path element becomes the name whole ("x.prt"), and the type component
  // holds "prt" with the PRT code.
  EXPECT_EQ(component(p, PFA_PATH), "/d/");
  EXPECT_EQ(component(p, PFA_NAME), "x.prt");
  EXPECT_EQ(component(p, PFA_TYPE), "prt");
  EXPECT_EQ(p->obj_type, prt);
  EXPECT_EQ(pfa_is_directory(p), 0);
  // A versioned file keeps its version in the new last element.
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\x.prt.4", 0)), 0);
  ASSERT_EQ(CHECKED(p, pfa_set_obj_type_low(-5, p)), 0);
  EXPECT_EQ(component(p, PFA_PATH), "/d/x.prt.4/");
  EXPECT_EQ(p->version, 0);
  // A relative file without a location becomes a relative directory.
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "x", 0)), 0);
  ASSERT_EQ(CHECKED(p, pfa_set_obj_type_low(-5, p)), 0);
  EXPECT_EQ(component(p, PFA_PATH), "x/");
  // A null record is refused with 11.
  EXPECT_EQ(pfa_set_obj_type_low(-5, nullptr), 11);
}

// -6 is only stored: the "prt" extension stays. -4 is refused with 9 from a file with an
// extension. From a directory, -4 turns the last path element back into the name with an empty
// type.
TEST_F(PfaSetters, PlainAndUndeterminedAreStored) {
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\x.prt", 0)), 0);
  ASSERT_EQ(CHECKED(p, pfa_set_obj_type(p, -6)), 0);
  EXPECT_EQ(p->obj_type, -6);
  EXPECT_EQ(component(p, PFA_TYPE), "prt");
  ASSERT_EQ(CHECKED(p, pfa_set_obj_type(p, -4)), 0);
  EXPECT_EQ(p->obj_type, -4);
  // -4 from a typed file would need an extension that the undetermined type has not.
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\x.prt", 0)), 0);
  EXPECT_EQ(pfa_set_obj_type(p, -4), 9);
  // From a directory, -4 takes the last element back as the name.
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\sub\\", 0)), 0);
  ASSERT_EQ(CHECKED(p, pfa_set_obj_type(p, -4)), 0);
  EXPECT_EQ(component(p, PFA_PATH), "/d/");
  EXPECT_EQ(component(p, PFA_NAME), "sub");
  EXPECT_EQ(component(p, PFA_TYPE), "");
}

// A refused change of a directory to a file type changes nothing at all.
TEST_F(PfaSetters, RefusedDirectoryChangeChangesNothing) {
  // Scans codes 1 to 19999 for a table row with an empty extension. A code whose row equals that
  // of code -1 is skipped, so only codes with their own row count.
  int no_extension = 0;
  for (int code = 1; code < 20000 && no_extension == 0; ++code) {
    const char* extension = filetype_extension(code);
    if (filetype_row_by_code(code) != filetype_row_by_code(-1) && extension != nullptr && extension[0] == '\0')
      no_extension = code;
  }
  ASSERT_NE(no_extension, 0) << "the table has rows without an extension";
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "C:\\d\\sub\\", 0)), 0);
  // A whole copy taken so the refused change can be checked against the name, every range and the
  // object type.
  pfa before = *p.p;
  EXPECT_EQ(pfa_set_obj_type(p, no_extension), 9);
  EXPECT_STREQ(p->name, before.name);
  for (int i = 0; i < PFA_COMPONENT_COUNT; ++i) {
    EXPECT_EQ(p->components[i].start, before.components[i].start);
    EXPECT_EQ(p->components[i].end, before.components[i].end);
  }
  EXPECT_EQ(p->obj_type, -5);
}

// A setter that fails leaves the record as it was: name, ranges, object type and version.
TEST_F(PfaSetters, AFailedChangeOfTheObjectTypeChangesNothing) {
  // d240 composes to 244 bytes. With 11 x's and ".txt" the file composes to 259 bytes. As a
  // directory it would add a separator, reaching 260, and is refused with 4. With 10 x's it would
  // fit, but there is no room left for "DIR", and the result is 9.
  const std::string d240 = "C:\\" + std::string(240, 'd') + "\\";
  const int steps = filetype_code_by_ext("STEPS");
  ASSERT_GT(steps, 0);
  const struct {
    std::string text;
    std::string name;  // set after the parse when not empty
    int type;
    int result;
  } cases[] = {
      // The file's name joined onto its path does not fit, or does not leave room for "DIR".
      {d240 + std::string(11, 'x') + ".txt", "", -5, 4},
      {d240 + std::string(10, 'x') + ".txt", "", -5, 9},
      {d240 + std::string(7, 'x') + ".txt.7", "", -5, 9},
      // A longer extension than the one the record holds does not fit.
      {d240 + std::string(12, 'e') + "\\", "", steps, 9},
      // As stored the longer extension fits; composed ("C:", the dot) it is one byte too long.
      {d240 + "x.prt", std::string(11, 'n'), steps, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record p;
    ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, c.text.c_str(), 0)), 0);
    if (!c.name.empty()) {
      ASSERT_EQ(CHECKED(p, pfa_set_name(p, c.name.c_str())), 0);
    }
    // Taken after any name change, so each case compares against the record just before the
    // object-type change.
    const pfa before = *p.p;
    EXPECT_EQ(CHECKED(p, pfa_set_obj_type(p, c.type)), c.result);
    EXPECT_STREQ(p->name, before.name);
    for (int i = 0; i < PFA_COMPONENT_COUNT; ++i) {
      EXPECT_EQ(p->components[i].start, before.components[i].start) << i;
      EXPECT_EQ(p->components[i].end, before.components[i].end) << i;
    }
    EXPECT_EQ(p->obj_type, before.obj_type);
    EXPECT_EQ(p->version, before.version);
  }
}

// With PRT, the 32-byte element is over the name cap. The call still returns 0 and leaves the path
// as it was. With -6 the element leaves the path and becomes the name.
TEST_F(PfaSetters, LongDirectoryElementStaysInThePath) {
  int prt = filetype_code_by_ext("PRT");
  std::string element(32, 'e');
  Record p;
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, ("C:\\d\\" + element + "\\").c_str(), 0)), 0);
  ASSERT_EQ(CHECKED(p, pfa_dir_name_to_path(p, prt)), 0);
  EXPECT_EQ(component(p, PFA_PATH), "/d/" + element + "/");
  ASSERT_EQ(CHECKED(p, pfa_dir_name_to_path(p, -6)), 0);
  EXPECT_EQ(component(p, PFA_PATH), "/d/");
  EXPECT_EQ(component(p, PFA_NAME), element);
}

// A folder whose own name is too long for a typed file is not made one: a file without a name
// ("C:\d\eee...\.prt") is refused (9), or through the type setter a plain file.
TEST_F(PfaSetters, AFolderWithALongNameIsNeverAFileWithoutOne) {
  // A 31-byte folder name becomes a PRT file, while 32 and 40 bytes are refused with 9 and leave
  // the directory as it was. -4 and -6 accept the 40-byte name. Only -4 is checked for the element
  // moving into the name.
  const int prt = filetype_code_by_ext("PRT");
  const struct {
    int length;  // of the folder's own name
    int type;
    int result;
  } cases[] = {
      {31, prt, 0}, {32, prt, 9}, {40, prt, 9}, {40, -4, 0}, {40, -6, 0},
  };
  for (const auto& c : cases) {
    const std::string element(c.length, 'e'), folder = "C:\\d\\" + element + "\\";
    SCOPED_TRACE(folder + " to " + std::to_string(c.type));
    Record p;
    ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, folder.c_str(), 0)), 0);
    EXPECT_EQ(CHECKED(p, pfa_set_obj_type(p, c.type)), c.result);
    if (c.result != 0) {
      EXPECT_EQ(p->obj_type, -5);
      EXPECT_EQ(full_name(p), folder);
    } else if (c.type != -6) {  // -6 is only stored
      EXPECT_EQ(component(p, PFA_NAME), element);
      EXPECT_EQ(component(p, PFA_PATH), "/d/");
    }
  }
  const struct {
    int length;
    int object;
  } typed[] = {{31, prt}, {32, -6}, {40, -6}};
  // Through the type setter the folder always becomes a file named by its element with ".prt"
  // appended. Its code is PRT only when the element is within the 32-byte cap.
  for (const auto& c : typed) {
    const std::string element(c.length, 'e'), folder = "C:\\d\\" + element + "\\";
    SCOPED_TRACE(folder);
    Record p;
    ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, folder.c_str(), 0)), 0);
    EXPECT_EQ(CHECKED(p, pfa_set_type(p, "prt")), 0);
    EXPECT_EQ(p->obj_type, c.object);
    EXPECT_EQ(full_name(p), "C:\\d\\" + element + ".prt");
  }
}

TEST_F(PfaSetters, ResetLocation) {
  Record p;
  // The parse sets a host, a device and a path. Reset must replace all three: the host is cleared,
  // the device is "C", and "\\e\\f" becomes the path "/e/f/" even though "f" has no closing
  // separator.
  ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, "/////h///D/a/x.prt", 0)), 0);
  ASSERT_EQ(CHECKED(p, pfa_reset_location(p, "C:\\e\\f", PfaStdFilesystem)), 0);
  EXPECT_EQ(component(p, PFA_HOST), "");
  EXPECT_EQ(component(p, PFA_DEVICE), "C");
  EXPECT_EQ(component(p, PFA_PATH), "/e/f/");  // the whole text is the location
  EXPECT_EQ(component(p, PFA_NAME), "x");
}

// A location that cannot be claimed, or does not fit beside the name (4), leaves the record as
// it was.
TEST_F(PfaSetters, AFailedResetOfTheLocationChangesNothing) {
  // The name and ".txt" take 244 bytes composed. "///E/" with 11 p's and "/" composes as "E:\\"
  // plus 11 plus "\\", 15 bytes, giving 259 in all. With 12 p's it reaches 260 and is refused with
  // 4.
  const std::string name(240, 'n'), text = "C:\\q\\" + name + ".txt";
  const struct {
    std::string location;
    int result;
  } cases[] = {
      {"///E/x/", 0},
      {"/////", 9},                               // no host word
      {"///" + std::string(32, 'D') + "/x/", 9},  // a device word too long
      // Beside the name and the type (244 bytes composed) a location string of 15 fits: the
      // location of 16 fits the stored text but not the composed name.
      {"///E/" + std::string(11, 'p') + "/", 0},
      {"///E/" + std::string(12, 'p') + "/", 4},
      {"///E/" + std::string(14, 'p') + "/", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    Record p;
    ASSERT_EQ(CHECKED(p, pfa_set_from_string(p, nullptr, text.c_str(), 0)), 0);
    EXPECT_EQ(CHECKED(p, pfa_reset_location(p, c.location.c_str(), PfaStdFilesystem)), c.result);
    EXPECT_EQ(component(p, PFA_NAME), name);
    if (c.result != 0) {
      EXPECT_EQ(full_name(p), text);
    } else {
      EXPECT_EQ(component(p, PFA_DEVICE), "E");
      // substr(4) skips "///E", so the expected path is the rest of the location string, such as
      // "/x/".
      EXPECT_EQ(component(p, PFA_PATH), c.location.substr(4));
    }
  }
}

// Only plain decimals within the short range are read. "05", "1a", "-", an empty string, overflow
// and null all give 0, the same as "0" itself. A sign before a leading zero is accepted: "-05"
// gives -5.
TEST_F(PfaVersions, StrictShortParse) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"1", 1},   {"0", 0},          {"05", 0},        {"1a", 0},         {"", 0},
               {"40000", 0}, {"-05", -5},     {"-0", 0},        {"32767", 32767},  {"32768", 0},
               {"-32768", -32768}, {"-32769", 0}, {"-", 0},     {"99999999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(pfa_parse_short(c.text), c.value) << c.text;
  EXPECT_EQ(pfa_parse_short(nullptr), 0);
}

// The bridge's setter: a name on this machine that names a folder becomes a directory.
TEST_F(PfaParse, SetNameStringAsksTheFolderTest) {
  // A real folder is made under the test temp folder, with the process id in its name to keep
  // parallel runs apart. It is removed at the end.
  std::string base = ::testing::TempDir() + "pfa_names_folder_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  Record p;
  // The folder exists, so the setter makes the record a directory with an empty name. The missing
  // file that follows is read from its text as a plain name "missing" with type "prt".
  ASSERT_EQ(CHECKED(p, pfa_set_name_string(p, base.c_str())), 0);
  EXPECT_EQ(pfa_is_directory(p), 1);
  EXPECT_EQ(component(p, PFA_NAME), "");
  ASSERT_EQ(CHECKED(p, pfa_set_name_string(p, (base + "/missing.prt").c_str())), 0);
  EXPECT_EQ(pfa_is_directory(p), 0);
  EXPECT_EQ(component(p, PFA_NAME), "missing");
  rmdir(base.c_str());
}
