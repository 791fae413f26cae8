// The runtime-library dispatch table: the whole system reaches the Microsoft-shaped runtime
// through `btk_rtl_table`, so that one program runs in either text mode chosen at start-up
// (Unicode: UTF-8 names converted to UTF-16 for the wide runtime; narrow: the runtime as is).
//
// The table is a lazy cell. Every cell starts with a trampoline that runs the initialiser (cell
// 0) and continues through its now filled cell, so whoever calls first fills the whole table;
// in the program that is the first global initialiser. Cells are filled once and never change
// afterwards; the status word reads 33 before and 0 after. A trampoline reached while the table
// is being filled (the start-up it runs may call back into the table) does not recurse into the
// initialiser: it answers with the cell's narrow value.
//
// Cells are addressed by number throughout the system; the members below are in cell order and
// their positions are asserted. Every cell has the exact type of the runtime function it stands
// for (the runtime's long is 32 bits; 116, 117, 120 and 121 answer int, as the library's own
// converters that fill them do).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <type_traits>

#include "baselib/intinc/btkprintf_records.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/srcrtl/btkstreams.h"
#include "compat/crt/ctype.h"
#include "compat/crt/files.h"
#include "compat/crt/mbconv.h"

struct btkRtlTable {
  int (*init)();                                                                     // 0
  char* (*getenv)(const char* name);                                                 // 1
  int (*putenv)(const char* text);                                                   // 2
  int (*access)(const char* name, int mode);                                         // 3
  int (*chmod)(const char* name, int mode);                                          // 4
  int (*mkdir)(const char* name);                                                    // 5
  int (*rmdir)(const char* name);                                                    // 6
  int (*chdir)(const char* name);                                                    // 7
  char* (*getcwd)(char* buffer, int size);                                           // 8
  char* (*getdcwd)(int drive, char* buffer, int size);                               // 9
  int (*creat)(const char* name, int mode);                                          // 10
  int (*open)(const char* name, int flags, ...);                                     // 11
  int (*sopen)(const char* name, int flags, int share, ...);                         // 12
  int (*remove)(const char* name);                                                   // 13
  int (*unlink)(const char* name);                                                   // 14
  int (*rename)(const char* old_name, const char* new_name);                         // 15
  intptr_t (*findfirst32)(const char* pattern, crt::_finddata32_t* found);           // 16
  intptr_t (*findfirst64)(const char* pattern, crt::__finddata64_t* found);          // 17
  intptr_t (*findfirst32i64)(const char* pattern, crt::_finddata32i64_t* found);     // 18
  int (*stat32)(const char* name, struct crt::_stat32* buffer);                      // 19
  int (*stat64)(const char* name, struct crt::_stat64* buffer);                      // 20
  int (*stat32i64)(const char* name, struct crt::_stat32i64* buffer);                // 21
  int (*utime32)(const char* name, crt::__utimbuf32* times);                         // 22
  int (*utime64)(const char* name, crt::__utimbuf64* times);                         // 23
  int (*mblen)(const char* text, size_t n);                                          // 24
  size_t (*mbrlen)(const char* text, size_t n, crt::mbstate_t* state);               // 25
  intptr_t (*execv)(const char* path, const char* const* argv);                      // 26
  intptr_t (*execve)(const char* path, const char* const* argv, const char* const* envp);  // 27
  intptr_t (*execvp)(const char* file, const char* const* argv);                     // 28
  intptr_t (*execvpe)(const char* file, const char* const* argv, const char* const* envp);  // 29
  intptr_t (*spawnv)(int mode, const char* path, const char* const* argv);           // 30
  intptr_t (*spawnve)(int mode, const char* path, const char* const* argv, const char* const* envp);  // 31
  intptr_t (*spawnvp)(int mode, const char* file, const char* const* argv);          // 32
  intptr_t (*spawnvpe)(int mode, const char* file, const char* const* argv, const char* const* envp);  // 33
  int (*system)(const char* command);                                                // 34
  btkPrintfStreamOps file_stream_ops;                                                // 35-38
  btkPrintfStreamOps string_stream_ops;                                              // 39-42
  crt::FILE* (*get_stdin)();                                                         // 43
  int (*set_stdin)(crt::FILE* stream);                                               // 44
  crt::FILE* (*get_stdout)();                                                        // 45
  int (*set_stdout)(crt::FILE* stream);                                              // 46
  crt::FILE* (*get_stderr)();                                                        // 47
  int (*set_stderr)(crt::FILE* stream);                                              // 48
  crt::FILE* (*fopen)(const char* name, const char* mode);                           // 49
  crt::FILE* (*freopen)(const char* name, const char* mode, crt::FILE* stream);      // 50
  crt::FILE* (*fdopen)(int descriptor, const char* mode);                            // 51
  crt::FILE* (*popen)(const char* command, const char* mode);                        // 52
  crt::FILE* (*wfopen)(const char16_t* name, const char16_t* mode);                  // 53
  crt::FILE* (*fsopen)(const char* name, const char* mode, int share);               // 54
  crt::FILE* (*wfsopen)(const char16_t* name, const char16_t* mode, int share);      // 55
  crt::FILE* (*wfreopen)(const char16_t* name, const char16_t* mode, crt::FILE* stream);  // 56
  crt::FILE* (*wfdopen)(int descriptor, const char16_t* mode);                       // 57
  crt::FILE* (*wpopen)(const char16_t* command, const char16_t* mode);               // 58
  crt::FILE* (*tmpfile)();                                                           // 59
  btkFileOps default_file_ops;                                                       // 60-78
  int (*strcoll)(const char* a, const char* b);                                      // 79
  btkFileOps stream_file_ops;                                                        // 80-98
  int (*strncoll)(const char* a, const char* b, size_t n);                           // 99
  int (*stricoll)(const char* a, const char* b);                                     // 100
  int (*strnicoll)(const char* a, const char* b, size_t n);                          // 101
  int (*stricmp)(const char* a, const char* b);                                      // 102
  int (*strnicmp)(const char* a, const char* b, size_t n);                           // 103
  char* (*strlwr)(char* text);                                                       // 104
  char* (*strupr)(char* text);                                                       // 105
  char* (*tmpnam)(char* buffer);                                                     // 106
  char* (*tempnam)(const char* dir, const char* prefix);                             // 107
  char* (*mktemp)(char* name_template);                                              // 108
  size_t (*strftime)(char* out, size_t size, const char* format, const struct ::tm* time);  // 109
  int (*mbtowc)(char16_t* out, const char* text, size_t n);                          // 110
  int (*wctomb)(char* out, char16_t unit);                                           // 111
  crt::wint_t (*btowc)(int c);                                                       // 112
  int (*wctob)(crt::wint_t unit);                                                    // 113
  size_t (*mbrtowc)(char16_t* out, const char* text, size_t n, crt::mbstate_t* state);  // 114
  size_t (*wcrtomb)(char* out, char16_t unit, crt::mbstate_t* state);                // 115
  int (*mbstowcs_locale)(char16_t* out, const char* text, size_t n);                 // 116
  int (*wcstombs_locale)(char* out, const char16_t* text, size_t n);                 // 117
  size_t (*mbsrtowcs)(char16_t* out, const char** text, size_t n, crt::mbstate_t* state);  // 118
  size_t (*wcsrtombs)(char* out, const char16_t** text, size_t n, crt::mbstate_t* state);  // 119
  int (*mbstowcs)(char16_t* out, const char* text, size_t n);                        // 120
  int (*wcstombs)(char* out, const char16_t* text, size_t n);                        // 121
  int (*wcscoll)(const char16_t* a, const char16_t* b);                              // 122
  int (*wcsicoll)(const char16_t* a, const char16_t* b);                             // 123
  int (*wcsicmp)(const char16_t* a, const char16_t* b);                              // 124
  int (*wcsnicmp)(const char16_t* a, const char16_t* b, size_t n);                   // 125
  int (*iswalpha)(crt::wint_t unit);                                                 // 126
  int (*iswupper)(crt::wint_t unit);                                                 // 127
  int (*iswlower)(crt::wint_t unit);                                                 // 128
  int (*iswdigit)(crt::wint_t unit);                                                 // 129
  int (*iswxdigit)(crt::wint_t unit);                                                // 130
  int (*iswspace)(crt::wint_t unit);                                                 // 131
  int (*iswpunct)(crt::wint_t unit);                                                 // 132
  int (*iswalnum)(crt::wint_t unit);                                                 // 133
  int (*iswprint)(crt::wint_t unit);                                                 // 134
  int (*iswgraph)(crt::wint_t unit);                                                 // 135
  int (*iswcntrl)(crt::wint_t unit);                                                 // 136
  int (*iswascii)(crt::wint_t unit);                                                 // 137
  int (*iswhebrew_lang)(crt::wint_t unit);                                           // 138
  int (*iswhebrew)(crt::wint_t unit);                                                // 139
  crt::wint_t (*towupper)(crt::wint_t unit);                                         // 140
  crt::wint_t (*towlower)(crt::wint_t unit);                                         // 141
  int (*iswctype)(crt::wint_t unit, crt::wctype_t mask);                             // 142
  crt::wint_t (*towctrans)(crt::wint_t unit, crt::wctrans_t key);                    // 143
};

