// The dispatch table's Unicode column: with Unicode on, every narrow name of the system is in
// the internal encoding (UTF-8), so the cells that take or return file and directory names
// convert them to UTF-16 and call the runtime's wide function of the same name, converting
// returned names back. The environment, process, temporary-name and case cells keep the narrow
// runtime functions (the internal-encoding text goes to them unchanged); the character,
// collation and class cells are the UTF-8 and ICU functions of the Unicode layer.
//
// Names convert into a stack buffer of 512 units (260 for the _findfirst family) or, when
// longer, a block of the memory manager freed before the wrapper returns. A name that does not
// convert (an invalid character) makes the wrapper fail (-1, or null) without calling the
// runtime, errno left as it was; a null name converts like an empty one. Results and errno of
// the wide runtime functions are passed back as they are. No state survives a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "baselib/srcrtl/btkrtlmbs.h"

// The Unicode fill: the 83 cells of the Unicode column, cell 139 being btk_iswhebrew.
void btk_rtl_fill_unicode(btkRtlTable& table);
// What each filled cell holds in Unicode mode (the cells the fill leaves alone null).
extern const btkRtlTable btk_rtl_unicode_cells;

// Name wrappers (cells 3 to 7, 10 to 14, 19 to 23).
int btk_access_unicode(const char* name, int mode);
int btk_chmod_unicode(const char* name, int mode);
int btk_mkdir_unicode(const char* name);
int btk_rmdir_unicode(const char* name);
int btk_chdir_unicode(const char* name);
int btk_creat_unicode(const char* name, int mode);
// The mode argument is read (and passed) only when the flags have _O_CREAT, else 0.
int btk_open_unicode(const char* name, int flags, ...);
int btk_sopen_unicode(const char* name, int flags, int share, ...);
int btk_remove_unicode(const char* name);
int btk_unlink_unicode(const char* name);
// The caller's record is written only on success.
int btk_stat32_unicode(const char* name, struct crt::_stat32* buffer);
int btk_stat64_unicode(const char* name, struct crt::_stat64* buffer);
int btk_stat32i64_unicode(const char* name, struct crt::_stat32i64* buffer);
int btk_utime32_unicode(const char* name, crt::__utimbuf32* times);
int btk_utime64_unicode(const char* name, crt::__utimbuf64* times);

// Two names (cell 15).
int btk_rename_unicode(const char* old_name, const char* new_name);

// Searches (cells 16 to 18): the wide search, its record copied into the caller's with the
// found name converted back and cut to 259 bytes (possibly inside a character) and terminated.
// A found name that does not convert gives -1 and the search is closed.
intptr_t btk_findfirst32_unicode(const char* pattern, crt::_finddata32_t* found);
intptr_t btk_findfirst64_unicode(const char* pattern, crt::__finddata64_t* found);
intptr_t btk_findfirst32i64_unicode(const char* pattern, crt::_finddata32i64_t* found);

// The current directory (cells 8 and 9), converted back: a null buffer gets a malloc block of
// exactly the text's length plus one. A directory name that does not convert, or a size of 0
// or below, gives null with errno EILSEQ (the buffer, when there is one and the size is
// positive, emptied); a text of `size` bytes or more null with ERANGE.
char* btk_getcwd_unicode(char* buffer, int size);
char* btk_getdcwd_unicode(int drive, char* buffer, int size);

// strftime over wcsftime (cell 109): the output converted back and cut at size - 1 bytes
// (possibly inside a character); 0 for a null destination, size 0, a format that does not
// convert or a wcsftime failure. Returns the bytes stored before the terminator.
size_t btk_strftime_unicode(char* destination, size_t size, const char* format, const struct ::tm* time);

// Cells that keep the narrow runtime function (1, 2, 26 to 34, 106 to 108).
char* btk_getenv_unicode(const char* name);
int btk_putenv_unicode(const char* text);
// _execv and _spawnv as the runtime has them: a null or empty path, a null argument vector or
// a null or empty first argument give -1 with errno EINVAL; otherwise _execve and _spawnve
// with a null environment (the caller's).
intptr_t btk_execv_unicode(const char* path, const char* const* argv);
intptr_t btk_execve_unicode(const char* path, const char* const* argv, const char* const* envp);
intptr_t btk_execvp_unicode(const char* file, const char* const* argv);
intptr_t btk_execvpe_unicode(const char* file, const char* const* argv, const char* const* envp);
intptr_t btk_spawnv_unicode(int mode, const char* path, const char* const* argv);
intptr_t btk_spawnve_unicode(int mode, const char* path, const char* const* argv, const char* const* envp);
intptr_t btk_spawnvp_unicode(int mode, const char* file, const char* const* argv);
intptr_t btk_spawnvpe_unicode(int mode, const char* file, const char* const* argv, const char* const* envp);
int btk_system_unicode(const char* command);
char* btk_tmpnam_unicode(char* buffer);
char* btk_tempnam_unicode(const char* dir, const char* prefix);
char* btk_mktemp_unicode(char* name_template);

// Copies bytes of `source` until n are copied or its terminator is (the terminator included),
// fills the rest of the n bytes with zeros and returns the position of the first zero byte
// written, or destination + n when none was.
char* btk_strncpy_pad(char* destination, const char* source, size_t n);
