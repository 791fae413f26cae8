// The dispatch table: its load-time cells, the narrow column, the initialiser, the cells of its
// own and the public entries. The Unicode column is in btkrtlwide.cpp.
#include "baselib/srcrtl/btkrtlmbs.h"

#include <cstdarg>
#include <cstdlib>
#include <new>

#include "baselib/base/btkabort.h"
#include "baselib/base/btkstatus.h"
#include "baselib/srcrtl/btkrtlwide.h"
#include "baselib/unicode/cp_tables.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_tables.h"
#include "compat/crt/collate.h"
#include "compat/crt/ctype.h"
#include "compat/crt/environ.h"
#include "compat/crt/process.h"
#include "compat/crt/strftime.h"
#include "compat/crt/tempnames.h"

using T = btkRtlTable;

namespace {

// The answer of both Hebrew cells in the narrow column, and of the language test for every
// language but the one btk_rtl_iswhebrew_for picks.
int iswhebrew_off(crt::wint_t) { return 0; }

// The _O_CREAT rule: the mode argument exists only with _O_CREAT.
int take_mode(int flags, va_list args) { return flags & crt::_O_CREAT ? va_arg(args, int) : 0; }

// Registered with atexit at the end of btk_rtl_init; it does nothing.
void empty_cleanup() {}

}  // namespace

// Stays BTK_E_NOT_INITIALIZED until btk_rtl_init finishes. It is what a nested init call returns,
// and what every init call returns afterwards.
constinit int btk_rtl_status = BTK_E_NOT_INITIALIZED;
constinit btkFileOps* btk_file_ops_table = nullptr;
constinit crt::FILE* btk_std_streams[3] = {nullptr, nullptr, nullptr};

