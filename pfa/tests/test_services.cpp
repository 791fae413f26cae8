// The services of the file layer: the current and home directories, absolute names, parents
// and containing directories, the local-host test and the accessors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baselib/tests/child.h"
#include "compat/crt/environ.h"
#include "compat/paths/path_model.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/services/services_seams.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/tests/services_world.h"
#include "platform/notify/notify_seams.h"

using services_test::component;
using services_test::extra;
using services_test::full_name;
using services_test::parse;
using services_test::Record;

using PfaCurDir = services_test::World;
using PfaHomeDir = services_test::World;
using PfaAbsolute = services_test::World;
using PfaParent = services_test::World;
using PfaLocalHost = services_test::World;
using PfaAccessors = services_test::World;

// ---- the current directory ----------------------------------------------------------------------

TEST_F(PfaCurDir, IsTheWorkingDirectoryAsADirectory) {
  make_dir("a/b");
  change_dir("D:\\a\\b");
  pfa* cur = pfa_cur_dir();
  ASSERT_NE(cur, nullptr);
  EXPECT_TRUE(names_test::tiles(cur));
  // pfa_cur_dir hands out the one shared record kept in pfa_cur_dir_record, not a copy, so later
  // calls return the same pointer.
  EXPECT_EQ(cur, pfa_cur_dir_record);
  EXPECT_EQ(full_name(cur), "D:\\a\\b\\");
  EXPECT_EQ(pfa_is_directory(cur), 1);
  EXPECT_EQ(component(cur, PFA_PATH), "/a/b/");
  EXPECT_EQ(cur->version, 0);
  EXPECT_EQ(pfa_cur_dir(), cur);
  // Release refuses it.
  pfa* copy = cur;
  // The refusal answers 9 and leaves the caller's pointer as it was, so the shared record stays
  // usable.
  EXPECT_EQ(pfa_free_zem_file(&copy), 9);
  EXPECT_EQ(copy, cur);
  // The drive root keeps its one separator.
  change_dir("D:\\");
  // The record is refilled in place: its name becomes the root's while the pointer is unchanged,
  // so holders of the pointer see the new directory.
  EXPECT_EQ(full_name(pfa_cur_dir()), "D:\\");
  EXPECT_EQ(pfa_cur_dir(), cur);
}

TEST_F(PfaCurDir, IsBuiltOnFirstNeedAndRebuiltOnlyOnRequest) {
  make_dir("x");
  EXPECT_EQ(pfa_cur_dir_record, nullptr);
  EXPECT_EQ(full_name(pfa_cur_dir()), "D:\\");
  DWORD error = 0;
  ASSERT_TRUE(compat_path_set_current("D:\\x", error));
  // Changing the working directory beneath the layer leaves the cached name stale until
  // pfa_init_cur_dir(nullptr) reads it again.
  EXPECT_EQ(full_name(pfa_cur_dir()), "D:\\");
  pfa_init_cur_dir(nullptr);
  EXPECT_EQ(full_name(pfa_cur_dir()), "D:\\x\\");
}

TEST_F(PfaCurDir, AGivenAbsolutePfaIsCopiedNotOpen) {
  Record given;
  parse(given, "C:\\given\\dir\\");
  // PFA_F_OPEN is set only for the call, so the copy's cleared flag and null stream show the open
  // state is not carried over.
  given->flags |= PFA_F_OPEN;
  pfa_init_cur_dir(given);
  given->flags &= ~PFA_F_OPEN;
  pfa* cur = pfa_cur_dir();
  EXPECT_EQ(full_name(cur), "C:\\given\\dir\\");
  EXPECT_EQ(cur->flags & PFA_F_OPEN, 0u);
  EXPECT_EQ(cur->stream, nullptr);
  // A relative one is not taken: the working directory is read instead.
  Record relative;
  parse(relative, "rel\\");
  pfa_init_cur_dir(relative);
  EXPECT_EQ(full_name(pfa_cur_dir()), "D:\\");
}

TEST_F(PfaCurDir, AWorkingDirectoryTooLongForTheNameLeavesNoLocation) {
  // 2 x 60 three-byte characters: well inside MAX_PATH in UTF-16 units, beyond 259 bytes in UTF-8.
  std::string element;
  for (int i = 0; i < 60; ++i) element += "\xE6\x97\xA5";
  make_dir(element + "/" + element);
  change_dir(("D:\\" + element + "\\" + element).c_str());
  pfa* cur = pfa_cur_dir();
  ASSERT_NE(cur, nullptr);
  EXPECT_TRUE(names_test::tiles(cur));
  EXPECT_EQ(pfa_is_directory(cur), 1);
  int type = 0;
  // The directory's UTF-8 name needs more than 259 bytes, so the record is still a directory but
  // has no location.
  EXPECT_EQ(pfa_has_location(&type, cur), 0);
  // Nothing is joined onto a truncated directory: the join has no location.
  Record p;
  parse(p, "x.txt");
  EXPECT_EQ(pfa_make_absolute(p), PFA_TOO_LONG);
  EXPECT_EQ(full_name(p), "x.txt");
}

