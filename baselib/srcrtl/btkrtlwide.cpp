// The dispatch table's Unicode column and its UTF-16 wrappers (see btkrtlwide.h).
#include "baselib/srcrtl/btkrtlwide.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "baselib/srcrtl/btkwidename.h"
#include "baselib/unicode/mbconv.h"
#include "baselib/unicode/uni_wclass.h"
#include "baselib/unicode/utf8chars.h"
#include "baselib/unicode/utf8collate.h"
#include "compat/crt/collate.h"
#include "compat/crt/environ.h"
#include "compat/crt/process.h"
#include "compat/crt/strftime.h"
#include "compat/crt/tempnames.h"

namespace {

constexpr int NAME_UNITS = 512;
// The narrowed name copied into a finddata record is cut to one unit less than this, 259 bytes,
// leaving room for its terminator.
constexpr int FIND_UNITS = 260;  // the _findfirst family's name buffers
using Name = btkWideName<NAME_UNITS>;

// The mode is fetched from the variadic arguments only when _O_CREAT is in the flags, because a
// caller opening without it may pass no third argument at all. For example, flags of _O_RDONLY
// give 0 without touching args.
int take_mode(int flags, va_list args) { return flags & crt::_O_CREAT ? va_arg(args, int) : 0; }

// One name converted, the wide function called with it and the other arguments; -1 when the
// name does not convert.
template <class Wide, class... Args>
auto with_name(const char* name, Wide wide, Args... args) -> decltype(wide(u"", args...)) {
  // The converted name lives in this local buffer only for the call. The return type is deduced by
  // calling wide with an empty u"" and the same arguments, so each wrapper returns exactly what
  // its wide function returns.
  Name wide_name;
  // A failed conversion returns -1 before the runtime is reached, so errno keeps whatever value it
  // had.
  if (!wide_name.convert(name)) return -1;
  return wide(wide_name.get(), args...);
}

// The current directory converted back into the caller's buffer (or a new one).
char* current_directory(char16_t* wide, char* buffer, int size) {
  // A null here means the wide runtime call itself failed. errno is left as that call set it, and
  // only the caller's buffer is emptied.
  if (wide == nullptr) {
    if (buffer) *buffer = '\0';
    return nullptr;
  }
  btkNarrowName<crt::_MAX_PATH> text;
  // The conversion takes size as its limit, so a size of 0 or below fails here and ends in EILSEQ.
  bool converted = text.convert(wide, size);
  // The wide text was allocated by the runtime, because the wide call got a null buffer. It is
  // freed right after conversion, before any of the return paths below.
  std::free(wide);
  if (!converted) {
    if (buffer && size > 0) *buffer = '\0';
    errno = EILSEQ;
    return nullptr;
  }
  // The text plus its terminator must fit in size bytes. With size 10, a 9-byte text passes and a
  // 10-byte text gives ERANGE. The check runs even for a null buffer, so size also bounds the
  // block allocated below.
  if (text.length() >= size) {
    errno = ERANGE;
    return nullptr;
  }
  if (buffer == nullptr) {
    // The block is the text's length plus one, for the terminator that the memcpy below copies
    // along with the text.
    buffer = static_cast<char*>(std::malloc(static_cast<size_t>(text.length()) + 1));
    if (buffer == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  std::memcpy(buffer, text.get(), static_cast<size_t>(text.length()) + 1);
  return buffer;
}

// The runtime's argument checks of _execv and _spawnv.
bool valid_program(const char* path, const char* const* argv) {
  // Evaluation stops at the first failing test, so argv[0] is never read when argv is null, and
  // *argv[0] is never read when argv[0] is null.
  if (path == nullptr || *path == '\0' || argv == nullptr || argv[0] == nullptr || *argv[0] == '\0') {
    errno = EINVAL;
    return false;
  }
  return true;
}

}  // namespace

// --- Name wrappers ----------------------------------------------------------------------------

int btk_access_unicode(const char* name, int mode) { return with_name(name, crt::_waccess, mode); }
int btk_chmod_unicode(const char* name, int mode) { return with_name(name, crt::_wchmod, mode); }
int btk_mkdir_unicode(const char* name) { return with_name(name, crt::_wmkdir); }
int btk_rmdir_unicode(const char* name) { return with_name(name, crt::_wrmdir); }
int btk_chdir_unicode(const char* name) { return with_name(name, crt::_wchdir); }
int btk_creat_unicode(const char* name, int mode) { return with_name(name, crt::_wcreat, mode); }

int btk_open_unicode(const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = take_mode(flags, args);
  va_end(args);
  return with_name(name, crt::_wopen, flags, mode);
}

int btk_sopen_unicode(const char* name, int flags, int share, ...) {
  va_list args;
  va_start(args, share);
  int mode = take_mode(flags, args);
  va_end(args);
  return with_name(name, crt::_wsopen, flags, share, mode);
}

int btk_remove_unicode(const char* name) { return with_name(name, crt::_wremove); }
int btk_unlink_unicode(const char* name) { return with_name(name, crt::_wunlink); }

int btk_stat32_unicode(const char* name, struct crt::_stat32* buffer) {
  struct crt::_stat32 record;
  int result = with_name(name, crt::_wstat32, &record);
  // The wide call fills a local record, and the caller's record is copied from it only when the
  // result is not -1. A failed stat or a null buffer therefore leaves the caller's memory
  // untouched. The 64-bit variants below pass the caller's pointer straight through instead.
  if (result != -1 && buffer) *buffer = record;
  return result;
}

int btk_stat64_unicode(const char* name, struct crt::_stat64* buffer) {
  return with_name(name, crt::_wstat64, buffer);
}
int btk_stat32i64_unicode(const char* name, struct crt::_stat32i64* buffer) {
  return with_name(name, crt::_wstat32i64, buffer);
}
int btk_utime32_unicode(const char* name, crt::__utimbuf32* times) { return with_name(name, crt::_wutime32, times); }
int btk_utime64_unicode(const char* name, crt::__utimbuf64* times) { return with_name(name, crt::_wutime64, times); }

int btk_rename_unicode(const char* old_name, const char* new_name) {
  Name wide_old, wide_new;
  // Evaluation stops at the first failure, so if the old name fails to convert the new name is
  // never converted. -1 then returns before _wrename runs, with errno unchanged.
  if (!wide_old.convert(old_name) || !wide_new.convert(new_name)) return -1;
  return crt::_wrename(wide_old.get(), wide_new.get());
}

intptr_t btk_findfirst32_unicode(const char* pattern, crt::_finddata32_t* found) {
  // FIND_UNITS sizes the buffer the found wide name is narrowed into before it is copied to the
  // caller's record.
  return btk_find_first_narrowed<FIND_UNITS>(pattern, found, crt::_wfindfirst32);
}
intptr_t btk_findfirst64_unicode(const char* pattern, crt::__finddata64_t* found) {
  return btk_find_first_narrowed<FIND_UNITS>(pattern, found, crt::_wfindfirst64);
}
intptr_t btk_findfirst32i64_unicode(const char* pattern, crt::_finddata32i64_t* found) {
  return btk_find_first_narrowed<FIND_UNITS>(pattern, found, crt::_wfindfirst32i64);
}

char* btk_getcwd_unicode(char* buffer, int size) {
  // The wide call gets a null buffer so that it allocates its own. current_directory frees that
  // block and writes the narrowed text into the caller's buffer or into a new block.
  return current_directory(crt::_wgetcwd(nullptr, size), buffer, size);
}
char* btk_getdcwd_unicode(int drive, char* buffer, int size) {
  return current_directory(crt::_wgetdcwd(drive, nullptr, size), buffer, size);
}

size_t btk_strftime_unicode(char* destination, size_t size, const char* format, const struct ::tm* time) {
  // A null destination or a size of 0 returns without writing anything. Otherwise the destination
  // is emptied first, so every later return of 0 leaves an empty string behind.
  if (destination == nullptr || size == 0) return 0;
  *destination = '\0';
  Name wide_format;
  // A null format is not converted; it reaches wcsftime as null.
  if (format && !wide_format.convert(format)) return 0;
  // The wide output: on the stack when `size` units fit, else a block.
  char16_t stack[NAME_UNITS];
  char16_t* output = stack;
  // Up to 512 units fit in the stack array. A larger size gets a block, for example 600 units take
  // a 1200-byte block. The SIZE_MAX / 2 test keeps size * sizeof(char16_t) from overflowing and
  // returns 0 instead.
  if (size > NAME_UNITS) {
    output = size > SIZE_MAX / 2 ? nullptr : static_cast<char16_t*>(memmgr_getmem(size * sizeof(char16_t)));
    if (output == nullptr) return 0;
  }
  // wcsftime returns 0 when its result and terminator do not fit in size units. In that case
  // nothing is converted, and 0 comes back with the destination already emptied.
  size_t written = crt::wcsftime(output, size, format ? wide_format.get() : nullptr, time);
  size_t copied = 0;
  if (written != 0) {
    btkNarrowName<NAME_UNITS> text;
    // The conversion limit is size units, clamped to INT32_MAX.
    if (text.convert(output, static_cast<long long>(size > INT32_MAX ? INT32_MAX : size))) {
      // At most size - 1 bytes are copied. end is the first zero byte, or destination + size - 1
      // when the text filled every byte, and that slot then receives the terminator. For example,
      // with size 5 and the text "12:30", four bytes are copied and 4 is returned.
      char* end = btk_strncpy_pad(destination, text.get(), size - 1);
      *end = '\0';
      copied = static_cast<size_t>(end - destination);
    }
  }
  // The block is freed only when it is not the stack array, on both the success path and the
  // failure path.
  if (output != stack) memmgr_freemem(output);
  return copied;
}

// --- Cells keeping the narrow runtime ---------------------------------------------------------

char* btk_getenv_unicode(const char* name) { return crt::getenv(name); }
int btk_putenv_unicode(const char* text) { return crt::_putenv(text); }

intptr_t btk_execv_unicode(const char* path, const char* const* argv) {
  // The checks run first so that a call which _execv would refuse fails the same way here, before
  // _execve is reached.
  return valid_program(path, argv) ? crt::_execve(path, argv, nullptr) : -1;
}
intptr_t btk_execve_unicode(const char* path, const char* const* argv, const char* const* envp) {
  return crt::_execve(path, argv, envp);
}
intptr_t btk_execvp_unicode(const char* file, const char* const* argv) { return crt::_execvp(file, argv); }
intptr_t btk_execvpe_unicode(const char* file, const char* const* argv, const char* const* envp) {
  return crt::_execvpe(file, argv, envp);
}
intptr_t btk_spawnv_unicode(int mode, const char* path, const char* const* argv) {
  return valid_program(path, argv) ? crt::_spawnve(mode, path, argv, nullptr) : -1;
}
intptr_t btk_spawnve_unicode(int mode, const char* path, const char* const* argv, const char* const* envp) {
  return crt::_spawnve(mode, path, argv, envp);
}
intptr_t btk_spawnvp_unicode(int mode, const char* file, const char* const* argv) {
  return crt::_spawnvp(mode, file, argv);
}
intptr_t btk_spawnvpe_unicode(int mode, const char* file, const char* const* argv, const char* const* envp) {
  return crt::_spawnvpe(mode, file, argv, envp);
}
int btk_system_unicode(const char* command) { return crt::system(command); }
char* btk_tmpnam_unicode(char* buffer) { return crt::tmpnam(buffer); }
char* btk_tempnam_unicode(const char* dir, const char* prefix) { return crt::_tempnam(dir, prefix); }
char* btk_mktemp_unicode(char* name_template) { return crt::_mktemp(name_template); }

char* btk_strncpy_pad(char* destination, const char* source, size_t n) {
  size_t i = 0;
  // The loop stops after n bytes or at the source terminator, which the loop itself does not copy.
  while (i < n && source[i] != '\0') {
    destination[i] = source[i];
    ++i;
  }
  char* first_zero = destination + i;
  // Zeros fill the remaining n - i bytes. With n 4 and "ab", two bytes are copied and two zeroed,
  // and destination + 2 is returned. With "abcdef", four bytes are copied, nothing is zeroed and
  // no terminator is written, so the caller must add one, as strftime does.
  std::memset(first_zero, 0, n - i);
  return first_zero;
}

// --- The Unicode column -----------------------------------------------------------------------

constinit const btkRtlTable btk_rtl_unicode_cells = {
    .init = nullptr,
    .getenv = btk_getenv_unicode,
    .putenv = btk_putenv_unicode,
    .access = btk_access_unicode,
    .chmod = btk_chmod_unicode,
    .mkdir = btk_mkdir_unicode,
    .rmdir = btk_rmdir_unicode,
    .chdir = btk_chdir_unicode,
    .getcwd = btk_getcwd_unicode,
    .getdcwd = btk_getdcwd_unicode,
    .creat = btk_creat_unicode,
    .open = btk_open_unicode,
    .sopen = btk_sopen_unicode,
    .remove = btk_remove_unicode,
    .unlink = btk_unlink_unicode,
    .rename = btk_rename_unicode,
    .findfirst32 = btk_findfirst32_unicode,
    .findfirst64 = btk_findfirst64_unicode,
    .findfirst32i64 = btk_findfirst32i64_unicode,
    .stat32 = btk_stat32_unicode,
    .stat64 = btk_stat64_unicode,
    .stat32i64 = btk_stat32i64_unicode,
    .utime32 = btk_utime32_unicode,
    .utime64 = btk_utime64_unicode,
    .mblen = utf8_mblen,
    .mbrlen = nullptr,
    .execv = btk_execv_unicode,
    .execve = btk_execve_unicode,
    .execvp = btk_execvp_unicode,
    .execvpe = btk_execvpe_unicode,
    .spawnv = btk_spawnv_unicode,
    .spawnve = btk_spawnve_unicode,
    .spawnvp = btk_spawnvp_unicode,
    .spawnvpe = btk_spawnvpe_unicode,
    .system = btk_system_unicode,
    .file_stream_ops = {},
    .string_stream_ops = {},
    .get_stdin = nullptr,
    .set_stdin = nullptr,
    .get_stdout = nullptr,
    .set_stdout = nullptr,
    .get_stderr = nullptr,
    .set_stderr = nullptr,
    .fopen = btk_fopen_unicode,
    .freopen = btk_freopen_unicode,
    .fdopen = btk_fdopen_unicode,
    .popen = btk_popen_unicode,
    .wfopen = btk_wfopen_unicode,
    .fsopen = btk_fsopen_unicode,
    .wfsopen = btk_wfsopen_unicode,
    .wfreopen = btk_wfreopen_unicode,
    .wfdopen = btk_wfdopen_unicode,
    .wpopen = btk_wpopen_unicode,
    .tmpfile = btk_tmpfile_unicode,
    .default_file_ops = {},
    .strcoll = utf8_strcoll,
    .stream_file_ops = {},
    .strncoll = utf8_strncoll,
    .stricoll = utf8_stricmp,
    .strnicoll = utf8_strnicmp,
    .stricmp = utf8_stricmp,
    .strnicmp = utf8_strnicmp,
    .strlwr = btk_strlwr_unicode,
    .strupr = btk_strupr_unicode,
    .tmpnam = btk_tmpnam_unicode,
    .tempnam = btk_tempnam_unicode,
    .mktemp = btk_mktemp_unicode,
    .strftime = btk_strftime_unicode,
    .mbtowc = utf8_mbtowc,
    .wctomb = utf8_wctomb,
    .btowc = btk_btowc_unicode,
    .wctob = btk_wctob_unicode,
    .mbrtowc = nullptr,
    .wcrtomb = nullptr,
    .mbstowcs_locale = nullptr,
    .wcstombs_locale = nullptr,
    .mbsrtowcs = nullptr,
    .wcsrtombs = nullptr,
    .mbstowcs = btk_mbstowcs,
    .wcstombs = btk_wcstombs,
    .wcscoll = uni_wcscoll,
    .wcsicoll = crt::_wcsicoll,
    .wcsicmp = wcs_cmp_codepoint,  // code-point order, case-sensitive on purpose, as is _wcsnicmp
    .wcsnicmp = wcs_ncmp_codepoint,
    .iswalpha = uni_iswalpha,
    .iswupper = uni_iswupper,
    .iswlower = uni_iswlower,
    .iswdigit = uni_iswdigit,
    .iswxdigit = uni_iswxdigit,
    .iswspace = uni_iswspace,
    .iswpunct = uni_iswpunct,
    .iswalnum = uni_iswalnum,
    .iswprint = uni_iswprint,
    .iswgraph = uni_iswgraph,
    .iswcntrl = uni_iswcntrl,
    .iswascii = uni_iswascii,
    .iswhebrew_lang = nullptr,
    .iswhebrew = btk_iswhebrew,
    .towupper = uni_towupper,
    .towlower = uni_towlower,
    .iswctype = uni_iswctype,
    .towctrans = uni_towctrans,
};

void btk_rtl_fill_unicode(btkRtlTable& table) {
  // Only the cells that btk_rtl_unicode_cells fills are taken into table; the rest of table is
  // left as it was.
  btk_rtl_copy_filled_cells(table, btk_rtl_unicode_cells);
  // The Hebrew class cell is written directly after the copy, with the function the header names
  // for cell 139.
  table.iswhebrew = btk_iswhebrew;
}