// The live table. At load most cells point to lazy trampolines, which call init through the init
// cell and then call whatever the cell holds by then, as btk_rtl_lazy_open below does. mbrlen and
// the four restartable converters hold final functions that call init themselves. The printf sinks
// and the stream record are final from the start, and default_file_ops stays empty until init
// fills it.
constinit btkRtlTable btk_rtl_table = {
    .init = btk_rtl_init,
    .getenv = btk_rtl_lazy_getenv,
    .putenv = btk_rtl_lazy_putenv,
    .access = btk_rtl_lazy_access,
    .chmod = btk_rtl_lazy_chmod,
    .mkdir = btk_rtl_lazy_mkdir,
    .rmdir = btk_rtl_lazy_rmdir,
    .chdir = btk_rtl_lazy_chdir,
    .getcwd = btk_rtl_lazy_getcwd,
    .getdcwd = btk_rtl_lazy_getdcwd,
    .creat = btk_rtl_lazy_creat,
    .open = btk_rtl_lazy_open,
    .sopen = btk_rtl_lazy_sopen,
    .remove = btk_rtl_lazy_remove,
    .unlink = btk_rtl_lazy_unlink,
    .rename = btk_rtl_lazy_rename,
    .findfirst32 = btk_rtl_lazy_findfirst32,
    .findfirst64 = btk_rtl_lazy_findfirst64,
    .findfirst32i64 = btk_rtl_lazy_findfirst32i64,
    .stat32 = btk_rtl_lazy_stat32,
    .stat64 = btk_rtl_lazy_stat64,
    .stat32i64 = btk_rtl_lazy_stat32i64,
    .utime32 = btk_rtl_lazy_utime32,
    .utime64 = btk_rtl_lazy_utime64,
    .mblen = btk_rtl_lazy_mblen,
    .mbrlen = btk_mbrlen,
    .execv = btk_rtl_lazy_execv,
    .execve = btk_rtl_lazy_execve,
    .execvp = btk_rtl_lazy_execvp,
    .execvpe = btk_rtl_lazy_execvpe,
    .spawnv = btk_rtl_lazy_spawnv,
    .spawnve = btk_rtl_lazy_spawnve,
    .spawnvp = btk_rtl_lazy_spawnvp,
    .spawnvpe = btk_rtl_lazy_spawnvpe,
    .system = btk_rtl_lazy_system,
    .file_stream_ops = {btk_file_stream_write, btk_file_stream_flush, btk_file_stream_unget, btk_file_stream_fill},
    .string_stream_ops = {btk_string_stream_write, btk_string_stream_flush, btk_string_stream_unget,
                          btk_string_stream_fill},
    .get_stdin = btk_rtl_lazy_get_stdin,
    .set_stdin = btk_rtl_lazy_set_stdin,
    .get_stdout = btk_rtl_lazy_get_stdout,
    .set_stdout = btk_rtl_lazy_set_stdout,
    .get_stderr = btk_rtl_lazy_get_stderr,
    .set_stderr = btk_rtl_lazy_set_stderr,
    .fopen = btk_rtl_lazy_fopen,
    .freopen = btk_rtl_lazy_freopen,
    .fdopen = btk_rtl_lazy_fdopen,
    .popen = btk_rtl_lazy_popen,
    .wfopen = btk_rtl_lazy_wfopen,
    .fsopen = btk_rtl_lazy_fsopen,
    .wfsopen = btk_rtl_lazy_wfsopen,
    .wfreopen = btk_rtl_lazy_wfreopen,
    .wfdopen = btk_rtl_lazy_wfdopen,
    .wpopen = btk_rtl_lazy_wpopen,
    .tmpfile = btk_rtl_lazy_tmpfile,
    .default_file_ops = {},
    .strcoll = btk_rtl_lazy_strcoll,
    .stream_file_ops = {btk_rt_fread, btk_rt_fwrite, btk_stream_fflush, btk_stream_fseek, btk_stream_ftell,
                        btk_stream_fgetpos, btk_stream_fsetpos, btk_stream_rewind, btk_stream_fgets,
                        btk_stream_fgetws, btk_stream_fputs, btk_stream_fputws, btk_stream_fgetc,
                        btk_stream_fgetwc, btk_stream_fputc, btk_stream_fputwc, btk_rt_ungetc, btk_rt_ungetwc,
                        nullptr},
    .strncoll = btk_rtl_lazy_strncoll,
    .stricoll = btk_rtl_lazy_stricoll,
    .strnicoll = btk_rtl_lazy_strnicoll,
    .stricmp = btk_rtl_lazy_stricmp,
    .strnicmp = btk_rtl_lazy_strnicmp,
    .strlwr = btk_rtl_lazy_strlwr,
    .strupr = btk_rtl_lazy_strupr,
    .tmpnam = btk_rtl_lazy_tmpnam,
    .tempnam = btk_rtl_lazy_tempnam,
    .mktemp = btk_rtl_lazy_mktemp,
    .strftime = btk_rtl_lazy_strftime,
    .mbtowc = btk_rtl_lazy_mbtowc,
    .wctomb = btk_rtl_lazy_wctomb,
    .btowc = btk_rtl_lazy_btowc,
    .wctob = btk_rtl_lazy_wctob,
    .mbrtowc = btk_mbrtowc,
    .wcrtomb = btk_wcrtomb,
    .mbstowcs_locale = btk_rtl_lazy_mbstowcs_locale,
    .wcstombs_locale = btk_rtl_lazy_wcstombs_locale,
    .mbsrtowcs = btk_mbsrtowcs,
    .wcsrtombs = btk_wcsrtombs,
    .mbstowcs = btk_rtl_lazy_mbstowcs,
    .wcstombs = btk_rtl_lazy_wcstombs,
    .wcscoll = btk_rtl_lazy_wcscoll,
    .wcsicoll = btk_rtl_lazy_wcsicoll,
    .wcsicmp = btk_rtl_lazy_wcsicmp,
    .wcsnicmp = btk_rtl_lazy_wcsnicmp,
    .iswalpha = btk_rtl_lazy_iswalpha,
    .iswupper = btk_rtl_lazy_iswupper,
    .iswlower = btk_rtl_lazy_iswlower,
    .iswdigit = btk_rtl_lazy_iswdigit,
    .iswxdigit = btk_rtl_lazy_iswxdigit,
    .iswspace = btk_rtl_lazy_iswspace,
    .iswpunct = btk_rtl_lazy_iswpunct,
    .iswalnum = btk_rtl_lazy_iswalnum,
    .iswprint = btk_rtl_lazy_iswprint,
    .iswgraph = btk_rtl_lazy_iswgraph,
    .iswcntrl = btk_rtl_lazy_iswcntrl,
    .iswascii = btk_rtl_lazy_iswascii,
    .iswhebrew_lang = btk_rtl_lazy_iswhebrew_lang,
    .iswhebrew = btk_rtl_lazy_iswhebrew,
    .towupper = btk_rtl_lazy_towupper,
    .towlower = btk_rtl_lazy_towlower,
    .iswctype = btk_rtl_lazy_iswctype,
    .towctrans = btk_rtl_lazy_towctrans,
};