// A working directory removed before start-up leaves the current directory without a
// location: a relative name is refused, never joined onto the root. In a child, which may
// remove its own working directory; the path model then starts again as in a new process.
TEST_F(PfaCurDir, AWorkingDirectoryGoneAtStartUpLeavesNoLocation) {
  const std::string gone = at("gone");
  make_dir("gone");
  ChildResult r = run_in_child([&gone] {
    // Exit status 2 marks a failed setup, apart from 1 for a failed expectation; either fails the
    // check in the parent.
    if (chdir(gone.c_str()) != 0 || rmdir(gone.c_str()) != 0) _exit(2);
    compat_path_reset();
    pfa_init_cur_dir(nullptr);
    pfa* cur = pfa_cur_dir();
    int type = 0;
    EXPECT_TRUE(cur != nullptr && pfa_has_location(&type, cur) == 0);
    // Each form, including "..\\x.txt" that could otherwise climb from the root, is refused with
    // PFA_TOO_LONG and left as parsed.
    for (const char* text : {"x.txt", "d\\x.txt", "..\\x.txt"}) {
      Record p;
      parse(p, text);
      EXPECT_EQ(pfa_make_absolute(p), PFA_TOO_LONG) << text;
      EXPECT_EQ(full_name(p), text);
    }
    Record rooted;
    parse(rooted, "C:\\x.txt");
    // A name with its own drive and root needs no current directory, so it is still accepted
    // unchanged.
    EXPECT_EQ(pfa_make_absolute(rooted), 0);
    EXPECT_EQ(full_name(rooted), "C:\\x.txt");
    // Expectations checked in the child do not reach the parent's test, so any failure is turned
    // into exit status 1.
    if (testing::Test::HasFailure()) _exit(1);
  });
  EXPECT_TRUE(r.exited_with(0)) << r.describe();
}

namespace {

// One handler's behaviour: the answer it returns, the pfa it hands back through result, and the
// call log shared by all handlers, into which it pushes its key.
struct Supply {
  int answer;
  pfa* supplied;
  std::vector<int>* calls;
};
int supplying_handler(int key, void* data, pfa* file, void** result) {
  auto* s = static_cast<Supply*>(data);
  s->calls->push_back(key);
  // Each handler must see the shared current-directory record and a null result, even after an
  // earlier handler set its result and was passed over.
  EXPECT_EQ(file, pfa_cur_dir_record);
  EXPECT_EQ(*result, nullptr);
  *result = s->supplied;
  return s->answer;
}

}  // namespace

TEST_F(PfaCurDir, TheFirstHandlerOfEventOneThatAnswersWithAPfaSuppliesIt) {
  Record first, second;
  parse(first, "C:\\first\\");
  parse(second, "C:\\second\\");
  std::vector<int> calls;
  // Key order: 10 answers 0 with a pfa, 20 answers 1 without, 30 and 40 answer with pfas.
  Supply s10{0, first, &calls}, s20{1, nullptr, &calls}, s30{7, second, &calls}, s40{1, first, &calls};
  int row = pfa_ctpfa_register();
  ASSERT_GE(row, 0);
  // Registering again gives the same row.
  EXPECT_EQ(pfa_ctpfa_register(), row);
  ASSERT_EQ(zem_notification_test_add_handler(row, PFA_EVENT_CUR_DIR, 40, supplying_handler, &s40), 0);
  ASSERT_EQ(zem_notification_test_add_handler(row, PFA_EVENT_CUR_DIR, 20, supplying_handler, &s20), 0);
  ASSERT_EQ(zem_notification_test_add_handler(row, PFA_EVENT_CUR_DIR, 30, supplying_handler, &s30), 0);
  ASSERT_EQ(zem_notification_test_add_handler(row, PFA_EVENT_CUR_DIR, 10, supplying_handler, &s10), 0);
  // Handlers run in key order whatever order they were added in: 10 answers 0 and 20 gives no pfa,
  // so both are passed over, 30 answers 7 with a pfa and is taken, and 40 is never called, so any
  // nonzero answer counts when a pfa comes with it.
  EXPECT_EQ(pfa_cur_dir(), second);
  EXPECT_EQ(calls, (std::vector<int>{10, 20, 30}));
  // Other events are not walked.
  ASSERT_EQ(zem_notification_test_remove_handler(row, PFA_EVENT_CUR_DIR, 30), 0);
  ASSERT_EQ(zem_notification_test_remove_handler(row, PFA_EVENT_CUR_DIR, 40), 0);
  // With 30 and 40 removed, 10 and 20 supply nothing; the event-4 handler would supply but is not
  // called, so the layer's own record comes back.
  ASSERT_EQ(zem_notification_test_add_handler(row, 4, 50, supplying_handler, &s40), 0);
  EXPECT_EQ(pfa_cur_dir(), pfa_cur_dir_record);
}

// ---- the home directory -------------------------------------------------------------------------