constexpr int BTK_RTL_CELLS = 144;
static_assert(sizeof(btkRtlTable) == BTK_RTL_CELLS * sizeof(void*));
#define BTK_RTL_CELL_AT(member, cell) static_assert(offsetof(btkRtlTable, member) == (cell) * sizeof(void*))
BTK_RTL_CELL_AT(init, 0);
BTK_RTL_CELL_AT(getenv, 1);
BTK_RTL_CELL_AT(putenv, 2);
BTK_RTL_CELL_AT(getdcwd, 9);
BTK_RTL_CELL_AT(open, 11);
BTK_RTL_CELL_AT(sopen, 12);
BTK_RTL_CELL_AT(stat32, 19);
BTK_RTL_CELL_AT(utime32, 22);
BTK_RTL_CELL_AT(mbrlen, 25);
BTK_RTL_CELL_AT(execv, 26);
BTK_RTL_CELL_AT(system, 34);
BTK_RTL_CELL_AT(file_stream_ops, 35);
BTK_RTL_CELL_AT(string_stream_ops, 39);
BTK_RTL_CELL_AT(get_stdin, 43);
BTK_RTL_CELL_AT(get_stdout, 45);
BTK_RTL_CELL_AT(get_stderr, 47);
BTK_RTL_CELL_AT(set_stderr, 48);
BTK_RTL_CELL_AT(fopen, 49);
BTK_RTL_CELL_AT(tmpfile, 59);
BTK_RTL_CELL_AT(default_file_ops, 60);
BTK_RTL_CELL_AT(default_file_ops.object, 78);
BTK_RTL_CELL_AT(strcoll, 79);
BTK_RTL_CELL_AT(stream_file_ops, 80);
BTK_RTL_CELL_AT(stream_file_ops.object, 98);
BTK_RTL_CELL_AT(strncoll, 99);
BTK_RTL_CELL_AT(stricmp, 102);
BTK_RTL_CELL_AT(strnicmp, 103);
BTK_RTL_CELL_AT(strftime, 109);
BTK_RTL_CELL_AT(mbtowc, 110);
BTK_RTL_CELL_AT(wctomb, 111);
BTK_RTL_CELL_AT(mbrtowc, 114);
BTK_RTL_CELL_AT(mbstowcs_locale, 116);
BTK_RTL_CELL_AT(wcstombs_locale, 117);
BTK_RTL_CELL_AT(wcsrtombs, 119);
BTK_RTL_CELL_AT(mbstowcs, 120);
BTK_RTL_CELL_AT(wcstombs, 121);
BTK_RTL_CELL_AT(iswalpha, 126);
BTK_RTL_CELL_AT(iswspace, 131);
BTK_RTL_CELL_AT(iswascii, 137);
BTK_RTL_CELL_AT(iswhebrew_lang, 138);
BTK_RTL_CELL_AT(iswhebrew, 139);
BTK_RTL_CELL_AT(towctrans, 143);
#undef BTK_RTL_CELL_AT