// The narrow column: what btk_rtl_fill_narrow copies into the live table, and what a trampoline
// uses when init is re-entered and its own cell still points to itself. Its null cells never reach
// the live table, because btk_rtl_copy_filled_cells leaves out init, mbrlen, the stream records
// and the restartable converters.
constinit const btkRtlTable btk_rtl_narrow_cells = {
    .init = nullptr,
    .getenv = crt::getenv,
    .putenv = crt::_putenv,
    .access = crt::_access,
    .chmod = crt::_chmod,
    .mkdir = crt::_mkdir,
    .rmdir = crt::_rmdir,
    .chdir = crt::_chdir,
    .getcwd = btk_getcwd_narrow,
    .getdcwd = crt::_getdcwd,
    .creat = crt::_creat,
    .open = btk_open_narrow,
    .sopen = btk_sopen_narrow,
    .remove = crt::remove,
    .unlink = crt::_unlink,
    .rename = crt::rename,
    .findfirst32 = crt::_findfirst32,
    .findfirst64 = crt::_findfirst64,
    .findfirst32i64 = crt::_findfirst32i64,
    .stat32 = btk_stat32_narrow,
    .stat64 = crt::_stat64,
    .stat32i64 = crt::_stat32i64,
    .utime32 = btk_utime32_narrow,
    .utime64 = crt::_utime64,
    .mblen = crt::mblen,
    .mbrlen = nullptr,
    .execv = crt::_execv,
    .execve = crt::_execve,
    .execvp = crt::_execvp,
    .execvpe = crt::_execvpe,
    .spawnv = crt::_spawnv,
    .spawnve = crt::_spawnve,
    .spawnvp = crt::_spawnvp,
    .spawnvpe = crt::_spawnvpe,
    .system = crt::system,
    .file_stream_ops = {},
    .string_stream_ops = {},
    .get_stdin = btk_stdin_impl,
    .set_stdin = btk_set_stdin_impl,
    .get_stdout = btk_stdout_impl,
    .set_stdout = btk_set_stdout_impl,
    .get_stderr = btk_stderr_impl,
    .set_stderr = btk_set_stderr_impl,
    .fopen = crt::fopen,
    .freopen = crt::freopen,
    .fdopen = crt::_fdopen,
    .popen = crt::_popen,
    .wfopen = crt::_wfopen,
    .fsopen = crt::_fsopen,
    .wfsopen = crt::_wfsopen,
    .wfreopen = crt::_wfreopen,
    .wfdopen = crt::_wfdopen,
    .wpopen = crt::_wpopen,
    .tmpfile = crt::tmpfile,
    .default_file_ops = {},
    .strcoll = crt::strcoll,
    .stream_file_ops = {},
    .strncoll = crt::_strncoll,
    .stricoll = crt::_stricoll,
    .strnicoll = crt::_strnicoll,
    .stricmp = crt::_stricmp,
    .strnicmp = crt::_strnicmp,
    .strlwr = crt::_strlwr,
    .strupr = crt::_strupr,
    .tmpnam = crt::tmpnam,
    .tempnam = crt::_tempnam,
    .mktemp = crt::_mktemp,
    .strftime = crt::strftime,
    .mbtowc = crt::mbtowc,
    .wctomb = crt::wctomb,
    .btowc = crt::btowc,
    .wctob = crt::wctob,
    .mbrtowc = nullptr,
    .wcrtomb = nullptr,
    .mbstowcs_locale = btk_mbstowcs_by_codeset,
    .wcstombs_locale = btk_wcstombs_by_codeset,
    .mbsrtowcs = nullptr,
    .wcsrtombs = nullptr,
    .mbstowcs = btk_mbstowcs_locale,
    .wcstombs = btk_wcstombs_locale,
    .wcscoll = crt::wcscoll,
    .wcsicoll = crt::_wcsicoll,
    .wcsicmp = crt::_wcsicmp,
    .wcsnicmp = crt::_wcsnicmp,
    .iswalpha = btk_iswalpha_narrow,
    .iswupper = btk_iswupper_narrow,
    .iswlower = btk_iswlower_narrow,
    .iswdigit = btk_iswdigit_narrow,
    .iswxdigit = btk_iswxdigit_narrow,
    .iswspace = btk_iswspace_narrow,
    .iswpunct = btk_iswpunct_narrow,
    .iswalnum = btk_iswalnum_narrow,
    .iswprint = btk_iswprint_narrow,
    .iswgraph = btk_iswgraph_narrow,
    .iswcntrl = btk_iswcntrl_narrow,
    .iswascii = btk_iswascii_narrow,
    .iswhebrew_lang = iswhebrew_off,
    .iswhebrew = iswhebrew_off,
    .towupper = crt::towupper,
    .towlower = crt::towlower,
    .iswctype = crt::iswctype,
    .towctrans = crt::towctrans,
};