TEST_F(PfaHomeDir, FromTheEnvironment) {
  // Values of 260 bytes are refused as they are; a long one that fits is taken.
  const std::string home_260 = "C:\\" + std::string(257, 'h');
  // "C:" plus the 258 bytes of path_258 makes 260 and is refused, while path_200 fits; home_260 is
  // "C:\\" plus 257 bytes, 260 in all.
  const std::string path_200 = "\\" + std::string(199, 'p'), path_258 = "\\" + std::string(257, 'p');
  // HOME wins over the other variables and HOMESHARE over HOMEDRIVE, HOMEDRIVE and HOMEPATH are
  // needed together, one trailing separator is added when missing, a $ variable in HOME is
  // expanded, and a HOME starting with ~ answers 1 even where HOMEDRIVE and HOMEPATH would give a
  // home.
  const struct {
    const char* home;
    const char* share;
    const char* drive;
    const char* path;
    int result;
    const char* full;  // when the result is 0 and the name can be composed
  } cases[] = {
      {nullptr, nullptr, "C:", "\\Users\\x", 0, "C:\\Users\\x\\"},
      {nullptr, nullptr, "C:", "\\Users\\x\\", 0, "C:\\Users\\x\\"},
      {nullptr, "\\\\srv\\c$", "C:", "\\u", 0, "\\\\srv\\c$\\u\\"},
      {"C:\\home\\me", nullptr, "E:", "\\other", 0, "C:\\home\\me\\"},
      {"C:\\home\\me\\", nullptr, nullptr, nullptr, 0, "C:\\home\\me\\"},
      {"C:\\home\\r.prt", nullptr, nullptr, nullptr, 0, "C:\\home\\r.prt\\"},
      {"$MORVIK_HOME_TOP\\me", nullptr, nullptr, nullptr, 0, "C:\\top\\me\\"},
      {nullptr, nullptr, "C:", nullptr, 1, nullptr},
      {nullptr, nullptr, nullptr, "\\Users\\x", 1, nullptr},
      {nullptr, nullptr, nullptr, nullptr, 1, nullptr},
      {nullptr, nullptr, "C:", path_200.c_str(), 0, nullptr},
      {nullptr, nullptr, "C:", path_258.c_str(), 1, nullptr},
      {home_260.c_str(), nullptr, "C:", "\\u", 1, nullptr},
      // A home that names itself is none, and nothing recurses.
      {"~", nullptr, nullptr, nullptr, 1, nullptr},
      {"~/x", nullptr, nullptr, nullptr, 1, nullptr},
      {"~\\x", nullptr, "C:", "\\Users\\x", 1, nullptr},
  };
  compat_test::saved_environment top;
  top.keep("MORVIK_HOME_TOP");
  // The value the "$MORVIK_HOME_TOP\\me" row expands into "C:\\top\\me\\".
  ASSERT_EQ(crt::_putenv("MORVIK_HOME_TOP=C:\\top"), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.home ? c.home : "-") + " " + (c.share ? c.share : "-") + " " +
                 (c.drive ? c.drive : "-") + " " + (c.path ? c.path : "-"));
    // A successful home is kept between calls, as the next test shows, so the state is reset
    // before each row or every row would see the first row's home.
    pfa_services_test_reset();
    const std::pair<const char*, const char*> values[] = {
        {"HOME", c.home}, {"HOMESHARE", c.share}, {"HOMEDRIVE", c.drive}, {"HOMEPATH", c.path}};
    // An unset value is written as the name and "=" with nothing after it, which the rows treat as
    // absent.
    for (const auto& [name, value] : values) ASSERT_EQ(crt::_putenv((std::string(name) + "=" + (value ? value : "")).c_str()), 0);
    Record home;
    EXPECT_EQ(CHECKED(home, pfa_home_dir(home)), c.result);
    if (c.result == 0) {
      if (c.full != nullptr) {
        EXPECT_EQ(full_name(home), c.full);
      }
      EXPECT_EQ(pfa_is_directory(home), 1);
      // Every accepted home is a directory record with an empty name component.
      EXPECT_EQ(component(home, PFA_NAME), "");
    }
  }
}

TEST_F(PfaHomeDir, AFailureIsTriedAgainAndASuccessIsKept) {
  ASSERT_EQ(crt::_putenv("HOME="), 0);
  ASSERT_EQ(crt::_putenv("HOMESHARE="), 0);
  ASSERT_EQ(crt::_putenv("HOMEPATH="), 0);
  ASSERT_EQ(crt::_putenv("HOMEDRIVE=C:"), 0);
  Record home;
  // The first lookup fails with HOMEPATH empty, and the failure is not kept: the next call, once
  // HOMEPATH is set, succeeds.
  EXPECT_EQ(pfa_home_dir(home), 1);
  ASSERT_EQ(crt::_putenv("HOMEPATH=\\Users\\x"), 0);
  EXPECT_EQ(CHECKED(home, pfa_home_dir(home)), 0);
  EXPECT_EQ(full_name(home), "C:\\Users\\x\\");
  ASSERT_EQ(crt::_putenv("HOME=C:\\elsewhere"), 0);
  Record again;
  // The later HOME is ignored: the home kept from the earlier call is copied into the new record.
  EXPECT_EQ(CHECKED(again, pfa_home_dir(again)), 0);
  EXPECT_EQ(full_name(again), "C:\\Users\\x\\");
  // A lone ~ names it.
  Record tilde;
  parse(tilde, "~\\notes.txt");
  // The home put in place of "~" is the kept one, not one read again.
  EXPECT_EQ(full_name(tilde), "C:\\Users\\x\\notes.txt");
  // An open output is refused by the copy.
  again->flags |= PFA_F_OPEN;
  EXPECT_EQ(pfa_home_dir(again), PFA_IS_OPEN);
  again->flags &= ~PFA_F_OPEN;
}

// ---- absolute names -----------------------------------------------------------------------------