extern btkRtlTable btk_rtl_table;
// 33 (not initialised) at load, 0 once the table is filled.
extern int btk_rtl_status;

// Cell 0's first value: fills the table once and returns 0. Entered again while it runs (from
// the start-up it calls), it returns the status word at once.
int btk_rtl_init();
// Cell 0's value once the table is filled: the status word.
int btk_rtl_init_status();

// The narrow fill: the 83 cells of the narrow column (the runtime as is), cell 139 = cell 138.
// The Unicode fill is btk_rtl_fill_unicode (btkrtlwide.h).
void btk_rtl_fill_narrow(btkRtlTable& table);
// Copies the 83 cells that each fill stores: 1 to 24, 26 to 34, 49 to 59, 79, 99 to 113, 120
// to 137 and 139 to 143 (139 is then set apart by each fill).
void btk_rtl_copy_filled_cells(btkRtlTable& to, const btkRtlTable& from);
// What each cell holds after a narrow start-up, as far as that is known before one runs (cells
// 43 to 48, 116, 117 and 138 included; the records and cells 0, 25, 114, 115, 118 and 119
// null). Trampolines reached during the fill answer through it.
extern const btkRtlTable btk_rtl_narrow_cells;

// Cell 138's value for a language id: `btk_iswhebrew` for 11 (Hebrew), else a test that
// answers 0 for every unit.
using btkRtlClassTest = int (*)(crt::wint_t unit);
btkRtlClassTest btk_rtl_iswhebrew_for(int language);