namespace {

// Assigns each named member of from to the same member of to through one fold expression. Because
// the members are template arguments, a wrong member name fails to build.
template <auto... Cells>
void copy_cells(btkRtlTable& to, const btkRtlTable& from) {
  ((to.*Cells = from.*Cells), ...);
}

}  // namespace

// Copies the cells that a column supplies. It leaves out the cells that init sets itself (init,
// the standard-stream cells, the two locale converters and the Hebrew tests) and the cells that
// never change (the stream records and the restartable converters). A cell added to btkRtlTable is
// not copied until it is named here.
void btk_rtl_copy_filled_cells(btkRtlTable& to, const btkRtlTable& from) {
  copy_cells<&T::getenv, &T::putenv, &T::access, &T::chmod, &T::mkdir, &T::rmdir, &T::chdir, &T::getcwd,
             &T::getdcwd, &T::creat, &T::open, &T::sopen, &T::remove, &T::unlink, &T::rename, &T::findfirst32,
             &T::findfirst64, &T::findfirst32i64, &T::stat32, &T::stat64, &T::stat32i64, &T::utime32,
             &T::utime64, &T::mblen>(to, from);
  copy_cells<&T::execv, &T::execve, &T::execvp, &T::execvpe, &T::spawnv, &T::spawnve, &T::spawnvp,
             &T::spawnvpe, &T::system>(to, from);
  copy_cells<&T::fopen, &T::freopen, &T::fdopen, &T::popen, &T::wfopen, &T::fsopen, &T::wfsopen,
             &T::wfreopen, &T::wfdopen, &T::wpopen, &T::tmpfile>(to, from);
  copy_cells<&T::strcoll>(to, from);
  copy_cells<&T::strncoll, &T::stricoll, &T::strnicoll, &T::stricmp, &T::strnicmp, &T::strlwr, &T::strupr,
             &T::tmpnam, &T::tempnam, &T::mktemp, &T::strftime, &T::mbtowc, &T::wctomb, &T::btowc,
             &T::wctob>(to, from);
  copy_cells<&T::mbstowcs, &T::wcstombs, &T::wcscoll, &T::wcsicoll, &T::wcsicmp, &T::wcsnicmp, &T::iswalpha,
             &T::iswupper, &T::iswlower, &T::iswdigit, &T::iswxdigit, &T::iswspace, &T::iswpunct,
             &T::iswalnum, &T::iswprint, &T::iswgraph, &T::iswcntrl, &T::iswascii>(to, from);
  copy_cells<&T::towupper, &T::towlower, &T::iswctype, &T::towctrans>(to, from);
}

namespace {

// True while btk_rtl_init runs, so that a nested call returns at once instead of starting again.
bool filling = false;

}  // namespace

// The Hebrew cell takes over the language test, so iswhebrew_lang must already be set when this
// runs, as btk_rtl_init makes sure.
void btk_rtl_fill_narrow(btkRtlTable& table) {
  btk_rtl_copy_filled_cells(table, btk_rtl_narrow_cells);
  table.iswhebrew = table.iswhebrew_lang;
}

