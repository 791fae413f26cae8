// The runtime-library dispatch table: its state at load and after the first global initialiser,
// the lazy first call and the re-entry guard (in children and fresh processes of this binary),
// the narrow column, the trampolines after the fill, the cells of its own and the per-descriptor
// records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// gtest brings <sys/stat.h>, whose macros would rename the runtime's _stat32 fields.
#undef st_atime
#undef st_mtime
#undef st_ctime

#include "baselib/tests/abort_hook.h"
#include "baselib/intinc/btkprintf.h"
#include "baselib/memory/alloc_hooks.h"
#include "baselib/memory/memmgr.h"
#include "baselib/memory/memory_seams.h"
#include "baselib/srcrtl/btkrtlmbs.h"
#include "baselib/srcrtl/btkrtlwide.h"
#include "baselib/unicode/cp_tables.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "baselib/unicode/uni_wclass.h"
#include "baselib/unicode/utf8chars.h"
#include "baselib/unicode/utf8collate.h"
#include "baselib/tests/child.h"
#include "compat/crt/collate.h"
#include "compat/crt/ctype.h"
#include "compat/crt/environ.h"
#include "compat/crt/mbconv.h"
#include "compat/crt/process.h"
#include "compat/crt/strftime.h"
#include "compat/crt/tempnames.h"

// Tests the runtime-library dispatch table btk_rtl_table, a struct of BTK_RTL_CELLS function cells
// that starts with trampolines and an initialiser in cell 0, and that a fill then sets to a narrow
// or a Unicode column depending on the mode. A global with init_priority 101 records the table
// before any other initialiser runs. The tests compare cells by address through slots_of, which
// views the table as an array of pointers. Tests that change shared state run in children through
// run_in_child; probes that need a fresh process under another environment run through run_fresh
// and skip unless MORVIK_RTL_PROBE is set. The per-descriptor file-operation records are checked
// for their range, their lazy copy from the default record, and attach and detach.
extern char** environ;

namespace {

// What the table looked like before any library initialiser ran; under MORVIK_RTL_PROBE_LAZY,
// also what the first call (btk_getenv, through its trampoline) did.
struct EarlyLook {
  // This member is copied before the constructor body runs, so reset_fully can later restore every
  // cell exactly as at load, including cell 0 and the trampolines.
  btkRtlTable load_cells = btk_rtl_table;  // every cell as at load
  int status_before;
  int (*cell0_before)();
  bool getenv_was_trampoline;
  bool lazy = false;
  std::string lazy_result;
  int status_after = -1;
  int (*cell0_after)() = nullptr;