// --- Trampolines -------------------------------------------------------------------------------
template <auto Cell, class F = std::remove_reference_t<decltype(btk_rtl_table.*Cell)>>
struct btkRtlLazy;
template <auto Cell, class R, class... A>
struct btkRtlLazy<Cell, R (*)(A...)> {
  static R call(A... args) {
    btk_rtl_table.init();
    R (*target)(A...) = btk_rtl_table.*Cell;
    if (target == &call) target = btk_rtl_narrow_cells.*Cell;  // the fill has not reached it yet
    return target(args...);
  }
};
template <auto Cell>
inline constexpr auto& btk_rtl_lazy = btkRtlLazy<Cell>::call;

// Variadic: they continue through btk_open and btk_sopen, which apply the _O_CREAT mode rule.
int btk_rtl_lazy_open(const char* name, int flags, ...);
int btk_rtl_lazy_sopen(const char* name, int flags, int share, ...);

inline constexpr auto& btk_rtl_lazy_getenv = btk_rtl_lazy<&btkRtlTable::getenv>;
inline constexpr auto& btk_rtl_lazy_putenv = btk_rtl_lazy<&btkRtlTable::putenv>;
inline constexpr auto& btk_rtl_lazy_access = btk_rtl_lazy<&btkRtlTable::access>;
inline constexpr auto& btk_rtl_lazy_chmod = btk_rtl_lazy<&btkRtlTable::chmod>;
inline constexpr auto& btk_rtl_lazy_mkdir = btk_rtl_lazy<&btkRtlTable::mkdir>;
inline constexpr auto& btk_rtl_lazy_rmdir = btk_rtl_lazy<&btkRtlTable::rmdir>;
inline constexpr auto& btk_rtl_lazy_chdir = btk_rtl_lazy<&btkRtlTable::chdir>;
inline constexpr auto& btk_rtl_lazy_getcwd = btk_rtl_lazy<&btkRtlTable::getcwd>;
inline constexpr auto& btk_rtl_lazy_getdcwd = btk_rtl_lazy<&btkRtlTable::getdcwd>;
inline constexpr auto& btk_rtl_lazy_creat = btk_rtl_lazy<&btkRtlTable::creat>;
inline constexpr auto& btk_rtl_lazy_remove = btk_rtl_lazy<&btkRtlTable::remove>;
inline constexpr auto& btk_rtl_lazy_unlink = btk_rtl_lazy<&btkRtlTable::unlink>;
inline constexpr auto& btk_rtl_lazy_rename = btk_rtl_lazy<&btkRtlTable::rename>;
inline constexpr auto& btk_rtl_lazy_findfirst32 = btk_rtl_lazy<&btkRtlTable::findfirst32>;
inline constexpr auto& btk_rtl_lazy_findfirst64 = btk_rtl_lazy<&btkRtlTable::findfirst64>;
inline constexpr auto& btk_rtl_lazy_findfirst32i64 = btk_rtl_lazy<&btkRtlTable::findfirst32i64>;
inline constexpr auto& btk_rtl_lazy_stat32 = btk_rtl_lazy<&btkRtlTable::stat32>;
inline constexpr auto& btk_rtl_lazy_stat64 = btk_rtl_lazy<&btkRtlTable::stat64>;
inline constexpr auto& btk_rtl_lazy_stat32i64 = btk_rtl_lazy<&btkRtlTable::stat32i64>;
inline constexpr auto& btk_rtl_lazy_utime32 = btk_rtl_lazy<&btkRtlTable::utime32>;
inline constexpr auto& btk_rtl_lazy_utime64 = btk_rtl_lazy<&btkRtlTable::utime64>;
inline constexpr auto& btk_rtl_lazy_mblen = btk_rtl_lazy<&btkRtlTable::mblen>;
inline constexpr auto& btk_rtl_lazy_execv = btk_rtl_lazy<&btkRtlTable::execv>;
inline constexpr auto& btk_rtl_lazy_execve = btk_rtl_lazy<&btkRtlTable::execve>;
inline constexpr auto& btk_rtl_lazy_execvp = btk_rtl_lazy<&btkRtlTable::execvp>;
inline constexpr auto& btk_rtl_lazy_execvpe = btk_rtl_lazy<&btkRtlTable::execvpe>;
inline constexpr auto& btk_rtl_lazy_spawnv = btk_rtl_lazy<&btkRtlTable::spawnv>;
inline constexpr auto& btk_rtl_lazy_spawnve = btk_rtl_lazy<&btkRtlTable::spawnve>;
inline constexpr auto& btk_rtl_lazy_spawnvp = btk_rtl_lazy<&btkRtlTable::spawnvp>;
inline constexpr auto& btk_rtl_lazy_spawnvpe = btk_rtl_lazy<&btkRtlTable::spawnvpe>;
inline constexpr auto& btk_rtl_lazy_system = btk_rtl_lazy<&btkRtlTable::system>;
inline constexpr auto& btk_rtl_lazy_get_stdin = btk_rtl_lazy<&btkRtlTable::get_stdin>;
inline constexpr auto& btk_rtl_lazy_set_stdin = btk_rtl_lazy<&btkRtlTable::set_stdin>;
inline constexpr auto& btk_rtl_lazy_get_stdout = btk_rtl_lazy<&btkRtlTable::get_stdout>;
inline constexpr auto& btk_rtl_lazy_set_stdout = btk_rtl_lazy<&btkRtlTable::set_stdout>;
inline constexpr auto& btk_rtl_lazy_get_stderr = btk_rtl_lazy<&btkRtlTable::get_stderr>;
inline constexpr auto& btk_rtl_lazy_set_stderr = btk_rtl_lazy<&btkRtlTable::set_stderr>;
inline constexpr auto& btk_rtl_lazy_fopen = btk_rtl_lazy<&btkRtlTable::fopen>;
inline constexpr auto& btk_rtl_lazy_freopen = btk_rtl_lazy<&btkRtlTable::freopen>;
inline constexpr auto& btk_rtl_lazy_fdopen = btk_rtl_lazy<&btkRtlTable::fdopen>;
inline constexpr auto& btk_rtl_lazy_popen = btk_rtl_lazy<&btkRtlTable::popen>;
inline constexpr auto& btk_rtl_lazy_wfopen = btk_rtl_lazy<&btkRtlTable::wfopen>;
inline constexpr auto& btk_rtl_lazy_fsopen = btk_rtl_lazy<&btkRtlTable::fsopen>;
inline constexpr auto& btk_rtl_lazy_wfsopen = btk_rtl_lazy<&btkRtlTable::wfsopen>;
inline constexpr auto& btk_rtl_lazy_wfreopen = btk_rtl_lazy<&btkRtlTable::wfreopen>;
inline constexpr auto& btk_rtl_lazy_wfdopen = btk_rtl_lazy<&btkRtlTable::wfdopen>;
inline constexpr auto& btk_rtl_lazy_wpopen = btk_rtl_lazy<&btkRtlTable::wpopen>;
inline constexpr auto& btk_rtl_lazy_tmpfile = btk_rtl_lazy<&btkRtlTable::tmpfile>;
inline constexpr auto& btk_rtl_lazy_strcoll = btk_rtl_lazy<&btkRtlTable::strcoll>;
inline constexpr auto& btk_rtl_lazy_strncoll = btk_rtl_lazy<&btkRtlTable::strncoll>;
inline constexpr auto& btk_rtl_lazy_stricoll = btk_rtl_lazy<&btkRtlTable::stricoll>;
inline constexpr auto& btk_rtl_lazy_strnicoll = btk_rtl_lazy<&btkRtlTable::strnicoll>;
inline constexpr auto& btk_rtl_lazy_stricmp = btk_rtl_lazy<&btkRtlTable::stricmp>;
inline constexpr auto& btk_rtl_lazy_strnicmp = btk_rtl_lazy<&btkRtlTable::strnicmp>;
inline constexpr auto& btk_rtl_lazy_strlwr = btk_rtl_lazy<&btkRtlTable::strlwr>;
inline constexpr auto& btk_rtl_lazy_strupr = btk_rtl_lazy<&btkRtlTable::strupr>;
inline constexpr auto& btk_rtl_lazy_tmpnam = btk_rtl_lazy<&btkRtlTable::tmpnam>;
inline constexpr auto& btk_rtl_lazy_tempnam = btk_rtl_lazy<&btkRtlTable::tempnam>;
inline constexpr auto& btk_rtl_lazy_mktemp = btk_rtl_lazy<&btkRtlTable::mktemp>;
inline constexpr auto& btk_rtl_lazy_strftime = btk_rtl_lazy<&btkRtlTable::strftime>;
inline constexpr auto& btk_rtl_lazy_mbtowc = btk_rtl_lazy<&btkRtlTable::mbtowc>;
inline constexpr auto& btk_rtl_lazy_wctomb = btk_rtl_lazy<&btkRtlTable::wctomb>;
inline constexpr auto& btk_rtl_lazy_btowc = btk_rtl_lazy<&btkRtlTable::btowc>;
inline constexpr auto& btk_rtl_lazy_wctob = btk_rtl_lazy<&btkRtlTable::wctob>;
inline constexpr auto& btk_rtl_lazy_mbstowcs_locale = btk_rtl_lazy<&btkRtlTable::mbstowcs_locale>;
inline constexpr auto& btk_rtl_lazy_wcstombs_locale = btk_rtl_lazy<&btkRtlTable::wcstombs_locale>;
inline constexpr auto& btk_rtl_lazy_mbstowcs = btk_rtl_lazy<&btkRtlTable::mbstowcs>;
inline constexpr auto& btk_rtl_lazy_wcstombs = btk_rtl_lazy<&btkRtlTable::wcstombs>;
inline constexpr auto& btk_rtl_lazy_wcscoll = btk_rtl_lazy<&btkRtlTable::wcscoll>;
inline constexpr auto& btk_rtl_lazy_wcsicoll = btk_rtl_lazy<&btkRtlTable::wcsicoll>;
inline constexpr auto& btk_rtl_lazy_wcsicmp = btk_rtl_lazy<&btkRtlTable::wcsicmp>;
inline constexpr auto& btk_rtl_lazy_wcsnicmp = btk_rtl_lazy<&btkRtlTable::wcsnicmp>;
inline constexpr auto& btk_rtl_lazy_iswalpha = btk_rtl_lazy<&btkRtlTable::iswalpha>;
inline constexpr auto& btk_rtl_lazy_iswupper = btk_rtl_lazy<&btkRtlTable::iswupper>;
inline constexpr auto& btk_rtl_lazy_iswlower = btk_rtl_lazy<&btkRtlTable::iswlower>;
inline constexpr auto& btk_rtl_lazy_iswdigit = btk_rtl_lazy<&btkRtlTable::iswdigit>;
inline constexpr auto& btk_rtl_lazy_iswxdigit = btk_rtl_lazy<&btkRtlTable::iswxdigit>;
inline constexpr auto& btk_rtl_lazy_iswspace = btk_rtl_lazy<&btkRtlTable::iswspace>;
inline constexpr auto& btk_rtl_lazy_iswpunct = btk_rtl_lazy<&btkRtlTable::iswpunct>;
inline constexpr auto& btk_rtl_lazy_iswalnum = btk_rtl_lazy<&btkRtlTable::iswalnum>;
inline constexpr auto& btk_rtl_lazy_iswprint = btk_rtl_lazy<&btkRtlTable::iswprint>;
inline constexpr auto& btk_rtl_lazy_iswgraph = btk_rtl_lazy<&btkRtlTable::iswgraph>;
inline constexpr auto& btk_rtl_lazy_iswcntrl = btk_rtl_lazy<&btkRtlTable::iswcntrl>;
inline constexpr auto& btk_rtl_lazy_iswascii = btk_rtl_lazy<&btkRtlTable::iswascii>;
inline constexpr auto& btk_rtl_lazy_iswhebrew_lang = btk_rtl_lazy<&btkRtlTable::iswhebrew_lang>;
inline constexpr auto& btk_rtl_lazy_iswhebrew = btk_rtl_lazy<&btkRtlTable::iswhebrew>;
inline constexpr auto& btk_rtl_lazy_towupper = btk_rtl_lazy<&btkRtlTable::towupper>;
inline constexpr auto& btk_rtl_lazy_towlower = btk_rtl_lazy<&btkRtlTable::towlower>;
inline constexpr auto& btk_rtl_lazy_iswctype = btk_rtl_lazy<&btkRtlTable::iswctype>;
inline constexpr auto& btk_rtl_lazy_towctrans = btk_rtl_lazy<&btkRtlTable::towctrans>;