// Only language 11 gets the real Hebrew test; any other value answers 0 for every unit.
btkRtlClassTest btk_rtl_iswhebrew_for(int language) { return language == 11 ? btk_iswhebrew : iswhebrew_off; }

// Fills the live table once. The order is: the default record and the standard streams, then the
// converter selection, the Hebrew and locale cells, the column fill, the file records, the
// attachment of streams and the standard-stream cells. The init cell changes last, so from then on
// a trampoline's init call only reads the status.
int btk_rtl_init() {
  // Entered again from the start-up below: the trampoline that got here answers narrowly.
  if (filling) return btk_rtl_status;
  filling = true;
  btkRtlTable& t = btk_rtl_table;

  // Printing must work from inside the start-up below: base initialisation runs there, and the
  // memory manager reports through btk_printf. So the default record and the standard-stream
  // words come first; a trampoline reached meanwhile answers with btk_stdout_impl, and every
  // stream is served by the default record until the records are allocated.
  t.default_file_ops = {btk_rt_fread,  btk_rt_fwrite, btk_rt_fflush, btk_rt_fseek,   btk_rt_ftell,
                        btk_rt_fgetpos, btk_rt_fsetpos, btk_rt_rewind, btk_rt_fgets,  btk_rt_fgetws,
                        btk_rt_fputs,  btk_rt_fputws, btk_rt_fgetc,  btk_rt_fgetwc,  btk_rt_fputc,
                        btk_rt_fputwc, btk_rt_ungetc, btk_rt_ungetwc, nullptr};
  // The runtime's stdin, stdout and stderr go into btk_std_streams at indexes 0, 1 and 2.
  crt::FILE* const runtime_streams[3] = {stdin, stdout, stderr};
  for (int i = 0; i < 3; ++i) btk_std_streams[i] = runtime_streams[i];

  btk_select_converters_entry();

  // The language is read only here, so both Hebrew cells keep the test chosen at start-up.
  t.iswhebrew_lang = btk_rtl_iswhebrew_for(uni_current_language());
  // A UTF-8 code set gets the UTF-8 converters and any other code set gets the code-set
  // converters. The narrow fill does not copy these two cells, so this choice stands for it.
  if (uni_codeset_is_utf8) {
    t.mbstowcs_locale = btk_mbstowcs;
    t.wcstombs_locale = btk_wcstombs;
  } else {
    t.mbstowcs_locale = btk_mbstowcs_by_codeset;
    t.wcstombs_locale = btk_wcstombs_by_codeset;
  }

  if (btk_unicode_enabled())
    btk_rtl_fill_unicode(t);
  else
    btk_rtl_fill_narrow(t);

  // The records are copied from the default record when first looked up (btk_file_ops_of),
  // not here: the block is large, so it comes as zero pages that stay untouched for every
  // descriptor nobody uses. Without the block every descriptor is served by the default record.
  constexpr int records = BTK_FILE_OPS_HIGHEST - BTK_FILE_OPS_LOWEST + 1;
  // nothrow new gives null instead of throwing, so start-up goes on without the block.
  if (auto* block = new (std::nothrow) btkFileOps[records]) btk_file_ops_install(block);

  // Only a stream whose descriptor is not negative is attached.
  for (crt::FILE* stream : runtime_streams)
    if (crt::_fileno(stream) >= 0) btk_attach_file(stream);

  // These cells are set only here, after the streams are attached; the column fill never touches
  // them.
  t.get_stdin = btk_stdin_impl;
  t.set_stdin = btk_set_stdin_impl;
  t.get_stdout = btk_stdout_impl;
  t.set_stdout = btk_set_stdout_impl;
  t.get_stderr = btk_stderr_impl;
  t.set_stderr = btk_set_stderr_impl;


  // After this, a trampoline's init call only returns the status. The status is set before filling
  // is cleared.
  t.init = btk_rtl_init_status;
  std::atexit(empty_cleanup);
  btk_rtl_status = BTK_OK;
  filling = false;
  return BTK_OK;
}

// The init cell's target once start-up is over; it only reads the status.
int btk_rtl_init_status() { return btk_rtl_status; }

// --- Trampolines of the variadic cells ----------------------------------------------------------

