// btkObject and the reference-counted strings: counts under copy, assignment and release, the
// shared empty strings held by identity, copy on write, assigning from the string's own buffer,
// formatting of any length; the multibyte operations and the multibyte mode's start-up.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <string>
#include <utility>

#include "baselib/strings/btkobject.h"
#include "baselib/strings/btkstring.h"
#include "baselib/tests/child.h"
#include "compat/crt/locale.h"

namespace {

// --- btkObject ----------------------------------------------------------------------------------

int deleted = 0;
struct Counted : btkObject {
  ~Counted() override { ++deleted; }
};

TEST(BtkObject, CountsAndDeletesAtTheLastRelease) {
  deleted = 0;
  auto* o = new Counted;
  EXPECT_EQ(o->RefCount(), 0);
  EXPECT_EQ(o->AddRef(), o);
  EXPECT_EQ(o->AddRef(), o);
  EXPECT_EQ(o->RefCount(), 2);
  EXPECT_EQ(o->Release(), 1);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(o->Clone(), nullptr);
  EXPECT_EQ(o->Kind(7), 32);
  o->Reserved();
  EXPECT_EQ(o->Release(), 0);  // count 1 released once: deleted
  EXPECT_EQ(deleted, 1);
}

// --- Counts under copy, assignment and release -------------------------------------------------

TEST(RefString, CopiesShareOneBufferAndTheLastReleaseFreesIt) {
  btkMBString a("shared text");
  EXPECT_EQ(a.Count(), 1);
  {
    btkMBString b = a;
    EXPECT_EQ(b.Chars(), a.Chars());
    EXPECT_EQ(a.Count(), 2);
    btkMBString c;
    c = b;
    EXPECT_EQ(a.Count(), 3);
    c = c;  // self-assignment changes nothing
    EXPECT_EQ(a.Count(), 3);
    btkMBString d = std::move(c);  // a move takes the reference over
    EXPECT_EQ(c.Chars(), nullptr);
    EXPECT_EQ(a.Count(), 3);
    d.Release();
    EXPECT_EQ(d.Chars(), nullptr);
    EXPECT_EQ(a.Count(), 2);
    d.ReleaseIfSet();  // null: nothing
    d.Release();
    EXPECT_EQ(a.Count(), 2);
  }
  EXPECT_EQ(a.Count(), 1);
  btkMBString e("other");
  e = a;  // drops "other" (its last reference), shares a's buffer
  EXPECT_EQ(a.Count(), 2);
  EXPECT_STREQ(e, "shared text");
  e.Assign("changed");  // copy on write: a keeps its text
  EXPECT_STREQ(a, "shared text");
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(e.Count(), 1);
}

TEST(RefString, TruncatingASharedBufferMakesItPrivate) {
  btkMBString a("hello");
  btkMBString b = a;
  b.Truncate(3);
  EXPECT_STREQ(b, "hel");
  EXPECT_STREQ(a, "hello");
  EXPECT_NE(a.Chars(), b.Chars());
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(b.Count(), 1);
  const char* before = b.Chars();
  b.Truncate(2);  // a sole owner shrinks in place
  EXPECT_EQ(b.Chars(), before);
  EXPECT_STREQ(b, "he");
  EXPECT_EQ(b.Capacity(), 3);
  b.Truncate(0);
  EXPECT_TRUE(b.IsSharedEmpty());
  EXPECT_EQ(b.Chars(), btk_empty_string());
}

// --- The shared empty strings ------------------------------------------------------------------

TEST(RefString, TheSharedEmptyStringsAreKnownByTheirAddress) {
  const char* empty = btk_empty_string();
  EXPECT_EQ(btk_empty_string, btk_empty_string_cached);  // the global initialiser built it
  EXPECT_EQ(btk_empty_wstring, btk_empty_wstring_cached);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(*btk_empty_wstring(), 0);

  btkMBString s;
  EXPECT_EQ(s.Chars(), empty);
  s.Assign("");
  EXPECT_EQ(s.Chars(), empty);
  EXPECT_EQ(btkRefString::InitNarrow(0).Chars(), empty);
  EXPECT_EQ(btkRefString::InitWide(0).Chars(), reinterpret_cast<const char*>(btk_empty_wstring()));

  // A private buffer whose text is empty is not the shared string: it is released as any.
  btkRefString own = btkRefString::InitNarrow(8);
  own.MutableChars()[0] = '\0';
  EXPECT_FALSE(own.IsSharedEmpty());
  btkRefString copy = own;
  EXPECT_EQ(own.Count(), 2);
  copy.Release();
  EXPECT_EQ(own.Count(), 1);
}

TEST(RefString, ReleaseAndReallocateSpareTheSharedEmptyStrings) {
  const char* empty = btk_empty_string();
  btkMBString s;
  s.Release();  // only forgotten
  EXPECT_EQ(s.Chars(), nullptr);
  EXPECT_STREQ(btk_empty_string(), "");
  btkMBString t;
  t.ReleaseIfSet();
  EXPECT_EQ(t.Chars(), nullptr);
  btkMBString u;
  u.Reallocate(1);  // a new private buffer: the shared one is never written into
  EXPECT_NE(u.Chars(), empty);
  EXPECT_EQ(u.Count(), 1);
  u.MutableChars()[0] = 'x';
  EXPECT_STREQ(empty, "");
  btkRefString w = btkRefString::InitWide(0);
  w.Reallocate(4);
  EXPECT_NE(w.Chars(), reinterpret_cast<const char*>(btk_empty_wstring()));
  EXPECT_EQ(*btk_empty_wstring(), 0);
  {
    btkMBString many[3];
    for (auto& m : many) EXPECT_EQ(m.Chars(), empty);
  }  // destroying holders of the shared string frees nothing
  EXPECT_STREQ(btk_empty_string(), "");
}

// --- Assign ----------------------------------------------------------------------------------------

TEST(RefString, AssignCases) {
  btkMBString s("hello world");
  s.Assign(s.Chars() + 6);  // from its own characters
  EXPECT_STREQ(s, "world");
  btkMBString shared = s;
  s.Assign(s.Chars() + 2);  // from a buffer another holder shares
  EXPECT_STREQ(s, "rld");
  EXPECT_STREQ(shared, "world");
  s.Assign(s.Chars());  // itself
  EXPECT_STREQ(s, "rld");

  btkMBString t("abcdefgh");
  t.Truncate(2);
  t.Assign(t.Chars() + 4);  // past the shortened text, still inside the block
  EXPECT_STREQ(t, "efgh");

  std::string big(5000, 'z');
  t.Assign(big.c_str());
  EXPECT_EQ(std::string(t), big);
  t.Assign(nullptr);
  EXPECT_EQ(t.Chars(), nullptr);
  EXPECT_STREQ(t, "");
  t.Assign("back");
  EXPECT_STREQ(t, "back");
}

TEST(RefString, InitNarrowAndWideHaveRoomAndATerminator) {
  btkRefString n = btkRefString::InitNarrow(5);
  EXPECT_EQ(n.Capacity(), 6);
  EXPECT_EQ(n.Chars()[5], '\0');
  btkRefString w = btkRefString::InitWide(5);
  EXPECT_EQ(w.Capacity(), 12);
  EXPECT_EQ(reinterpret_cast<const char16_t*>(w.Chars())[5], 0);
}

// --- Formatting ----------------------------------------------------------------------------------

TEST(MBString, FormatMeasuresFirstSoLongTextsAreWhole) {
  for (size_t length : {0u, 1u, 1023u, 1024u, 1025u, 70000u}) {
    std::string arg(length, 'k');
    btkMBString s;
    s.InitFormat("<%s>", arg.c_str());
    EXPECT_EQ(std::string(s), "<" + arg + ">") << length;
    EXPECT_EQ(s.Capacity(), static_cast<int>(length) + 3) << length;
  }
  btkMBString s;
  s.InitFormat("%s", "");
  EXPECT_TRUE(s.IsSharedEmpty());
  s.InitFormat("%d-%s", 42, "x");
  EXPECT_STREQ(s, "42-x");
  s.InitFormat("[%s|%s]", s.c_str(), s.c_str());  // arguments inside the string itself
  EXPECT_STREQ(s, "[42-x|42-x]");
}

// --- Multibyte operations --------------------------------------------------------------------------

TEST(MBSFunc, OperationsAndCharacterComparison) {
  btkMBString s;  // a btkMBStrFunc: the operations exist from then on
  ASSERT_NE(btkMBStrFunc::mbsMode, nullptr);
  btkOBSFunc& f = *btkMBStrFunc::mbsMode;
  EXPECT_EQ(f.IsMultiByte(), 1);
  EXPECT_EQ(f.CharCmp("b", "a"), 1);
  EXPECT_EQ(f.CharCmp("a", "b"), -1);
  EXPECT_EQ(f.CharCmp("\xC3\xA9", "\xC3\xA9"), 0);
  EXPECT_EQ(f.CharCmp("\xC3\xA9", "\xC3\xA8"), 1);
  EXPECT_EQ(btk_mbs_charcmp("\xC3\xA8", "\xC3\xA9"), -1);
  EXPECT_EQ(btk_mbs_charcmp("\xC3\xA9", "e"), 0xC3 - 'e');  // one side has one byte
  EXPECT_EQ(f.CharLen("a"), 1);
  EXPECT_EQ(f.CharLen(""), 1);
  EXPECT_EQ(f.StrLen("a\xC3\xA9\xF0\x9F\x98\x80"), 4);  // UTF-16 units: a, e-acute, a pair
  EXPECT_EQ(f.StrColl("a", "b") < 0, true);
  const char* empty = "";
  EXPECT_EQ(f.StrStr(empty, ""), empty);
  const char* text = "find the needle";
  EXPECT_EQ(f.StrStr(text, "needle"), text + 9);
  EXPECT_EQ(f.StrSpn("aab", "a"), 2u);
  EXPECT_EQ(f.StrCSpn("aab", "b"), 2u);
  char upper[] = "abc";
  EXPECT_STREQ(f.StrUpr(upper), "ABC");
  EXPECT_STREQ(f.StrLwr(upper), "abc");
  EXPECT_EQ(f.StrNByteCount("a\xC3\xA9", 2), 3u);
  EXPECT_EQ(f.StrNCharCount("a\xC3\xA9", 2), 1u);
}

TEST(MBSMode, SetModeReadsTheCharacterTypeLocale) {
  ChildResult r = run_in_child([] {
    crt::setlocale(crt::CRT_LC_CTYPE, "C");
    int c = btk_set_mbs_mode(0);
    bool c_flag = btk_mbs_c_locale();
    crt::setlocale(crt::CRT_LC_CTYPE, "english");
    int english = btk_set_mbs_mode(0);
    printf("%d %d %d %d", c, c_flag, english, btk_mbs_c_locale());
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "0 1 1 0");  // "English_..." sorts after "C"
}

TEST(MBSModeProbe, Report) {
  if (!::getenv("MORVIK_MBS_PROBE")) GTEST_SKIP() << "runs in a fresh process only";
  printf("mode=%d\n", btk_mbs_mode());
  EXPECT_NE(btk_mbs_mutex(), nullptr);
  EXPECT_EQ(btk_mbs_mutex(), btk_mbs_mutex());
}

TEST(MBSMode, JapaneseFromLangOrZemLangExactly) {
  struct Case {
    const char* lang;
    const char* zem_lang;
    int mode;
  } cases[] = {
      {"japanese", nullptr, 1},  {"Japanese", nullptr, 0}, {nullptr, "japanese", 1},
      {"C", "japanese", 1},  // the start-up rewrites LANG from ZEM_LANG
      {"C", nullptr, 0},         {nullptr, "JAPANESE", 0}, {nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    // The start-up may rewrite LANG from ZEM_LANG; what counts is the value it leaves.
    ChildResult r = run_fresh("MBSModeProbe.Report", {{"MORVIK_MBS_PROBE", "1"}, {"LANG", c.lang},
                                                      {"ZEM_LANG", c.zem_lang}, {"LC_ALL", nullptr}});
    ASSERT_TRUE(passed_one(r)) << r.describe();
    EXPECT_NE(r.out.find("mode=" + std::to_string(c.mode) + "\n"), std::string::npos)
        << (c.lang ? c.lang : "-") << " " << (c.zem_lang ? c.zem_lang : "-") << "\n" << r.out;
  }
}

}  // namespace