  EarlyLook() {
    status_before = btk_rtl_status;
    cell0_before = btk_rtl_table.init;
    // Compared by address: at load the getenv cell must hold its lazy trampoline, not the
    // runtime's getenv.
    getenv_was_trampoline = btk_rtl_table.getenv == btk_rtl_lazy_getenv;
    // Only the fresh LazyFirstCall child sets this variable. The call below is then the very first
    // call through a cell, made before any other initialiser, and the status and cell 0 read after
    // it show whether that call ran the fill.
    if (::getenv("MORVIK_RTL_PROBE_LAZY")) {
      lazy = true;
      const char* value = btk_getenv("MORVIK_RTL_PROBE_LAZY");
      // The child sets MORVIK_RTL_PROBE_LAZY to "first call", so looking up the variable's own
      // name returns that text when the trampoline answers correctly. "(null)" records a failed
      // lookup.
      lazy_result = value ? value : "(null)";
      status_after = btk_rtl_status;
      cell0_after = btk_rtl_table.init;
    }
  }
};
// GCC runs lower priorities first and 101 is the lowest a program may ask for, so this object is
// built before initialisers that have a higher priority or none.
__attribute__((init_priority(101))) EarlyLook early;

using Slots = std::array<const void*, BTK_RTL_CELLS>;
// Views the table as BTK_RTL_CELLS pointer-sized cells, so s[i] is cell i. This needs
// sizeof(btkRtlTable) to equal the array's size.
Slots slots_of(const btkRtlTable& t) {
  Slots s;
  std::memcpy(s.data(), &t, sizeof t);
  return s;
}
template <class F>
const void* addr(F* f) {
  return reinterpret_cast<const void*>(f);
}

// --- Load state, the first initialiser, fresh processes ----------------------------------------

TEST(RtlTable, TheFirstGlobalInitialiserFillsTheTable) {
  // At load the status word holds 33 and cell 0 holds btk_rtl_init. When the test body runs, the
  // fill has set the status to 0 and cell 0 to btk_rtl_init_status, which itself answers 0.
  EXPECT_EQ(early.status_before, 33);
  EXPECT_EQ(early.cell0_before, btk_rtl_init);
  EXPECT_TRUE(early.getenv_was_trampoline);
  EXPECT_EQ(btk_rtl_status, 0);
  EXPECT_EQ(btk_rtl_table.init, btk_rtl_init_status);
  EXPECT_EQ(btk_rtl_table.init(), 0);
  EXPECT_EQ(btk_rtl_init_status(), 0);
}

TEST(RtlTableProbe, LazyFirstCall) {
  // In the normal run this test skips. FreshProcesses runs it again in a fresh process with
  // MORVIK_RTL_PROBE and MORVIK_RTL_PROBE_LAZY set.
  if (!::getenv("MORVIK_RTL_PROBE")) GTEST_SKIP() << "runs in a fresh process only";
  ASSERT_TRUE(early.lazy);
  EXPECT_EQ(early.status_before, 33);
  // The status is 33 before the lazy call and 0 after it, which shows that the first trampoline
  // call filled the table and then answered through the filled getenv cell.
  EXPECT_EQ(early.lazy_result, "first call");
  EXPECT_EQ(early.status_after, 0);
  EXPECT_EQ(early.cell0_after, btk_rtl_init_status);
}

// Every cell that a fill stores, with its narrow and its Unicode value.
struct ModeCell {
  // Index into Slots; it matches the cell's position in btkRtlTable.
  int cell;
  const void* narrow;
  const void* unicode;
};
std::vector<ModeCell> mode_cells() {
  // Cell 139's narrow value is whatever cell 138 holds, and 138 depends on the process language,
  // so it is read at call time instead of being fixed.
  const void* hebrew_lang = addr(btk_rtl_iswhebrew_for(uni_current_language()));
  // The list leaves out the cells the fill does not touch: 0, 25, 35–48, 60–78, 80–98, 114–119 and
  // 138. Cell 123 holds the same function in both columns, so a wrong mode cannot show there.
  return {
      {1, addr(crt::getenv), addr(btk_getenv_unicode)},
      {2, addr(crt::_putenv), addr(btk_putenv_unicode)},
      {3, addr(crt::_access), addr(btk_access_unicode)},
      {4, addr(crt::_chmod), addr(btk_chmod_unicode)},
      {5, addr(crt::_mkdir), addr(btk_mkdir_unicode)},
      {6, addr(crt::_rmdir), addr(btk_rmdir_unicode)},
      {7, addr(crt::_chdir), addr(btk_chdir_unicode)},
      {8, addr(btk_getcwd_narrow), addr(btk_getcwd_unicode)},
      {9, addr(crt::_getdcwd), addr(btk_getdcwd_unicode)},
      {10, addr(crt::_creat), addr(btk_creat_unicode)},
      {11, addr(btk_open_narrow), addr(btk_open_unicode)},
      {12, addr(btk_sopen_narrow), addr(btk_sopen_unicode)},
      {13, addr(crt::remove), addr(btk_remove_unicode)},
      {14, addr(crt::_unlink), addr(btk_unlink_unicode)},
      {15, addr(crt::rename), addr(btk_rename_unicode)},
      {16, addr(crt::_findfirst32), addr(btk_findfirst32_unicode)},
      {17, addr(crt::_findfirst64), addr(btk_findfirst64_unicode)},
      {18, addr(crt::_findfirst32i64), addr(btk_findfirst32i64_unicode)},
      {19, addr(btk_stat32_narrow), addr(btk_stat32_unicode)},
      {20, addr(crt::_stat64), addr(btk_stat64_unicode)},
      {21, addr(crt::_stat32i64), addr(btk_stat32i64_unicode)},
      {22, addr(btk_utime32_narrow), addr(btk_utime32_unicode)},
      {23, addr(crt::_utime64), addr(btk_utime64_unicode)},
      {24, addr(crt::mblen), addr(utf8_mblen)},
      {26, addr(crt::_execv), addr(btk_execv_unicode)},
      {27, addr(crt::_execve), addr(btk_execve_unicode)},
      {28, addr(crt::_execvp), addr(btk_execvp_unicode)},
      {29, addr(crt::_execvpe), addr(btk_execvpe_unicode)},
      {30, addr(crt::_spawnv), addr(btk_spawnv_unicode)},
      {31, addr(crt::_spawnve), addr(btk_spawnve_unicode)},
      {32, addr(crt::_spawnvp), addr(btk_spawnvp_unicode)},
      {33, addr(crt::_spawnvpe), addr(btk_spawnvpe_unicode)},
      {34, addr(crt::system), addr(btk_system_unicode)},
      {49, addr(crt::fopen), addr(btk_fopen_unicode)},
      {50, addr(crt::freopen), addr(btk_freopen_unicode)},
      {51, addr(crt::_fdopen), addr(btk_fdopen_unicode)},
      {52, addr(crt::_popen), addr(btk_popen_unicode)},
      {53, addr(crt::_wfopen), addr(btk_wfopen_unicode)},
      {54, addr(crt::_fsopen), addr(btk_fsopen_unicode)},
      {55, addr(crt::_wfsopen), addr(btk_wfsopen_unicode)},
      {56, addr(crt::_wfreopen), addr(btk_wfreopen_unicode)},
      {57, addr(crt::_wfdopen), addr(btk_wfdopen_unicode)},
      {58, addr(crt::_wpopen), addr(btk_wpopen_unicode)},
      {59, addr(crt::tmpfile), addr(btk_tmpfile_unicode)},
      {79, addr(crt::strcoll), addr(utf8_strcoll)},
      {99, addr(crt::_strncoll), addr(utf8_strncoll)},
      {100, addr(crt::_stricoll), addr(utf8_stricmp)},
      {101, addr(crt::_strnicoll), addr(utf8_strnicmp)},
      {102, addr(crt::_stricmp), addr(utf8_stricmp)},
      {103, addr(crt::_strnicmp), addr(utf8_strnicmp)},
      {104, addr(crt::_strlwr), addr(btk_strlwr_unicode)},
      {105, addr(crt::_strupr), addr(btk_strupr_unicode)},
      {106, addr(crt::tmpnam), addr(btk_tmpnam_unicode)},
      {107, addr(crt::_tempnam), addr(btk_tempnam_unicode)},
      {108, addr(crt::_mktemp), addr(btk_mktemp_unicode)},
      {109, addr(crt::strftime), addr(btk_strftime_unicode)},
      {110, addr(crt::mbtowc), addr(utf8_mbtowc)},
      {111, addr(crt::wctomb), addr(utf8_wctomb)},
      {112, addr(crt::btowc), addr(btk_btowc_unicode)},
      {113, addr(crt::wctob), addr(btk_wctob_unicode)},
      {120, addr(btk_mbstowcs_locale), addr(btk_mbstowcs)},
      {121, addr(btk_wcstombs_locale), addr(btk_wcstombs)},
      {122, addr(crt::wcscoll), addr(uni_wcscoll)},
      {123, addr(crt::_wcsicoll), addr(crt::_wcsicoll)},
      {124, addr(crt::_wcsicmp), addr(wcs_cmp_codepoint)},
      {125, addr(crt::_wcsnicmp), addr(wcs_ncmp_codepoint)},
      {126, addr(btk_iswalpha_narrow), addr(uni_iswalpha)},
      {127, addr(btk_iswupper_narrow), addr(uni_iswupper)},
      {128, addr(btk_iswlower_narrow), addr(uni_iswlower)},
      {129, addr(btk_iswdigit_narrow), addr(uni_iswdigit)},
      {130, addr(btk_iswxdigit_narrow), addr(uni_iswxdigit)},
      {131, addr(btk_iswspace_narrow), addr(uni_iswspace)},
      {132, addr(btk_iswpunct_narrow), addr(uni_iswpunct)},
      {133, addr(btk_iswalnum_narrow), addr(uni_iswalnum)},
      {134, addr(btk_iswprint_narrow), addr(uni_iswprint)},
      {135, addr(btk_iswgraph_narrow), addr(uni_iswgraph)},
      {136, addr(btk_iswcntrl_narrow), addr(uni_iswcntrl)},
      {137, addr(btk_iswascii_narrow), addr(uni_iswascii)},
      {139, hebrew_lang, addr(btk_iswhebrew)},
      {140, addr(crt::towupper), addr(uni_towupper)},
      {141, addr(crt::towlower), addr(uni_towlower)},
      {142, addr(crt::iswctype), addr(uni_iswctype)},
      {143, addr(crt::towctrans), addr(uni_towctrans)},
  };
}

// The table as the mode's fill leaves it, and what the mode changes in behaviour: the fopen
// family attaches a stream object only in Unicode mode; cell 139 tests the Hebrew letters in
// Unicode mode whatever the language, in narrow mode (as cell 138 always) only under Hebrew.
void expect_mode_cells(bool unicode) {
  // btk_unicode_enabled reports the mode the fill chose; 1 means Unicode.
  EXPECT_EQ(btk_unicode_enabled(), unicode ? 1 : 0);
  Slots s = slots_of(btk_rtl_table);
  // The cell index is streamed so that a failing expectation names its cell.
  for (const ModeCell& c : mode_cells()) EXPECT_EQ(s[c.cell], unicode ? c.unicode : c.narrow) << c.cell;
  // Cell 116 is in neither column; the initialiser stores it, so it must match in both modes.
  EXPECT_EQ(s[116], addr(btk_mbstowcs_by_codeset));  // the initialiser's, whatever the mode
  // Cell 138 depends only on the language, never on the mode.
  EXPECT_EQ(s[138], addr(btk_rtl_iswhebrew_for(uni_current_language())));

  char dir[] = "/tmp/morvik-rtl-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string name = std::string(dir) + "/f";
  crt::FILE* f = btk_fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The new stream's record carries an object only when Unicode mode attached one. It is detached
  // before fclose, so its object is cleared as in AttachAndDetachOnARecordNotYetUsed.
  EXPECT_EQ(btk_file_ops_of(f)->object != nullptr, unicode);
  btk_detach_file(f);
  crt::fclose(f);
  crt::remove(name.c_str());
  crt::_rmdir(dir);
  // Language 11 is the one a child with ZEM_LANG=hebrew runs under. The next check ties the two
  // together, so a child without that value must not run under 11.
  const bool hebrew = uni_current_language() == 11;
  EXPECT_EQ(hebrew, ::getenv("ZEM_LANG") && std::string(::getenv("ZEM_LANG")) == "hebrew");
  // 0x5D0 and 0x5EA are the first and last units the Hebrew test accepts. 0x5CF and 0x5EB lie just
  // outside and must answer 0 in every mode and language.
  for (crt::wint_t letter : {0x5D0, 0x5EA}) {
    EXPECT_EQ(btk_rtl_table.iswhebrew_lang(letter), hebrew ? 1 : 0);
    // Example: Unicode mode under language 1 gives iswhebrew 1 but iswhebrew_lang 0; narrow mode
    // under Hebrew gives 1 for both.
    EXPECT_EQ(btk_rtl_table.iswhebrew(letter), unicode || hebrew ? 1 : 0);
  }
  for (crt::wint_t other : {0x5CF, 0x5EB}) {
    EXPECT_EQ(btk_rtl_table.iswhebrew_lang(other), 0);
    EXPECT_EQ(btk_rtl_table.iswhebrew(other), 0);
  }
}

TEST(RtlTable, TheFillsStoreTheirColumns) {
  std::vector<ModeCell> cells = mode_cells();
  // Each fill stores 83 cells. The stored count below relies on this figure.
  EXPECT_EQ(cells.size(), 83u);
  for (bool unicode : {false, true}) {
    btkRtlTable t{};
    // This sets cell 138 as the initialiser would, because the narrow fill copies it into cell
    // 139. Without it, cell 139 would stay null and its narrow comparison would fail.
    t.iswhebrew_lang = btk_rtl_iswhebrew_for(uni_current_language());
    // Each pass starts from a zeroed table and runs one fill, so every non-null cell below was
    // written by that fill or by the line above.
    unicode ? btk_rtl_fill_unicode(t) : btk_rtl_fill_narrow(t);
    Slots s = slots_of(t);
    for (const ModeCell& c : cells) EXPECT_EQ(s[c.cell], unicode ? c.unicode : c.narrow) << unicode << " " << c.cell;
    // Nothing else: the records, the initialiser's cells and the self-initialising ones stay.
    int stored = 0;
    // Counts the non-null cells. Example: 83 from the column plus cell 138 gives 84, so one stray
    // store anywhere would show as 85.
    for (int i = 0; i < BTK_RTL_CELLS; ++i) stored += s[i] != nullptr;
    EXPECT_EQ(stored, 84) << unicode;  // the 83 and cell 138 set above
  }
}

TEST(RtlTableProbe, NarrowMode) {
  if (!::getenv("MORVIK_RTL_PROBE")) GTEST_SKIP() << "runs in a fresh process only";
  // Passes only in a child whose environment selects narrow mode, that is, one with
  // BTK_UNICODE_DISABLED present.
  expect_mode_cells(false);
}

TEST(RtlTableProbe, UnicodeMode) {
  if (!::getenv("MORVIK_RTL_PROBE")) GTEST_SKIP() << "runs in a fresh process only";
  expect_mode_cells(true);
}

// Each case runs one probe test again in a fresh process of this binary, so the table is filled
// from load under that environment. Every child gets MORVIK_RTL_PROBE, so its probe runs instead
// of skipping.
TEST(RtlTable, FreshProcesses) {
  struct Case {
    const char* test;
    const char* disabled;  // BTK_UNICODE_DISABLED, null: absent
    const char* lazy;      // MORVIK_RTL_PROBE_LAZY
    const char* language;  // ZEM_LANG, null: absent
  } cases[] = {
      {"RtlTableProbe.LazyFirstCall", nullptr, "first call", nullptr},
      {"RtlTableProbe.NarrowMode", "", nullptr, nullptr},  // present with an empty value
      {"RtlTableProbe.NarrowMode", "1", nullptr, nullptr},
      {"RtlTableProbe.UnicodeMode", nullptr, nullptr, nullptr},
      {"RtlTableProbe.NarrowMode", "1", nullptr, "hebrew"},
      {"RtlTableProbe.UnicodeMode", nullptr, nullptr, "hebrew"},
  };
  // The case with an empty BTK_UNICODE_DISABLED expects narrow mode, so the variable's presence,
  // not its value, selects narrow. The two Hebrew cases cover language 11 in each mode.
  for (const Case& c : cases) {
    ChildResult r = run_fresh(c.test, {{"MORVIK_RTL_PROBE", "1"},
                                       {"BTK_UNICODE_DISABLED", c.disabled},
                                       {"MORVIK_RTL_PROBE_LAZY", c.lazy},
                                       {"ZEM_LANG", c.language}});
    // On failure the message names the test, the BTK_UNICODE_DISABLED value or "-", and the
    // language, followed by the child's own output.
    EXPECT_TRUE(passed_one(r)) << c.test << " " << (c.disabled ? c.disabled : "-") << " "
                               << (c.language ? c.language : "-") << "\n" << r.describe();
  }
}

// --- The lazy call and the re-entry guard, replayed in children ---------------------------------

// Puts the table back into its state before the fill, as far as these tests need it.
void unfill(btkRtlTable& t) {
  // Putting cell 0 back to the initialiser and the status back to 33 makes the next trampoline
  // call run the fill again. Only the getenv and get_stdout cells get their trampolines back,
  // because they are the two these tests call through.
  t.init = btk_rtl_init;
  btk_rtl_status = 33;
  t.getenv = btk_rtl_lazy_getenv;
  t.get_stdout = btk_rtl_lazy_get_stdout;
}

TEST(RtlTable, FirstCallThroughATrampolineFillsAndAnswers) {
  // The test runs in a child, so the unfilled table never reaches later tests in this process.
  ChildResult r = run_in_child([] {
    unfill(btk_rtl_table);
    setenv("MORVIK_RTL_VALUE", "v1", 1);
    const char* value = btk_getenv("MORVIK_RTL_VALUE");
    // The expected output is "v1 0 1 1": the value came through, the status is 0, cell 0 is
    // btk_rtl_init_status, and the getenv cell now holds the mode's own function instead of the
    // trampoline.
    printf("%s %d %d %d", value, btk_rtl_status, btk_rtl_table.init == btk_rtl_init_status,
           btk_rtl_table.getenv == (btk_unicode_enabled() ? btk_getenv_unicode : crt::getenv));
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "v1 0 1 1");
}

// These are globals because a malloc hook takes no context argument. A seen_status of -1 means the
// hook has not fired yet.
crt::FILE* seen_stream = nullptr;
int seen_status = -1;
bool inside_hook = false;
btkMallocHook original_malloc;
// An allocation made by the fill that itself calls through a cell the fill has not reached.
void* reentering_malloc(size_t n) {
  // Fires once, at the first allocation. inside_hook stops any allocation made by btk_stdout from
  // entering this branch again.
  if (!inside_hook && seen_status == -1) {
    inside_hook = true;
    // Calls through the get_stdout trampoline while the fill is still running, which is the
    // re-entry under test.
    seen_stream = btk_stdout();
    seen_status = btk_rtl_status;
    inside_hook = false;
  }
  // original_malloc must be set before this hook is installed, because every allocation passes
  // through this call.
  return original_malloc(n);
}

TEST(RtlTable, ATrampolineReachedDuringTheFillAnswersWithoutRecursing) {
  ChildResult r = run_in_child([] {
    unfill(btk_rtl_table);
    // The hook is saved here and restored right after the call, so only the fill's allocations are
    // observed.
    original_malloc = btk_malloc_hook;
    btk_malloc_hook = reentering_malloc;
    // The first call through the trampoline starts the fill, and the fill's allocations trigger
    // the hook.
    crt::FILE* out = btk_stdout();
    btk_malloc_hook = original_malloc;
    // The expected output is "1 33 1 0": the nested call got stdout while the status was still 33,
    // so it answered without starting a second fill. After the fill, both the answer and the
    // status of 0 are correct.
    printf("%d %d %d %d", seen_stream == stdout, seen_status, out == stdout, btk_rtl_status);
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "1 33 1 0");
}

// Everything back as at load: every cell, the status word, the records and the stream words.
void reset_fully() {
  // Restores the load snapshot from early, where cell 0 holds btk_rtl_init, so calling cell 0 runs
  // the whole fill again.
  btk_rtl_table = early.load_cells;
  btk_rtl_status = 33;
  // The records and the standard stream words are set back to null, so the fill creates them again
  // as at load instead of finding them already set.
  btk_file_ops_table = nullptr;
  for (crt::FILE*& stream : btk_std_streams) stream = nullptr;
}

bool printed_early = false;
// Prints from inside the fill, as the memory manager's reports do, at its first allocation.
void* printing_malloc(size_t n) {
  // printed_early makes this print happen only once. The print comes before the fill has finished,
  // so btk_printf must work with a half-filled table.
  if (!printed_early) {
    printed_early = true;
    btk_printf("early %d|", 5);
  }
  return original_malloc(n);
}

// The malloc and realloc entries refuse every block while free still works, so the first system
// allocation inside the fill fails.
const memmgr_system_allocator refusing = {[](size_t) -> void* { return nullptr; }, std::free,
                                          [](void*, size_t) -> void* { return nullptr; }};

TEST(RtlTable, PrintingWorksWhileTheTableIsFilled) {
  ChildResult r = run_in_child([] {
    reset_fully();
    original_malloc = btk_malloc_hook;
    btk_malloc_hook = printing_malloc;
    // Calling cell 0 directly runs the fill from the reset state.
    btk_rtl_table.init();
    btk_malloc_hook = original_malloc;
    btk_printf("after %d", btk_rtl_status);
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  // "early 5|" comes before "after 0", so output printed during the fill is neither lost nor
  // reordered.
  EXPECT_EQ(r.out, "early 5|after 0");

  // The memory manager's own report of a refused block, made inside the fill, is printed
  // before its forced fault.
  r = run_in_child([] {
    reset_fully();
    // From here on every system allocation is refused, including those of the fill started below.
    memmgr_set_system_allocator(&refusing);
    btk_rtl_table.init();
    printf("survived");
  });
  // The fault ends the child before "survived" is printed. The out-of-memory report is the whole
  // output, so it was written out before the fault.
  EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe();
  EXPECT_EQ(r.out, " Serious error - out of virtual memory.\n");
}

// --- The narrow column and the filled table ------------------------------------------------------

TEST(RtlTable, TheNarrowFillStoresItsEightyThreeCells) {
  // Running the narrow fill alone on an empty table shows exactly which cells that fill writes.
  btkRtlTable t{};
  btk_rtl_fill_narrow(t);
  Slots s = slots_of(t);
  std::vector<int> filled;
  for (int i = 0; i < BTK_RTL_CELLS; ++i)
    if (s[i]) filled.push_back(i);
  std::vector<int> expected;
  auto span = [&](int a, int b) {
    for (int i = a; i <= b; ++i) expected.push_back(i);
  };
  // The spans give 24 + 9 + 11 + 1 + 15 + 18 + 4 = 82 cells. That is one fewer than the 83 in
  // mode_cells, because cell 139 is null here.
  span(1, 24), span(26, 34), span(49, 59), span(79, 79), span(99, 113), span(120, 137), span(140, 143);
  EXPECT_EQ(filled, expected);  // 139 copies 138, which the fill leaves to the initialiser (null here)
  EXPECT_EQ(filled.size(), 82u);

  // With cell 138 set, a second fill copies it into cell 139.
  t.iswhebrew_lang = btk_iswhebrew;
  btk_rtl_fill_narrow(t);
  EXPECT_EQ(t.iswhebrew, btk_iswhebrew);

  // A sample of the narrow column, checked by named field instead of by index, so a field that
  // moves in btkRtlTable shows up here even if mode_cells still matches.
  struct Cell {
    const void* got;
    const void* want;
  } cells[] = {
      {addr(t.getenv), addr(crt::getenv)},         {addr(t.putenv), addr(crt::_putenv)},
      {addr(t.getcwd), addr(btk_getcwd_narrow)},   {addr(t.getdcwd), addr(crt::_getdcwd)},
      {addr(t.open), addr(btk_open_narrow)},       {addr(t.sopen), addr(btk_sopen_narrow)},
      {addr(t.stat32), addr(btk_stat32_narrow)},   {addr(t.stat64), addr(crt::_stat64)},
      {addr(t.utime32), addr(btk_utime32_narrow)}, {addr(t.execv), addr(crt::_execv)},
      {addr(t.fopen), addr(crt::fopen)},           {addr(t.tmpfile), addr(crt::tmpfile)},
      {addr(t.strcoll), addr(crt::strcoll)},       {addr(t.stricmp), addr(crt::_stricmp)},
      {addr(t.strnicmp), addr(crt::_strnicmp)},    {addr(t.mbtowc), addr(crt::mbtowc)},
      {addr(t.wctomb), addr(crt::wctomb)},         {addr(t.mbstowcs), addr(btk_mbstowcs_locale)},
      {addr(t.wcstombs), addr(btk_wcstombs_locale)}, {addr(t.iswalpha), addr(btk_iswalpha_narrow)},
      {addr(t.iswspace), addr(btk_iswspace_narrow)}, {addr(t.iswascii), addr(btk_iswascii_narrow)},
      {addr(t.iswctype), addr(crt::iswctype)},     {addr(t.towctrans), addr(crt::towctrans)},
  };
  for (size_t i = 0; i < std::size(cells); ++i) EXPECT_EQ(cells[i].got, cells[i].want) << i;
}

TEST(RtlTable, AfterTheFillEveryCellIsSetAndNoneIsATrampoline) {
  Slots s = slots_of(btk_rtl_table);
  for (int i = 0; i < BTK_RTL_CELLS; ++i) {
    // After the real fill, these two cells are the only ones that stay null.
    if (i == 78 || i == 98) {
      EXPECT_EQ(s[i], nullptr) << i;  // the two records' stream objects
      continue;
    }
    EXPECT_NE(s[i], nullptr) << i;
  }
  const void* trampolines[] = {
      addr(btk_rtl_lazy_getenv),   addr(btk_rtl_lazy_open),       addr(btk_rtl_lazy_sopen),
      addr(btk_rtl_lazy_get_stdin), addr(btk_rtl_lazy_set_stderr), addr(btk_rtl_lazy_mbstowcs_locale),
      addr(btk_rtl_lazy_wcstombs_locale), addr(btk_rtl_lazy_iswhebrew_lang), addr(btk_rtl_lazy_iswhebrew),
      addr(btk_rtl_lazy_towctrans), addr(btk_rtl_lazy_fopen),     addr(btk_rtl_lazy_wcstombs)};
  for (int i = 0; i < BTK_RTL_CELLS; ++i)
    for (const void* t : trampolines) EXPECT_NE(s[i], t) << i;
  // These cells are stored by the initialiser whatever the mode. Several share a function: 60 and
  // 80 both hold btk_rt_fread, and 77 and 97 both hold btk_rt_ungetwc.
  struct Fixed {
    int cell;
    const void* want;
  } fixed[] = {
      {25, addr(btk_mbrlen)},          {114, addr(btk_mbrtowc)},        {115, addr(btk_wcrtomb)},
      {118, addr(btk_mbsrtowcs)},      {119, addr(btk_wcsrtombs)},      {35, addr(btk_file_stream_write)},
      {38, addr(btk_file_stream_fill)}, {39, addr(btk_string_stream_write)}, {42, addr(btk_string_stream_fill)},
      {43, addr(btk_stdin_impl)},      {44, addr(btk_set_stdin_impl)},  {45, addr(btk_stdout_impl)},
      {46, addr(btk_set_stdout_impl)}, {47, addr(btk_stderr_impl)},     {48, addr(btk_set_stderr_impl)},
      {60, addr(btk_rt_fread)},        {77, addr(btk_rt_ungetwc)},      {80, addr(btk_rt_fread)},
      {82, addr(btk_stream_fflush)},   {95, addr(btk_stream_fputwc)},   {96, addr(btk_rt_ungetc)},
      {97, addr(btk_rt_ungetwc)},      {116, addr(btk_mbstowcs_by_codeset)}, {117, addr(btk_wcstombs_by_codeset)},
      {138, addr(btk_rtl_iswhebrew_for(uni_current_language()))},
  };
  for (const Fixed& f : fixed) EXPECT_EQ(s[f.cell], f.want) << f.cell;
}

TEST(RtlTable, TrampolinesCalledAfterTheFillContinueThroughTheirCells) {
  // After the fill each trampoline continues through its cell, so calling it directly must give
  // the cell's answer.
  setenv("MORVIK_RTL_T", "tv", 1);
  EXPECT_STREQ(btk_rtl_lazy_getenv("MORVIK_RTL_T"), "tv");
  EXPECT_EQ(btk_rtl_lazy_stricmp("ABC", "abc"), 0);
  // Example: with n equal to 2, only "AB" and "ab" are compared, and they match. With 3, the third
  // pair gives 'C' < 'd', so the result is negative.
  EXPECT_EQ(btk_rtl_lazy_strnicmp("ABC", "abd", 2), 0);
  EXPECT_LT(btk_rtl_lazy_strnicmp("ABC", "abd", 3), 0);
  EXPECT_EQ(btk_rtl_lazy_get_stdout(), stdout);
  EXPECT_EQ(btk_rtl_lazy_get_stderr(), stderr);
  EXPECT_EQ(btk_rtl_lazy_set_stdout(nullptr), 0);
  EXPECT_NE(btk_rtl_lazy_iswdigit(u'7'), 0);
  EXPECT_EQ(btk_rtl_lazy_iswascii(0x80), 0);
  EXPECT_EQ(btk_rtl_lazy_iswhebrew(0x5D0), btk_rtl_table.iswhebrew(0x5D0));
  EXPECT_EQ(btk_rtl_lazy_towupper(u'q'), u'Q');
  char16_t unit = 0;
  EXPECT_EQ(btk_rtl_lazy_mbtowc(&unit, "A", 1), 1);
  EXPECT_EQ(unit, u'A');
  char bytes[8];
  // The call returns the 2 bytes written, not counting the terminator; sizeof bytes leaves room
  // for that terminator.
  EXPECT_EQ(btk_rtl_lazy_wcstombs(bytes, u"hi", sizeof bytes), 2);
  EXPECT_STREQ(bytes, "hi");

  char dir[] = "/tmp/morvik-rtl-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/t.txt";
  // Creating the file passes a mode, which is read only when _O_CREAT is given (see
  // OpenPassesTheModeOnlyWithCreate).
  int fd = btk_rtl_lazy_open(path.c_str(), crt::_O_CREAT | crt::_O_WRONLY, crt::_S_IREAD | crt::_S_IWRITE);
  ASSERT_GE(fd, 0);
  crt::_close(fd);
  fd = btk_rtl_lazy_sopen(path.c_str(), crt::_O_RDONLY, crt::_SH_DENYNO);
  ASSERT_GE(fd, 0);
  crt::_close(fd);
  struct crt::_stat32 st;
  // stat32 through its trampoline must find the file just created. remove and rmdir then clean up
  // through their trampolines too.
  EXPECT_EQ(btk_rtl_lazy_stat32(path.c_str(), &st), 0);
  EXPECT_EQ(btk_rtl_lazy_remove(path.c_str()), 0);
  EXPECT_EQ(btk_rtl_lazy_rmdir(dir), 0);
}

// --- Public entries and the cells of their own ---------------------------------------------------

TEST(RtlTable, OpenPassesTheModeOnlyWithCreate) {
  char dir[] = "/tmp/morvik-rtl-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string ro = std::string(dir) + "/ro", rw = std::string(dir) + "/rw";
  struct Case {
    std::string path;
    bool via_sopen;
    int mode;
    int writable;  // _access(path, 2) == 0 afterwards
  } cases[] = {{ro, false, crt::_S_IREAD, 0}, {rw, true, crt::_S_IREAD | crt::_S_IWRITE, 1}};
  for (const Case& c : cases) {
    int flags = crt::_O_CREAT | crt::_O_WRONLY;
    int fd = c.via_sopen ? btk_sopen(c.path.c_str(), flags, crt::_SH_DENYNO, c.mode)
                         : btk_open(c.path.c_str(), flags, c.mode);
    ASSERT_GE(fd, 0) << c.path;
    crt::_close(fd);
    EXPECT_EQ(crt::_access(c.path.c_str(), 2) == 0, c.writable == 1) << c.path;
    // Without _O_CREAT no mode argument is read (none is given) and the file opens.
    fd = c.via_sopen ? btk_sopen(c.path.c_str(), crt::_O_RDONLY, crt::_SH_DENYNO) : btk_open(c.path.c_str(), crt::_O_RDONLY);
    EXPECT_GE(fd, 0) << c.path;
    crt::_close(fd);
    // The narrow column's own open functions must also open the file without a mode argument.
    fd = c.via_sopen ? btk_sopen_narrow(c.path.c_str(), crt::_O_RDONLY, crt::_SH_DENYNO) : btk_open_narrow(c.path.c_str(), crt::_O_RDONLY);
    EXPECT_GE(fd, 0) << c.path;
    crt::_close(fd);
    // Makes the read-only file writable again before removing it.
    crt::_chmod(c.path.c_str(), crt::_S_IREAD | crt::_S_IWRITE);
    crt::remove(c.path.c_str());
  }
  crt::_rmdir(dir);
}

TEST(RtlTable, PublicEntriesAnswerAsTheirCells) {
  ASSERT_EQ(btk_putenv("MORVIK_RTL_P=pv"), 0);
  EXPECT_STREQ(btk_getenv("morvik_rtl_p"), "pv");  // names match without case
  // Putting "NAME=" with an empty value deletes the variable, so the next lookup returns null.
  ASSERT_EQ(btk_putenv("MORVIK_RTL_P="), 0);
  EXPECT_EQ(btk_getenv("MORVIK_RTL_P"), nullptr);
  EXPECT_EQ(btk_strcoll("a", "b") < 0, crt::strcoll("a", "b") < 0);
  // For these non-ASCII bytes, the public entry must answer as the runtime does in this process's
  // mode.
  EXPECT_EQ(btk_stricmp("Straße", "STRAßE"), crt::_stricmp("Straße", "STRAßE"));
  char cwd[300], cwd_crt[300];
  // Drive 0 asks for the current directory, and both calls must agree on it.
  ASSERT_NE(btk_getdcwd(0, cwd, sizeof cwd), nullptr);
  ASSERT_NE(crt::_getdcwd(0, cwd_crt, sizeof cwd_crt), nullptr);
  EXPECT_STREQ(cwd, cwd_crt);
  struct crt::_stat32 st;
  EXPECT_EQ(btk_stat32("/definitely/not/here", &st), -1);
  EXPECT_EQ(btk_utime32("/definitely/not/here", nullptr), -1);
  const char* argv[] = {nullptr};
  EXPECT_EQ(btk_execv("", argv), -1);  // refused before anything runs
  char16_t wide[8];
  // Returns 2, the count of units converted without the terminator. The output is terminated, so
  // the u16string reads "ok".
  EXPECT_EQ(btk_rtl_mbstowcs(wide, "ok", 8), 2);
  EXPECT_EQ(std::u16string(wide), u"ok");
  EXPECT_EQ(btk_mbstowcs_locale(wide, "ab", 8), 2);
  char narrow[8];
  EXPECT_EQ(btk_wcstombs_locale(narrow, u"ab", 8), 2);
  EXPECT_STREQ(narrow, "ab");
}

TEST(RtlTable, NarrowClassTestsUseTheRuntimeMasks) {
  using Test = int (*)(crt::wint_t);
  struct Class {
    Test test;
    int mask;
    const char* members;  // ASCII members among the probes below
  } classes[] = {
      {btk_iswalpha_narrow, 0x103, "AzQ"},   {btk_iswupper_narrow, 0x1, "AQ"},
      {btk_iswlower_narrow, 0x2, "z"},       {btk_iswdigit_narrow, 0x4, "5"},
      {btk_iswxdigit_narrow, 0x80, "A5"},    {btk_iswspace_narrow, 0x8, " \t"},
      {btk_iswpunct_narrow, 0x10, "!~"},     {btk_iswalnum_narrow, 0x107, "AzQ5"},
      {btk_iswprint_narrow, 0x157, "AzQ5 !~"}, {btk_iswgraph_narrow, 0x117, "AzQ5!~"},
      {btk_iswcntrl_narrow, 0x20, "\t\x7f"},
  };
  // The probes cover letters, a digit, a blank, a tab, punctuation and 0x7f. Each class's members
  // string names the probes that class must accept.
  const char probes[] = "AzQ5 \t!~\x7f";
  for (const Class& c : classes) {
    for (const char* p = probes; *p; ++p)
      EXPECT_EQ(c.test(static_cast<unsigned char>(*p)) != 0, std::strchr(c.members, *p) != nullptr)
          << c.mask << " '" << *p << "'";
    // Beyond ASCII, each narrow test must agree with crt::iswctype under its mask, for a spread of
    // units up to 0xFFFF.
    for (crt::wint_t u : {0xE9, 0x5D0, 0x3000, 0x0660, 0xFFFF})
      EXPECT_EQ(c.test(u) != 0, crt::iswctype(u, static_cast<crt::wctype_t>(c.mask)) != 0) << c.mask << " " << u;
  }
  struct Ascii {
    crt::wint_t unit;
    int want;
  } ascii[] = {{0, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 0}, {0x5D0, 0}, {0xFFFF, 0}};
  // btk_iswascii_narrow answers 1 for units 0 through 0x7F and 0 from 0x80 up.
  for (const Ascii& a : ascii) EXPECT_EQ(btk_iswascii_narrow(a.unit), a.want) << a.unit;
}

TEST(RtlTable, HebrewLettersOnlyUnderHebrew) {
  struct Case {
    crt::wint_t unit;
    int hebrew;
  } cases[] = {{0x5CF, 0}, {0x5D0, 1}, {0x5DA, 1}, {0x5EA, 1}, {0x5EB, 0}, {u'a', 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(btk_iswhebrew(c.unit), c.hebrew) << c.unit;
    // btk_rtl_iswhebrew_for(11) gives the Hebrew test. Every other sampled language gives a test
    // that answers 0.
    EXPECT_EQ(btk_rtl_iswhebrew_for(11)(c.unit), c.hebrew) << c.unit;
    for (int language : {0, 1, 10, 12, 19}) EXPECT_EQ(btk_rtl_iswhebrew_for(language)(c.unit), 0) << language;
    // This process runs under language 1: 138 answers 0; 139 follows it only in narrow mode.
    EXPECT_EQ(btk_rtl_table.iswhebrew_lang(c.unit), 0) << c.unit;
    EXPECT_EQ(btk_rtl_table.iswhebrew(c.unit), btk_unicode_enabled() ? c.hebrew : 0) << c.unit;
  }
}

TEST(RtlTable, SelfInitialisingCellsAnswerAsTheRuntime) {
  const char* texts[] = {"A", "\xC3\xA9", "", "\xFF"};
  for (const char* text : texts) {
    crt::mbstate_t a{}, b{};
    char16_t ua = 0, ub = 0;
    size_t n = std::strlen(text) + 1;  // the runtime may look at all n bytes
    // Both calls start from fresh zeroed states, so their results can be compared. For "", n is 1
    // and both calls see only the terminator.
    EXPECT_EQ(btk_mbrtowc(&ua, text, n, &a), crt::mbrtowc(&ub, text, n, &b)) << text;
    EXPECT_EQ(ua, ub);
    char ca[8] = {}, cb[8] = {};
    crt::mbstate_t c{}, d{};
    // The first byte of each text is widened and goes through both wcrtomb calls. ca and cb start
    // zeroed, so std::string stops after the bytes written.
    EXPECT_EQ(btk_wcrtomb(ca, static_cast<char16_t>(text[0]), &c), crt::wcrtomb(cb, static_cast<char16_t>(text[0]), &d));
    EXPECT_EQ(std::string(ca), std::string(cb));
  }
  const char* source = "abc";
  const char* s1 = source;
  const char* s2 = source;
  char16_t w1[8], w2[8];
  crt::mbstate_t e{}, f{};
  // s1 and s2 start at the same text, and each call advances only its own pointer.
  EXPECT_EQ(btk_mbsrtowcs(w1, &s1, 8, &e), crt::mbsrtowcs(w2, &s2, 8, &f));
  EXPECT_EQ(std::u16string(w1), std::u16string(w2));
  const char16_t* wsrc = u"xyz";
  const char16_t* t1 = wsrc;
  const char16_t* t2 = wsrc;
  char n1[8], n2[8];
  crt::mbstate_t g{}, h{};
  EXPECT_EQ(btk_wcsrtombs(n1, &t1, 8, &g), crt::wcsrtombs(n2, &t2, 8, &h));
  EXPECT_STREQ(n1, n2);
}

std::string abort_seen;
// An abort hook that records the message, path and line joined by '|' and returns 0. The dismissed
// child shows that returning 0 lets the aborting call continue.
int dismiss(const char* message, const char* path, int line) {
  abort_seen = std::string(message) + "|" + path + "|" + std::to_string(line);
  return 0;
}

TEST(RtlTable, MbrlenIsNotImplemented) {
  ChildResult fatal = run_in_child([] {
    crt::mbstate_t s{};
    // With no hook named, a call through the mbrlen cell ends the child with exit code 1 after
    // printing "NOT IMPLEMENTED!", so "returned" never appears.
    btk_rtl_table.mbrlen("a", 1, &s);
    printf("returned");
  });
  EXPECT_TRUE(fatal.exited_with(1)) << fatal.describe();
  EXPECT_NE(fatal.out.find("NOT IMPLEMENTED!"), std::string::npos) << fatal.describe();
  EXPECT_EQ(fatal.out.find("returned"), std::string::npos);

  ChildResult dismissed = run_in_child([] {
    name_abort_hook(dismiss);
    crt::mbstate_t s{}, t{};
    // With dismiss named, the call returns, and its result must equal crt::mbrlen. abort_seen then
    // holds the message, the source path and the line.
    size_t n = btk_mbrlen("a", 1, &s);
    printf("%s %d", abort_seen.c_str(), n == crt::mbrlen("a", 1, &t));
  });
  ASSERT_TRUE(dismissed.exited_with(0)) << dismissed.describe();
  EXPECT_EQ(dismissed.out, "NOT IMPLEMENTED!|baselib/srcrtl/btkrtlmbs|73 1");
}

// --- Records ---------------------------------------------------------------------------------------

bool same_operations(const btkFileOps& a, const btkFileOps& b) {
  // Compares the raw bytes of every field before object. The operation pointers must therefore
  // come before object in btkFileOps, and object itself is left out.
  return std::memcmp(&a, &b, offsetof(btkFileOps, object)) == 0;
}

TEST(RtlTable, RecordsExistForDescriptorsMinusTwoTo2047) {
  ASSERT_NE(btk_file_ops_table, nullptr);
  const btkFileOps& def = btk_rtl_table.default_file_ops;
  EXPECT_EQ(def.object, nullptr);
  // Samples both ends of the range and one descriptor inside it. btk_file_ops_table is indexed by
  // the descriptor itself, so index -2 must still fall inside the installed block.
  for (int d : {-2, -1, 5, 2047}) {
    btkFileOps* r = btk_file_ops_of_descriptor(d);
    EXPECT_EQ(r, &btk_file_ops_table[d]) << d;
    EXPECT_NE(r, &def) << d;
    EXPECT_TRUE(same_operations(*r, def)) << d;
  }
  // Outside the range: the shared default record.
  for (int d : {-3, 2048, 100000}) EXPECT_EQ(btk_file_ops_of_descriptor(d), &def) << d;
  // A null stream also maps to the default record.
  EXPECT_EQ(btk_file_ops_of(nullptr), &def);
  // The standard streams got their objects at the fill.
  for (int d : {0, 1, 2}) {
    ASSERT_NE(btk_file_ops_table[d].object, nullptr) << d;
    EXPECT_TRUE(same_operations(btk_file_ops_table[d], def)) << d;
  }
}

// A marker: an answer of 77 from a record's fflush means that record took this function.
int marked_fflush(crt::FILE*, btkFileOps*) { return 77; }

// Records are written when first looked up; each answers as a copy of the default record made
// when the table was filled, whichever thread comes first and however many come at once.
TEST(RtlTable, EveryRecordAnswersAsTheDefaultWhenFirstUsedFromSeveralThreads) {
  ChildResult r = run_in_child([] {
    // The size of the range. With the -2..2047 range probed above, this is 2050 records.
    constexpr int count = BTK_FILE_OPS_HIGHEST - BTK_FILE_OPS_LOWEST + 1;
    auto* block = new btkFileOps[count];  // zeroed by the memory manager
    // Installs the block as btk_file_ops_table. The default record is snapshotted right after, in
    // installed.
    btk_file_ops_install(block);
    const btkFileOps installed = btk_rtl_table.default_file_ops;
    // Installing writes no record: descriptors nobody uses leave their pages untouched.
    const auto* raw = reinterpret_cast<const unsigned char*>(block);
    bool untouched = true;
    // Scans every byte of the block; a single nonzero byte means installing wrote a record.
    for (size_t i = 0; i < count * sizeof(btkFileOps); ++i) untouched = untouched && raw[i] == 0;
    // A change to the default record after the fill reaches no record, as with records filled
    // at once.
    btk_rtl_table.default_file_ops.fflush = marked_fflush;

    constexpr int threads = 8;
    std::vector<std::vector<btkFileOps*>> seen(threads, std::vector<btkFileOps*>(count));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([t, &seen] {
        // Each thread starts at its own place and half of them walk backwards.
        for (int k = 0; k < count; ++k) {
          // Example with count 2050: thread 0 visits 0, 1, 2 and so on; thread 1 starts at (257 +
          // 2050) % 2050 = 257 and walks down; thread 2 starts at 514 and walks up. Each thread
          // still visits every index exactly once.
          int i = (t * 257 + (t % 2 ? count - k : k)) % count;
          seen[t][i] = btk_file_ops_of_descriptor(BTK_FILE_OPS_LOWEST + i);
        }
      });
    for (std::thread& w : workers) w.join();

    int wrong = 0;
    for (int i = 0; i < count; ++i) {
      btkFileOps* own = &btk_file_ops_table[BTK_FILE_OPS_LOWEST + i];
      // Counts every thread that got a record other than the descriptor's own slot.
      for (int t = 0; t < threads; ++t) wrong += seen[t][i] != own;
      // Also counts every record whose operations differ from installed or that carries an object.
      wrong += !same_operations(*own, installed) || own->object != nullptr;
    }
    printf("untouched=%d wrong=%d fflush=%d", untouched, wrong,
           btk_file_ops_of_descriptor(7)->fflush(nullptr, nullptr) == 77);
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  // The child must print "untouched=1 wrong=0 fflush=0".
  EXPECT_EQ(r.out, "untouched=1 wrong=0 fflush=0");
}

TEST(RtlTable, AttachAndDetachOnARecordNotYetUsed) {
  ChildResult r = run_in_child([] {
    constexpr int count = BTK_FILE_OPS_HIGHEST - BTK_FILE_OPS_LOWEST + 1;
    // A fresh zeroed block means the tmpfile descriptor's record has never been looked up before
    // the attach.
    btk_file_ops_install(new btkFileOps[count]);
    crt::FILE* f = crt::tmpfile();
    int d = crt::_fileno(f);
    // Attaching to an unused record must first create it from the default and then set its object.
    // Detaching clears the object and keeps the operations, which gives "1 1 1".
    btk_attach_file(f);
    btkFileOps* record = btk_file_ops_of(f);
    bool attached = record == &btk_file_ops_table[d] && record->object != nullptr &&
                    same_operations(*record, btk_rtl_table.default_file_ops);
    btk_detach_file(f);
    printf("%d %d %d", attached, record->object == nullptr, same_operations(*record, btk_rtl_table.default_file_ops));
    crt::fclose(f);
  });
  ASSERT_TRUE(r.exited_with(0)) << r.describe();
  EXPECT_EQ(r.out, "1 1 1");
}

}  // namespace