// --- Cells of their own ------------------------------------------------------------------------
// Self-initialising (25, 114, 115, 118, 119): fill the table, then call the runtime directly.
// `btk_mbrlen` is a fatal error first ("NOT IMPLEMENTED!"); if a hook dismisses it, it answers
// as the runtime's mbrlen.
size_t btk_mbrlen(const char* text, size_t n, crt::mbstate_t* state);
size_t btk_mbrtowc(char16_t* out, const char* text, size_t n, crt::mbstate_t* state);
size_t btk_wcrtomb(char* out, char16_t unit, crt::mbstate_t* state);
size_t btk_mbsrtowcs(char16_t* out, const char** text, size_t n, crt::mbstate_t* state);
size_t btk_wcsrtombs(char* out, const char16_t** text, size_t n, crt::mbstate_t* state);

// The narrow fill's own functions: the runtime's, with the mode argument of _open and _sopen
// read (and passed) only when the flags have _O_CREAT, else 0.
char* btk_getcwd_narrow(char* buffer, int size);
int btk_stat32_narrow(const char* name, struct crt::_stat32* buffer);
int btk_utime32_narrow(const char* name, crt::__utimbuf32* times);
int btk_open_narrow(const char* name, int flags, ...);
int btk_sopen_narrow(const char* name, int flags, int share, ...);
int btk_iswalpha_narrow(crt::wint_t unit);   // iswctype mask 0x103
int btk_iswupper_narrow(crt::wint_t unit);   // 0x1
int btk_iswlower_narrow(crt::wint_t unit);   // 0x2
int btk_iswdigit_narrow(crt::wint_t unit);   // 0x4
int btk_iswxdigit_narrow(crt::wint_t unit);  // 0x80
int btk_iswspace_narrow(crt::wint_t unit);   // 0x8
int btk_iswpunct_narrow(crt::wint_t unit);   // 0x10
int btk_iswalnum_narrow(crt::wint_t unit);   // 0x107
int btk_iswprint_narrow(crt::wint_t unit);   // 0x157
int btk_iswgraph_narrow(crt::wint_t unit);   // 0x117
int btk_iswcntrl_narrow(crt::wint_t unit);   // 0x20
int btk_iswascii_narrow(crt::wint_t unit);   // 1 below 0x80
// 1 for the 27 Hebrew letters U+05D0..U+05EA (final forms included).
int btk_iswhebrew(crt::wint_t unit);

// --- Records and standard streams --------------------------------------------------------------
// The record of descriptor d is btk_file_ops_table[d], for d in -2..2047; null until the table
// is filled (or when the record block could not be allocated). A record is written when first
// looked up: reach it through btk_file_ops_of_descriptor (btkstreams.h).
constexpr int BTK_FILE_OPS_LOWEST = -2;
constexpr int BTK_FILE_OPS_HIGHEST = 2047;
extern btkFileOps* btk_file_ops_table;
// Standard input, output and error, in that order.
extern crt::FILE* btk_std_streams[3];

// --- Public entries needing the runtime's records (the others are in btkrtl.h) ----------------
int btk_stat32(const char* name, struct crt::_stat32* buffer);         // 19
int btk_utime32(const char* name, crt::__utimbuf32* times);            // 22