TEST_F(PfaAbsolute, Cases) {
  // With D:\\w current, relative and drive-relative names join onto it, a lower-case drive letter
  // comes out upper-case, "D:" alone names the directory itself and ".." is resolved; a name
  // rooted without a drive stays as it is, and an unknown drive or a prefix that is not one letter
  // answers 1 and leaves the name unchanged.
  make_dir("w/v");
  change_dir("D:\\w");
  const struct {
    const char* text;
    int result;
    const char* full;  // after the call
  } cases[] = {
      {"D:x.txt", 0, "D:\\w\\x.txt"},
      {"D:v\\x.txt", 0, "D:\\w\\v\\x.txt"},
      {"d:x.txt", 0, "D:\\w\\x.txt"},
      {"D:", 0, "D:\\w\\"},
      {"D:..\\x.txt", 0, "D:\\x.txt"},
      {"x.txt", 0, "D:\\w\\x.txt"},
      {"v\\x.txt", 0, "D:\\w\\v\\x.txt"},
      {"C:\\abs\\x.txt", 0, "C:\\abs\\x.txt"},
      {"\\rooted\\x.txt", 0, "\\rooted\\x.txt"},
      {"Q:x.txt", 1, "Q:x.txt"},        // no such drive
      {"ab:x.txt", 1, "ab:x.txt"},      // not one letter
      {"1:x.txt", 1, "1:x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record p;
    parse(p, c.text);
    EXPECT_EQ(CHECKED(p, pfa_make_absolute(p)), c.result);
    EXPECT_EQ(full_name(p), c.full);
  }
  // A null record answers PFA_INVALID.
  EXPECT_EQ(pfa_make_absolute(nullptr), PFA_INVALID);
}

TEST_F(PfaAbsolute, ADriveDirectoryTooLongForTheNameIsRefusedWhole) {
  const std::string a(120, 'a'), b(120, 'b');
  make_dir(a + "/" + b);
  DWORD error = 0;
  ASSERT_TRUE(compat_path_set_current(("D:\\" + a + "\\" + b).c_str(), error)) << error;
  ASSERT_TRUE(compat_path_set_current("C:\\", error)) << error;
  // The working directory of D: takes 245 bytes ("D:\\" 120 "\\" 120); the name made absolute
  // must still compose within 259 bytes.
  const struct {
    std::string elements;  // the relative path, '\\' after each element
    std::string name;
    int result;
  } cases[] = {
      {"", "x", 0},
      {std::string(12, 'y') + "\\", "x", 0},
      {std::string(13, 'y') + "\\", "x", 4},  // a record of 259 bytes, a full name of 260
      {std::string(100, 'y') + "\\", "x", 4},
      // The full name: "D:\\" 120 "\\" 120 "\\yyyyy\\" (251 bytes), and the name.
      {std::string(5, 'y') + "\\", std::string(8, 'n'), 0},
      {std::string(5, 'y') + "\\", std::string(9, 'n'), 4},
  };
  // In the second row 12 'y' and a separator add 13 bytes and "x" 1 to the 245, so 259 fits; one
  // more 'y' makes 260 and is refused with 4.
  for (const auto& c : cases) {
    const std::string text = "D:" + c.elements + c.name;
    SCOPED_TRACE(text);
    Record p;
    parse(p, text.c_str());
    // The path is saved so that a refused call can be shown to leave it as parsed.
    const std::string path = component(p, PFA_PATH);
    EXPECT_EQ(CHECKED(p, pfa_make_absolute(p)), c.result);
    EXPECT_EQ(component(p, PFA_NAME), c.name);
    EXPECT_EQ(component(p, PFA_DEVICE), "D");
    if (c.result != 0) {
      EXPECT_EQ(component(p, PFA_PATH), path);
    } else {
      std::string elements = c.elements;
      // The path component uses '/' where the text used '\\'.
      for (char& ch : elements) ch = ch == '\\' ? '/' : ch;
      EXPECT_EQ(component(p, PFA_PATH), "/" + a + "/" + b + "/" + elements);
    }
  }
}

// A relative name joined onto a working directory it does not fit beside is refused (4) and
// left as it was: never the drive-relative "D:name", which names a file of the drive's
// working directory.
TEST_F(PfaAbsolute, ARelativeNameThatDoesNotFitBesideTheWorkingDirectoryIsRefused) {
  const std::string a(120, 'a'), b(120, 'b');
  make_dir(a + "/" + b);
  change_dir(("D:\\" + a + "\\" + b).c_str());  // the record: "D", "/" 120 "/" 120 "/"
  const struct {
    std::string text;
    int result;
  } cases[] = {
      {std::string(10, 'n') + ".txt", 0},  // a full name of 259 bytes
      {std::string(13, 'n') + ".txt", 4},  // a record of 260
      {"s\\" + std::string(8, 'n') + ".txt", 0},
      {"s\\" + std::string(11, 'n') + ".txt", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record p;
    parse(p, c.text.c_str());
    EXPECT_EQ(CHECKED(p, pfa_make_absolute(p)), c.result);
    // On refusal the full name is the text alone, with no drive or directory added; on success it
    // is the working directory followed by the text.
    EXPECT_EQ(full_name(p), c.result == 0 ? "D:\\" + a + "\\" + b + "\\" + c.text : c.text);
  }
}

// ---- parents --------------------------------------------------------------------------------------

namespace {

// The full names the fake parent rule was asked for, and the answer it gives; 0 makes it build the
// drive list.
std::vector<std::string> location_parent_calls;
int location_parent_answer = 0;

// A location type's parent rule: records what it was asked, and makes the drive list.
int fake_make_parent(pfa* source, pfa* parent) {
  location_parent_calls.push_back(full_name(source));
  // A nonzero answer is returned without touching the parent.
  if (location_parent_answer != 0) return location_parent_answer;
  pfa* fresh = parent;
  // The recycle is given a copy of the pointer, so parent still points at the record whatever the
  // call does to its argument.
  pfa_recycle_zem_file(&fresh);
  // A device of "/" on a directory record is what the rows print as "pfafs:drives".
  pfa_set_component_str("/", parent, PFA_DEVICE);
  parent->obj_type = PFA_OBJ_DIRECTORY;
  return 0;
}

}  // namespace

// With D:\\w\\v current, a file's parent is its directory and a directory's is one level up;
// relative names are first made absolute, and ".", "" and "D:" name the working directory itself,
// so their parent is D:\\w\\. The location rule is asked only at a drive root, including the one
// "C:\\a\\..\\" resolves to.
TEST_F(PfaParent, Cases) {
  make_dir("w/v");
  ASSERT_NO_FATAL_FAILURE(change_dir("D:\\w\\v"));
  // The fake replaces the standard file system's parent rule, so each row can check whether that
  // rule was asked.
  services_test::register_types_with({extra(PfaStdFilesystem, PfaMakeParent, &fake_make_parent)});
  const struct {
    const char* text;
    int result;
    const char* parent;         // its full name when the result is 0
    const char* location_asked;  // what the location type's rule was asked, or null
  } cases[] = {
      {"C:\\a\\b\\", 0, "C:\\a\\", nullptr},
      {"C:\\a\\x.txt", 0, "C:\\a\\", nullptr},
      {"C:\\a\\x.dir", 0, "C:\\a\\", nullptr},
      {"C:\\a\\x.prt.3", 0, "C:\\a\\", nullptr},
      {"C:\\a\\", 0, "C:\\", nullptr},
      {"C:\\", 0, "pfafs:drives", "C:\\"},
      {"C:\\a\\..\\", 0, "pfafs:drives", "C:\\"},
      {"C:\\a\\b\\..\\", 0, "C:\\", nullptr},
      {"\\\\host\\c$\\a\\", 0, "\\\\host\\c$\\", nullptr},
      {"x.txt", 0, "D:\\w\\v\\", nullptr},
      {"x.dir", 0, "D:\\w\\v\\", nullptr},
      {"sub\\", 0, "D:\\w\\v\\", nullptr},
      {"..\\", 0, "D:\\", nullptr},
      {".", 0, "D:\\w\\", nullptr},
      {"", 0, "D:\\w\\", nullptr},
      {"D:", 0, "D:\\w\\", nullptr},
      {"D:sub\\", 0, "D:\\w\\v\\", nullptr},
      {"D:x.txt", 0, "D:\\w\\v\\", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    location_parent_calls.clear();
    Record source, parent;
    parse(source, c.text);
    const std::string before = full_name(source);
    EXPECT_EQ(CHECKED(parent, pfa_make_parent(source, parent)), c.result);
    // Making the parent leaves the source's name as it was.
    EXPECT_EQ(full_name(source), before);
    if (c.result == 0) {
      EXPECT_EQ(full_name(parent), c.parent);
      EXPECT_EQ(pfa_is_directory(parent), 1);
      EXPECT_EQ(component(parent, PFA_NAME), "");
      EXPECT_EQ(parent->version, 0);
    }
    EXPECT_EQ(location_parent_calls, c.location_asked ? std::vector<std::string>{c.location_asked} : std::vector<std::string>{});
    // The parent of a directory is what the parse of its own name gives.
    if (c.result == 0 && c.location_asked == nullptr) {
      Record parsed;
      parse(parsed, c.parent);
      EXPECT_EQ(std::string(parsed->name), std::string(parent->name));
      for (int i = 0; i < PFA_COMPONENT_COUNT; ++i) EXPECT_EQ(component(parsed, i), component(parent, i)) << i;
    }
    // The same record as source and parent.
    Record same;
    // Passing one record as both source and parent must give the same answer and parent name.
    parse(same, c.text);
    EXPECT_EQ(CHECKED(same, pfa_make_parent(same, same)), c.result);
    if (c.result == 0) {
      EXPECT_EQ(full_name(same), c.parent);
    }
  }
}

TEST_F(PfaParent, TheLocationTypeDecidesAtTheRoot) {
  Record source, parent;
  parse(source, "C:\\");
  // The standard file system's own rule: the root's parent is the drive list, which has none.
  EXPECT_EQ(CHECKED(parent, pfa_make_parent(source, parent)), 0);
  EXPECT_EQ(full_name(parent), "pfafs:drives");
  Record drives;
  EXPECT_EQ(pfa_make_parent(parent, drives), PFA_NO_PARENT);
  // A type without the method: no parent.
  Record other;
  parse(other, "C:\\");
  other->loc_type = PfaWorkspace;
  EXPECT_EQ(pfa_make_parent(other, parent), PFA_NO_PARENT);
  services_test::register_types_with({extra(PfaStdFilesystem, PfaMakeParent, &fake_make_parent)});
  // Whatever nonzero answer the rule gives, PFA_FAILURE and 5 included, the caller gets
  // PFA_NO_PARENT.
  for (int answer : {PFA_NO_PARENT, PFA_FAILURE, 5}) {
    location_parent_answer = answer;
    EXPECT_EQ(pfa_make_parent(source, parent), PFA_NO_PARENT) << answer;
  }
  location_parent_answer = 0;
  EXPECT_EQ(pfa_make_parent(source, parent), 0);
  EXPECT_EQ(full_name(parent), "pfafs:drives");
  // A null source or parent answers PFA_INVALID.
  EXPECT_EQ(pfa_make_parent(nullptr, parent), PFA_INVALID);
  EXPECT_EQ(pfa_make_parent(source, nullptr), PFA_INVALID);
}

namespace {

// Handler that always answers 1 with supplied_cur_dir, making that record the current directory.
pfa* supplied_cur_dir = nullptr;
int supply_cur_dir(int, void*, pfa*, void** result) {
  *result = supplied_cur_dir;
  return 1;
}

std::vector<std::string> hook_calls;
int hook_answer = 0;
// Parent hook: logs the source's full name and, only on an answer of 0, fills the parent with
// "C:\\hooked\\".
int parent_hook(pfa* source, pfa* parent) {
  hook_calls.push_back(full_name(source));
  if (hook_answer == 0) pfa_set_from_string(parent, nullptr, "C:\\hooked\\", 0);
  return hook_answer;
}

}  // namespace

// A record parsed from an empty text has no location and prints as ".\\".
TEST_F(PfaParent, ACurrentDirectoryWithoutLocationIsNoParentNotALoop) {
  Record nowhere;
  parse(nowhere, "");
  int type = 0;
  ASSERT_EQ(pfa_has_location(&type, nowhere), 0);
  supplied_cur_dir = nowhere;
  // Supplying that same record as the current directory means its parent would be sought through
  // itself; the call answers PFA_NO_PARENT instead of going round.
  ASSERT_EQ(zem_notification_test_add_handler(pfa_ctpfa_register(), PFA_EVENT_CUR_DIR, 1, supply_cur_dir, nullptr), 0);
  Record parent;
  EXPECT_EQ(pfa_make_parent(nowhere, parent), PFA_NO_PARENT);
  pfa_services_set_parent_hook(parent_hook);
  hook_calls.clear();
  hook_answer = 3;
  // The hook's answer of 3 does not change the result.
  EXPECT_EQ(pfa_make_parent(nowhere, parent), PFA_NO_PARENT);
  // The hook is asked once for the directory and once for the current directory in its place.
  EXPECT_EQ(hook_calls, (std::vector<std::string>{".\\", ".\\"}));
}

TEST_F(PfaParent, AnEmptyLocationOutsideTheFileSystemHasNoParent) {
  Record p, parent;
  parse(p, "x\\");
  p->loc_type = PfaWorkspace;
  ASSERT_EQ(pfa_set_component_str("", p, PFA_PATH), 0);
  EXPECT_EQ(pfa_make_parent(p, parent), PFA_NO_PARENT);
}

// The hook is asked only for directories: an answer of 0 gives the hook's parent, PFA_NO_PARENT is
// passed on, and any other answer, such as 5, falls back to the usual rule; a file never asks it.
TEST_F(PfaParent, TheHookIsAskedFirstForDirectories) {
  pfa_services_set_parent_hook(parent_hook);
  const struct {
    const char* text;
    int answer;
    int result;
    const char* parent;
    int asked;
  } cases[] = {
      {"C:\\a\\b\\", 0, 0, "C:\\hooked\\", 1},
      {"C:\\a\\b\\", PFA_NO_PARENT, PFA_NO_PARENT, nullptr, 1},
      {"C:\\a\\b\\", 5, 0, "C:\\a\\", 1},
      {"C:\\a\\x.txt", 0, 0, "C:\\a\\", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    hook_calls.clear();
    hook_answer = c.answer;
    Record source, parent;
    parse(source, c.text);
    EXPECT_EQ(pfa_make_parent(source, parent), c.result);
    if (c.parent) {
      EXPECT_EQ(full_name(parent), c.parent);
    }
    EXPECT_EQ(static_cast<int>(hook_calls.size()), c.asked);
  }
}

TEST_F(PfaParent, DirOf) {
  const struct {
    const char* text;
    const char* directory;
  } cases[] = {
      {"C:\\a\\x.txt", "C:\\a\\"},
      {"C:\\a\\x.prt.3", "C:\\a\\"},
      {"C:\\a\\b\\", "C:\\a\\b\\"},
      {"rel\\x.txt", "rel\\"},
      {"x.txt", ".\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Record p;
    parse(p, c.text);
    // pfa_dir_of returns a new record, freed here with an answer of 0, unlike the shared
    // current-directory record; a file gives its directory, a directory itself, and "x.txt" gives
    // ".\\", so the name is not made absolute.
    pfa* directory = pfa_dir_of(p);
    ASSERT_NE(directory, nullptr);
    EXPECT_TRUE(names_test::tiles(directory));
    EXPECT_EQ(full_name(directory), c.directory);
    EXPECT_EQ(pfa_is_directory(directory), 1);
    EXPECT_EQ(directory->version, 0);
    EXPECT_EQ(pfa_free_zem_file(&directory), 0);
  }
  // A null record gives null.
  EXPECT_EQ(pfa_dir_of(nullptr), nullptr);
}

// ---- this machine -------------------------------------------------------------------------------

namespace {

// A resolver of a small world: "workbench" is this machine as "workbench.example.org", "wb" an
// alias of it, "other" another machine, "loop" a name of the loopback address, and two
// canonical names longer than the 63 bytes a buffer of the machine name would keep.
const std::string long_prefix(70, 'l');
// Host names compare without case, as the resolver's do.
std::string lower(const char* name) {
  std::string n = name;
  // The cast to unsigned char keeps bytes above 127 valid for std::tolower.
  for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return n;
}

int small_world(const char* name, std::string& canonical, std::vector<std::string>& addresses) {
  const std::string n = lower(name);
  if (n == "workbench" || n == "wb" || n == "wb.example.org") canonical = "workbench.example.org";
  else if (n == "other") canonical = "other.example.org";
  else if (n == "loop") canonical = "localhost";
  else return 11001;
  // Every name but "loop" gets the same address, so the refused "other" rows show that a shared
  // address alone does not make a host this one.
  addresses = {n == "loop" ? std::string("\x7f\x00\x00\x01", 4) : std::string("\x0a\x00\x00\x07", 4)};
  return 0;
}
int long_world(const char* name, std::string& canonical, std::vector<std::string>& addresses) {
  const std::string n = lower(name);
  // "same" and "workbench" share one canonical name and "near" differs only in its last byte, past
  // the first 63, so the "near" row shows the whole name is compared.
  if (n == "workbench" || n == "same") canonical = long_prefix + ".a";
  else if (n == "near") canonical = long_prefix + ".b";
  else return 11001;
  addresses = {std::string("\x0a\x00\x00\x07", 4)};
  return 0;
}
// Every lookup fails, so only a name equal to this machine's own, "WORKBENCH" without case, is
// still recognized.
int no_world(const char*, std::string&, std::vector<std::string>&) { return 11001; }

}  // namespace

TEST_F(PfaLocalHost, Cases) {
  EXPECT_STREQ(pfa_local_host_name(), "WORKBENCH");
  const struct {
    compat_winsock_resolver resolver;
    const char* text;
    int location_type;  // -1: as parsed
    int result;
  } cases[] = {
      {small_world, "C:\\x.txt", -1, 1},
      {small_world, "x.txt", -1, 1},
      {small_world, "workbench:/d/x.txt", -1, 1},
      {small_world, "WorkBench:/d/x.txt", -1, 1},
      {small_world, "/////workbench///C/d/x.txt", -1, 1},
      {small_world, "h::/d/x.txt", -1, 1},
      {small_world, "wb:/d/x.txt", -1, 1},
      {small_world, "WB.example.org:/d/x.txt", -1, 1},
      {small_world, "other:/d/x.txt", -1, 0},
      {small_world, "/////other///C/d/x.txt", -1, 0},
      {small_world, "unknown:/d/x.txt", -1, 0},
      {small_world, "loop:/d/x.txt", -1, 1},
      // Another host named in a share is a location type of its own, which counts as here.
      {small_world, "\\\\other\\c$\\x.txt", -1, 1},
      {small_world, "other:/d/x.txt", PfaStdio, 1},
      {small_world, "other:/d/x.txt", NoLocation, 1},
      {long_world, "same:/d/x.txt", -1, 1},
      {long_world, "near:/d/x.txt", -1, 0},
      // This machine's own name cannot be looked up: another host is not this one.
      {no_world, "wb:/d/x.txt", -1, 0},
      {no_world, "workbench:/d/x.txt", -1, 1},
  };
  // A name with no host counts as local, and so does any host once the location type is PfaStdio
  // or NoLocation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    pfa_services_test_reset();
    compat_winsock_set_resolver(c.resolver);
    Record p;
    parse(p, c.text);
    if (c.location_type >= 0) p->loc_type = c.location_type;
    EXPECT_EQ(pfa_is_local_host(p), c.result);
  }
  // A null record answers -1, apart from the 0 and 1 of a real answer.
  EXPECT_EQ(pfa_is_local_host(nullptr), -1);
}

// ---- accessors ----------------------------------------------------------------------------------

namespace {

int versioning_answer = 0;
int fake_versioning(pfa*) { return versioning_answer; }
// Location-string method for PfaWorkspace: checks the layer passes a PFA_NAME_SIZE capacity and a
// zero short length, writes "fake:" with length 5, and answers 3 so the caller can be seen to pass
// the answer on.
int fake_location_string(pfa*, void* buffer, void* length, int capacity) {
  EXPECT_EQ(capacity, PFA_NAME_SIZE);
  EXPECT_EQ(*static_cast<short*>(length), 0);
  std::strcpy(static_cast<char*>(buffer), "fake:");
  *static_cast<short*>(length) = 5;
  return 3;
}

}  // namespace

TEST_F(PfaAccessors, ObjectAndLocationTypes) {
  Record file, directory;
  parse(file, "C:\\a\\x.txt");
  parse(directory, "C:\\a\\");
  EXPECT_EQ(pfa_get_obj_type(file), file->obj_type);
  EXPECT_EQ(pfa_get_obj_type(directory), PFA_OBJ_DIRECTORY);
  EXPECT_EQ(pfa_get_obj_type(nullptr), -1);
  EXPECT_EQ(pfa_is_std_filesystem(file), 1);
  EXPECT_EQ(pfa_is_std_filesystem(nullptr), 0);
  file->loc_type = PfaStdio;
  EXPECT_EQ(pfa_is_std_filesystem(file), 0);
  file->loc_type = PfaStdFilesystem;
  // At level 9998 the call traces its name and a message; at 1 it reports nothing.
  const std::string traced = ReportsOf([&] { pfa_get_obj_type(file); }, 9998);
  EXPECT_NE(traced.find("pfa_get_obj_type"), std::string::npos);
  EXPECT_NE(traced.find("Getting the object type"), std::string::npos);
  EXPECT_EQ(ReportsOf([&] { pfa_get_obj_type(file); }, 1), "");
}

TEST_F(PfaAccessors, LocationStrings) {
  Record p;
  parse(p, "C:\\dir\\sub\\x.txt");
  char out[PFA_NAME_SIZE] = "stale";
  int type = -9;
  EXPECT_EQ(pfa_get_location_string(p, out, &type), 0);
  // The location string is the directory part with its trailing separator, and the location type
  // is written through type.
  EXPECT_STREQ(out, "C:\\dir\\sub\\");
  EXPECT_EQ(type, PfaStdFilesystem);
  type = -9;
  // A null buffer or type pointer is skipped while the other output is still written.
  EXPECT_EQ(pfa_get_location_string(p, nullptr, &type), 0);
  EXPECT_EQ(type, PfaStdFilesystem);
  EXPECT_EQ(pfa_get_location_string(p, out, nullptr), 0);
  std::strcpy(out, "stale");
  EXPECT_EQ(pfa_get_neutral_location(out, p), 0);
  // The neutral form uses '/' and puts the drive after "///".
  EXPECT_STREQ(out, "///C/dir/sub/");
  EXPECT_EQ(pfa_get_neutral_location(nullptr, p), 0);
  EXPECT_EQ(pfa_get_location_string(nullptr, out, &type), PFA_INVALID);
  EXPECT_EQ(pfa_get_neutral_location(out, nullptr), PFA_INVALID);
  // A type without the methods answers -1; the method's own answer is passed on.
  p->loc_type = PfaWorkspace;
  EXPECT_EQ(pfa_get_location_string(p, out, &type), PFA_NO_METHOD);
  // Even without the method the type is written out.
  EXPECT_EQ(type, PfaWorkspace);
  EXPECT_EQ(pfa_get_neutral_location(out, p), PFA_NO_METHOD);
  services_test::register_types_with({extra(PfaWorkspace, PfaGetLocationString, &fake_location_string),
                                      extra(PfaWorkspace, PfaGetNeutralLocation, &fake_location_string)});
  EXPECT_EQ(pfa_get_location_string(p, out, &type), 3);
  EXPECT_STREQ(out, "fake:");
  EXPECT_EQ(pfa_get_neutral_location(out, p), 3);
}

TEST_F(PfaAccessors, Flags) {
  Record p;
  parse(p, "C:\\x.txt");
  EXPECT_EQ(pfa_set_hidden_flag(p, 1), 0);
  EXPECT_EQ(p->flags & PFA_F_HIDDEN, PFA_F_HIDDEN);
  // The answer is the flag's previous state: 0 when first set, 1 when set again with 7 or cleared,
  // 0 when cleared again; any nonzero value sets it.
  EXPECT_EQ(pfa_set_hidden_flag(p, 7), 1);
  EXPECT_EQ(pfa_set_hidden_flag(p, 0), 1);
  EXPECT_EQ(p->flags & PFA_F_HIDDEN, 0u);
  EXPECT_EQ(pfa_set_hidden_flag(p, 0), 0);
  EXPECT_EQ(pfa_set_hidden_flag(nullptr, 1), 0);
  EXPECT_EQ(pfa_is_instance(p), 0);
  p->flags |= PFA_F_INSTANCE;
  EXPECT_EQ(pfa_is_instance(p), 1);
  EXPECT_EQ(pfa_is_instance(nullptr), 0);
  EXPECT_TRUE(names_test::tiles(p));
}

TEST_F(PfaAccessors, LocationVersioning) {
  Record p;
  parse(p, "C:\\x.txt");
  // Without a method the answer is 1; a null record gives 0.
  EXPECT_EQ(pfa_loc_versioning(p), 1);  // no method
  EXPECT_EQ(pfa_loc_versioning(nullptr), 0);
  services_test::register_types_with({extra(PfaStdFilesystem, PfaLocGetVersioning, &fake_versioning)});
  const struct {
    int answer;
    int result;
  } cases[] = {{-1, 1}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {0x100, 0}, {0x102, 1}, {-2, 1}, {-3, 0}};
  // The cases fit one rule: the answer is 1 when the method's result has the bit of value 2 set,
  // so 0x102 gives 1, 0x100 gives 0, and -3, whose two's-complement bits end in 101, gives 0.
  for (const auto& c : cases) {
    versioning_answer = c.answer;
    EXPECT_EQ(pfa_loc_versioning(p), c.result) << c.answer;
  }
}

// The answer is 1 when the mode holds a lower-case 'w' or 'a' anywhere; "r+" alone gives 0, as do
// "W" and a null mode.
TEST(PfaModeText, WritesWhenItHoldsWOrA) {
  const struct {
    const char* mode;
    int result;
  } cases[] = {{"w", 1}, {"a", 1}, {"r+w", 1}, {"ab", 1}, {"wb", 1}, {"r", 0}, {"r+", 0}, {"rb", 0}, {"", 0}, {"W", 0},
               {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(pfa_mode_is_write(c.mode), c.result) << (c.mode ? c.mode : "null");
}