int btk_rtl_lazy_open(const char* name, int flags, ...) {
  // Makes sure the table is filled. If this call re-entered init during start-up, the open cell
  // may still point to this trampoline, so the narrow cell is taken instead to avoid calling it
  // again without end.
  btk_rtl_table.init();
  va_list args;
  va_start(args, flags);
  // The mode is read only with _O_CREAT, and it is passed on under the same test, so the cell
  // receives the same arguments the caller gave.
  int mode = take_mode(flags, args);
  va_end(args);
  auto* cell = btk_rtl_table.open == btk_rtl_lazy_open ? btk_rtl_narrow_cells.open : btk_rtl_table.open;
  return flags & crt::_O_CREAT ? cell(name, flags, mode) : cell(name, flags);
}

// Works as btk_rtl_lazy_open does; share always comes before the optional mode.
int btk_rtl_lazy_sopen(const char* name, int flags, int share, ...) {
  btk_rtl_table.init();
  va_list args;
  va_start(args, share);
  int mode = take_mode(flags, args);
  va_end(args);
  auto* cell = btk_rtl_table.sopen == btk_rtl_lazy_sopen ? btk_rtl_narrow_cells.sopen : btk_rtl_table.sopen;
  return flags & crt::_O_CREAT ? cell(name, flags, share, mode) : cell(name, flags, share);
}

// --- Self-initialising cells --------------------------------------------------------------------

size_t btk_mbrlen(const char* text, size_t n, crt::mbstate_t* state) {
  btk_rtl_table.init();
  btk_abort("NOT IMPLEMENTED!", "baselib/srcrtl/btkrtlmbs", 73);
  return crt::mbrlen(text, n, state);
}

// Each restartable converter fills the table first, so a call made before start-up still runs
// init. It then goes straight to the C runtime with the caller's state.
size_t btk_mbrtowc(char16_t* out, const char* text, size_t n, crt::mbstate_t* state) {
  btk_rtl_table.init();
  return crt::mbrtowc(out, text, n, state);
}

size_t btk_wcrtomb(char* out, char16_t unit, crt::mbstate_t* state) {
  btk_rtl_table.init();
  return crt::wcrtomb(out, unit, state);
}

size_t btk_mbsrtowcs(char16_t* out, const char** text, size_t n, crt::mbstate_t* state) {
  btk_rtl_table.init();
  return crt::mbsrtowcs(out, text, n, state);
}

size_t btk_wcsrtombs(char* out, const char16_t** text, size_t n, crt::mbstate_t* state) {
  btk_rtl_table.init();
  return crt::wcsrtombs(out, text, n, state);
}

// --- The narrow fill's own functions ------------------------------------------------------------

char* btk_getcwd_narrow(char* buffer, int size) { return crt::_getcwd(buffer, size); }
// Fixed-signature adapters that the narrow column uses for these cells.
int btk_stat32_narrow(const char* name, struct crt::_stat32* buffer) { return crt::_stat32(name, buffer); }
int btk_utime32_narrow(const char* name, crt::__utimbuf32* times) { return crt::_utime32(name, times); }

// The mode is read only with _O_CREAT and is 0 otherwise, so crt::_open always gets three
// arguments.
int btk_open_narrow(const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = take_mode(flags, args);
  va_end(args);
  return crt::_open(name, flags, mode);
}

// Follows the same rule as btk_open_narrow, with share passed through unchanged.
int btk_sopen_narrow(const char* name, int flags, int share, ...) {
  va_list args;
  va_start(args, share);
  int mode = take_mode(flags, args);
  va_end(args);
  return crt::_sopen(name, flags, share, mode);
}

