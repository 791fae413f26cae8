// The fatal-error handler, its hook, the start-up switches and the environment queries.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <string>

#include "baselib/tests/abort_hook.h"
#include "baselib/base/btkabort.h"
#include "baselib/base/btkenv.h"
#include "baselib/base/btkstate.h"
#include "baselib/base/btkstatic.h"
#include "baselib/strings/btkstring.h"
#include "baselib/tests/child.h"

namespace {

// Sets `name` to `value`, or unsets it when `value` is null.
void put_env(const char* name, const char* value) {
  // Setting and unsetting go through one helper so that a null column in a case table removes a
  // variable left over from the previous case.
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// Filled by dismissing_hook; the child prints it after btk_abort returns, which shows the hook got
// the message, path and line unchanged.
std::string seen;
int dismissing_hook(const char* message, const char* path, int line) {
  seen = std::string(message) + "|" + path + "|" + std::to_string(line);
  return 0;
}
// Returning 1 declines the error: btk_abort then goes on to print the message and end the process.
int declining_hook(const char* message, const char* path, int line) {
  printf("hook saw %s %s %d\n", message, path, line);
  return 1;
}

TEST(Abort, HookThatReturnsZeroDismissesTheError) {
  // The hook is named inside the child, so the variable carries the child's pid, which is the one
  // btk_abort looks up.
  ChildResult r = run_in_child([] {
    name_abort_hook(dismissing_hook);
    btk_abort("boom", "baselib/x", 12);
    printf("returned with %s", seen.c_str());
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "returned with boom|baselib/x|12");
}

TEST(Abort, HookThatDeclinesLetsMessageAndExitFollow) {
  ChildResult r = run_in_child([] {
    name_abort_hook(declining_hook);
    // With nointeract off, the declined error ends with exit status 1 rather than the exception,
    // and the output is the hook's line followed by the message.
    theCTState.nointeract = false;
    btk_abort("boom", "baselib/x", 12);
    printf("returned");
  });
  EXPECT_TRUE(r.exited_with(1)) << r.describe();
  EXPECT_EQ(r.out, "hook saw boom baselib/x 12\nboom\n");
}

TEST(Abort, WithoutHookEndsWithStatusOneOrUnderNointeractWithTheException) {
  struct Case {
    const char* nointeract;  // null: unset
    const char* message;
    std::string out;
    bool exception;
  };
  // Any NOINTERACT value, even the empty string, turns the ending into SIGABRT with 0xC0000025 on
  // standard error; a null message prints nothing before the notice.
  const Case cases[] = {
      {nullptr, "fatal thing", "fatal thing\n", false},
      {nullptr, nullptr, "", false},
      {"", "fatal thing", "fatal thing\nNointeractive mode - aborting.\n", true},
      {"1", nullptr, "Nointeractive mode - aborting.\n", true},
  };
  for (const Case& c : cases) {
    ChildResult r = run_in_child([&c] {
      // No hook may be named for this child's pid, or the hook would decide the outcome instead of
      // NOINTERACT.
      unname_abort_hook();
      put_env("NOINTERACT", c.nointeract);
      // The switches were read at start-up, so they must be read again after the environment
      // changes.
      btk_static_init_state_flags();
      btk_abort(c.message, "baselib/x", 1);
    });
    EXPECT_EQ(r.out, c.out) << r.describe();
    if (c.exception) {
      EXPECT_TRUE(r.killed_by(SIGABRT)) << r.describe();
      EXPECT_NE(r.err.find("0xC0000025"), std::string::npos) << r.err;
    } else {
      EXPECT_TRUE(r.exited_with(1)) << r.describe();
    }
  }
}

TEST(FindHook, ParsesThePointerNamedForThisProcess) {
  std::string name = "BTK_SOME_HOOK:" + std::to_string(getpid());
  // The variable is named "BTK_" + the asked name + ":" + pid; a value that does not parse as a
  // pointer also gives null.
  EXPECT_EQ(btk_find_hook("SOME_HOOK"), nullptr);
  setenv(name.c_str(), "not a pointer", 1);
  EXPECT_EQ(btk_find_hook("SOME_HOOK"), nullptr);
  char value[64];
  snprintf(value, sizeof value, "%p", reinterpret_cast<void*>(&dismissing_hook));
  setenv(name.c_str(), value, 1);
  EXPECT_EQ(reinterpret_cast<void*>(btk_find_hook("SOME_HOOK")), reinterpret_cast<void*>(&dismissing_hook));
  // Another process's hook is not ours.
  EXPECT_EQ(btk_find_hook("OTHER_HOOK"), nullptr);
  unsetenv(name.c_str());
}

TEST(Switches, AVariableThatExistsCountsAsSetWhateverItsValue) {
  struct Case {
    const char* nointeract;
    const char* hardmemdebug;
    const char* noexit;
    baselibState expected;
  };
  // The expected braces follow baselibState's field order (nointeract, noexit, hardmemdebug), not
  // the order of the Case columns: HARDMEMDEBUG "0" sets the third field.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {false, false, false}},
      {"", nullptr, nullptr, {true, false, false}},
      {nullptr, "0", nullptr, {false, false, true}},
      {nullptr, nullptr, "no", {false, true, false}},
      {"x", "", "", {true, true, true}},
  };
  // theCTState is process-wide and this test runs in the parent, so the switches are put back for
  // later tests.
  baselibState saved = theCTState;
  for (const Case& c : cases) {
    put_env("NOINTERACT", c.nointeract);
    put_env("HARDMEMDEBUG", c.hardmemdebug);
    put_env("NOEXIT", c.noexit);
    btk_static_init_state_flags();
    EXPECT_EQ(theCTState.nointeract, c.expected.nointeract);
    EXPECT_EQ(theCTState.noexit, c.expected.noexit);
    EXPECT_EQ(theCTState.hardmemdebug, c.expected.hardmemdebug);
  }
  unsetenv("NOINTERACT");
  unsetenv("HARDMEMDEBUG");
  unsetenv("NOEXIT");
  theCTState = saved;
}

TEST(Environment, GetenvFlagLeavesTheValueAloneWhenUnset) {
  const char* value = "untouched";
  unsetenv("MORVIK_UNSET_FLAG");
  EXPECT_FALSE(btk_getenv_flag("MORVIK_UNSET_FLAG", &value));
  EXPECT_STREQ(value, "untouched");
  setenv("MORVIK_SET_FLAG", "", 1);
  // The lookup is given a lower-case name and still finds the variable, and the empty value is
  // written back.
  EXPECT_TRUE(btk_getenv_flag("morvik_set_flag", &value));
  EXPECT_STREQ(value, "");
  unsetenv("MORVIK_SET_FLAG");
}

TEST(Environment, MachineTypeIsAnsweredFromAltZmt) {
  struct Case {
    const char* alt_zmt;
    const char* zmt;
    const char* asked;
    bool found;
    const char* value;
  };
  // ALT_ZMT wins over ZEM_MACHINE_TYPE. A lookup that fails leaves "previous" in the string, and
  // the rule applies only to the exact upper-case name.
  const Case cases[] = {
      {"sun4", "i486_nt", "ZEM_MACHINE_TYPE", true, "sun4"},
      {nullptr, "i486_nt", "ZEM_MACHINE_TYPE", true, "i486_nt"},
      {nullptr, nullptr, "ZEM_MACHINE_TYPE", false, "previous"},
      {"sun4", nullptr, "ZEM_MACHINE_TYPEX", false, "previous"},
      {"sun4", nullptr, "zem_machine_type", false, "previous"},  // the rule is case-sensitive
  };
  for (const Case& c : cases) {
    put_env("ALT_ZMT", c.alt_zmt);
    put_env("ZEM_MACHINE_TYPE", c.zmt);
    btkMBString value;
    value.Assign("previous");
    EXPECT_EQ(btk_getenv_string(c.asked, value), c.found) << c.asked;
    EXPECT_STREQ(value.c_str(), c.value) << c.asked;
  }
  unsetenv("ALT_ZMT");
  unsetenv("ZEM_MACHINE_TYPE");
}

TEST(Exports, PlatformNames) {
  EXPECT_STREQ(ZEM_MACHINE_TYPE, "i486_nt");
  EXPECT_STREQ(ZEM_OS_TYPE, "WIN32");
}

}  // namespace
