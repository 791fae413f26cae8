// The language tests' one kind of world: a forked child with a process language and the
// Unicode switch of the tests' choosing, since both are settled once per process.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "baselib/tests/child.h"
#include "baselib/unicode/uni_tables.h"
#include "platform/langtext/langtext_seams.h"
#include "platform/locale/lang_code.h"

// Runs `body` in a child with `language` set and Unicode on or off; the child ends with status 1
// when an expectation failed in it (its output, the failures included, is in the result).
inline ChildResult in_language(int language, bool unicode, const std::function<void()>& body) {
  return run_in_child([&] {
    uni_unicode_disabled = unicode ? 0 : 1;
    lang_set_language(language);
    langtext_seam_reset_case_ranges();
    body();
    if (testing::Test::HasFailure()) _exit(1);
  });
}

// The same, expecting the child to pass.
inline void expect_passes_in_language(int language, bool unicode, const std::function<void()>& body) {
  ChildResult r = in_language(language, unicode, body);
  EXPECT_TRUE(r.exited_with(0)) << "language " << language << (unicode ? ", Unicode on\n" : ", Unicode off\n")
                                << r.describe();
}