// Each narrow class test asks crt::iswctype about a fixed mask. Some masks join others shown here:
// the alnum mask 0x107 is the alpha mask 0x103 joined with the digit mask 0x4.
int btk_iswalpha_narrow(crt::wint_t unit) { return crt::iswctype(unit, 0x103); }
int btk_iswupper_narrow(crt::wint_t unit) { return crt::iswctype(unit, 0x1); }
int btk_iswlower_narrow(crt::wint_t unit) { return crt::iswctype(unit, 0x2); }
int btk_iswdigit_narrow(crt::wint_t unit) { return crt::iswctype(unit, 0x4); }
int btk_iswxdigit_narrow(crt::wint_t unit) { return crt::iswctype(unit, 0x80); }
int btk_iswspace_narrow(crt::wint_t unit) { return crt::iswctype(unit, 0x8); }
int btk_iswpunct_narrow(crt::wint_t unit) { return crt::iswctype(unit, 0x10); }
int btk_iswalnum_narrow(crt::wint_t unit) { return crt::iswctype(unit, 0x107); }
int btk_iswprint_narrow(crt::wint_t unit) { return crt::iswctype(unit, 0x157); }
int btk_iswgraph_narrow(crt::wint_t unit) { return crt::iswctype(unit, 0x117); }
int btk_iswcntrl_narrow(crt::wint_t unit) { return crt::iswctype(unit, 0x20); }
// Tests the value alone, with no call to the runtime.
int btk_iswascii_narrow(crt::wint_t unit) { return unit < 0x80; }

// True for the 27 code points from 0x05D0 to 0x05EA, the Hebrew letters.
int btk_iswhebrew(crt::wint_t unit) { return unit >= 0x05D0 && unit <= 0x05EA; }

// --- Public entries -----------------------------------------------------------------------------

char* btk_getenv(const char* name) { return btk_rtl_table.getenv(name); }
// Every public entry goes through the live table, so the first call to a lazy cell fills the whole
// table.
int btk_putenv(const char* text) { return btk_rtl_table.putenv(text); }
char* btk_getdcwd(int drive, char* buffer, int size) { return btk_rtl_table.getdcwd(drive, buffer, size); }

// The mode is passed only when _O_CREAT is set, which matches the variadic cells that read it
// under the same rule. Without the flag, the variable arguments are not touched.
int btk_open(const char* name, int flags, ...) {
  if (!(flags & crt::_O_CREAT)) return btk_rtl_table.open(name, flags);
  va_list args;
  va_start(args, flags);
  int mode = va_arg(args, int);
  va_end(args);
  return btk_rtl_table.open(name, flags, mode);
}

// Follows the same rule as btk_open; share is always passed.
int btk_sopen(const char* name, int flags, int share, ...) {
  if (!(flags & crt::_O_CREAT)) return btk_rtl_table.sopen(name, flags, share);
  va_list args;
  va_start(args, share);
  int mode = va_arg(args, int);
  va_end(args);
  return btk_rtl_table.sopen(name, flags, share, mode);
}

int btk_stat32(const char* name, struct crt::_stat32* buffer) { return btk_rtl_table.stat32(name, buffer); }
int btk_utime32(const char* name, crt::__utimbuf32* times) { return btk_rtl_table.utime32(name, times); }
intptr_t btk_execv(const char* path, const char* const* argv) { return btk_rtl_table.execv(path, argv); }
crt::FILE* btk_fopen(const char* name, const char* mode) { return btk_rtl_table.fopen(name, mode); }
int btk_strcoll(const char* a, const char* b) { return btk_rtl_table.strcoll(a, b); }
int btk_stricmp(const char* a, const char* b) { return btk_rtl_table.stricmp(a, b); }
int btk_strnicmp(const char* a, const char* b, size_t n) { return btk_rtl_table.strnicmp(a, b, n); }
int btk_mbtowc(char16_t* out, const char* text, size_t n) { return btk_rtl_table.mbtowc(out, text, n); }
int btk_wctomb(char* out, char16_t unit) { return btk_rtl_table.wctomb(out, unit); }
// Reaches the converter that btk_rtl_init chose: btk_mbstowcs for a UTF-8 code set, or
// btk_mbstowcs_by_codeset for any other. Before init has run, it reaches the lazy cell.
int btk_mbstowcs_locale(char16_t* out, const char* text, size_t n) {
  return btk_rtl_table.mbstowcs_locale(out, text, n);
}
int btk_wcstombs_locale(char* out, const char16_t* text, size_t n) {
  return btk_rtl_table.wcstombs_locale(out, text, n);
}
// In the narrow column these cells point to btk_mbstowcs_locale and btk_wcstombs_locale, which
// then go through the locale cells set by init.
int btk_rtl_mbstowcs(char16_t* out, const char* text, size_t n) { return btk_rtl_table.mbstowcs(out, text, n); }
int btk_rtl_wcstombs(char* out, const char16_t* text, size_t n) { return btk_rtl_table.wcstombs(out, text, n); }
