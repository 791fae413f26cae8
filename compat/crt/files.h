// The Microsoft runtime's file and directory functions: access and attributes, directories
// and the current directory, low-level descriptors (_open and kin), removal and renaming,
// directory searches (_findfirst and kin), _stat and _utime. Narrow names are UTF-8, the _w
// forms take UTF-16, and every name goes through the path model. State: the table of open
// searches (find.cpp); descriptors are Linux descriptors and need no table of their own.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - Errors from the path model become the errno the Microsoft runtime derives from the
//   Windows code: not found, bad path, unmapped drive, missing share, over-long name give
//   ENOENT; ERROR_INVALID_NAME (reserved characters, device names such as "nul.txt") and
//   ERROR_DIRECTORY give EINVAL. \\.\ device names give ENOENT, except that _open and
//   _sopen open \\.\NUL (as /dev/null). Searches follow the runtime's narrower rule for
//   _findfirst: only "file or path not found" (a missing directory, an unmapped drive) give
//   ENOENT, every other failure (a refused name, a missing share, a device) EINVAL.
// - Linux errors become the ones Windows gives for the same cause: ENOTDIR, ENAMETOOLONG and
//   ELOOP give ENOENT; EISDIR, EPERM, EROFS, ETXTBSY and EBUSY give EACCES.
// - The read-only attribute is "no write bits", for files and directories alike, and our own
//   checks honour it, for root too: writing, truncating, _creat, _utime, remove and _unlink
//   of a read-only file give EACCES, and so does _rmdir of a read-only directory. Renaming a
//   read-only file or directory is allowed, as on Windows. Linux itself also refuses a
//   non-root user new entries in a directory without write bits, which Windows would allow.
// - _chmod changes only the write bits: without _S_IWRITE it clears all three; with it, a
//   file that has none gets the owner's back, and group and other as far as the umask and
//   their read bits allow. Other bits of the mode are ignored, as the runtime ignores them.
// - Opening: only _S_IWRITE of the mode counts (other bits are ignored, as by the runtime's
//   _open): a new file without it is read-only once made, yet the descriptor that created it
//   may write. The Linux umask applies on top. A bad access mode (3) or share flag is EINVAL.
// - Text mode (_O_TEXT, _O_WTEXT, _O_U16TEXT, _O_U8TEXT) behaves as binary: no CR-LF
//   translation, no Ctrl-Z, no byte-order mark. Share modes are checked for validity and not
//   enforced. _O_NOINHERIT is close-on-exec. _O_TEMPORARY removes the name when _close
//   closes the descriptor (if the name still holds that file), so that the file can be
//   opened again by name meanwhile, as on Windows; a descriptor closed otherwise, or a
//   process that ends without _close, leaves the name. _O_RANDOM, _O_SEQUENTIAL and
//   _O_SHORT_LIVED are hints and are ignored.
// - Descriptors are Linux descriptors. Opening a directory gives EACCES, as on Windows.
//   _lseek and _filelength answer 32-bit values: a position past 2 GiB - 1 gives EINVAL
//   from _lseek (which leaves the position where it was) and EOVERFLOW from _filelength.
// - remove and _unlink delete files only: a directory gives EACCES. rename refuses an
//   existing target with EEXIST (atomically) and moves directories too; a file moved to
//   another Linux file system is copied (data, mode, times) and the original removed, as
//   MoveFileEx with copying allowed does; a directory there gives EXDEV. Moving a directory
//   into itself gives EACCES.
// - _rmdir: a non-empty directory gives ENOTEMPTY, a file EINVAL (Windows says "the
//   directory name is invalid"), the current directory of the current drive EACCES (Windows
//   holds it open), a drive root EACCES.
// - _chdir sets the path model's current directory; chdir(2) is never called.
// - _getcwd and _getdcwd answer the Windows form "C:\dir" ("\\host\share\dir" on a share);
//   a null buffer gets a malloc block of the larger of maxlen and the length plus one, which
//   the caller frees with free(). Too small a buffer gives ERANGE; a non-null buffer with
//   maxlen <= 0 gives EINVAL; a drive that is not mapped (or not 0..26) gives EACCES; a current
//   directory that was gone at start-up (path_model.h) gives ENOENT.
// - Searches: Windows wildcard rules (FindFirstFile's): '*' matches any run; '?' matches one
//   character but never a '.', and before a '.' or the end it may match nothing; "*." means
//   "no dot"; "a.*" matches "a"; "*.*" matches every name. Matching ignores case (simple case
//   mapping of Latin, Greek and Cyrillic letters, per UTF-16 unit); '?' counts UTF-16 units.
//   Only the last component matches without case: the directories before it are Linux names
//   and keep theirs.
//   Names come sorted without case (as NTFS lists them), "." and ".." first except at a drive
//   or share root. Only names that address the same file when given back through the path
//   model are listed: not UTF-8, holding a reserved character, ending in a dot or a space,
//   or a device name: such a Linux name is skipped.
// - Search attributes: _A_SUBDIR for a directory; _A_ARCH for a regular file; _A_RDONLY with
//   no write bits; _A_HIDDEN for a name that starts with '.' (not "." and ".."); _A_SYSTEM
//   for a fifo, socket or device. Symbolic links are followed; a dangling one is described
//   as the link itself.
// - Times: creation is the file system's birth time where it reports one, else the change
//   time (compat/fs). In a search record a 32-bit time that does not fit is -1; a size that
//   does not fit the record's 32 bits gives EOVERFLOW for that entry (the search goes on).
//   _stat32 and its kin give EOVERFLOW when a time or the size does not fit.
// - _stat: st_dev = st_rdev = the drive's number (A: 0, C: 2; a UNC name gets the current
//   drive's, as the runtime's _getdrive() - 1); st_ino, st_uid, st_gid 0; st_mode as the
//   runtime computes it from the attributes (_S_IFDIR | _S_IEXEC or _S_IFREG; _S_IREAD, and
//   _S_IWRITE unless read-only; _S_IEXEC for the resolved name's extension .exe .com .bat
//   .cmd without case; the owner's bits copied to group and other); st_nlink is 1 for a
//   directory and the link count of a file; st_size is 0 for a directory. A name with '*'
//   or '?', or any name that cannot be found or resolved, gives ENOENT (EACCES only when
//   Linux refuses to look).
// - _utime opens the file for writing as the runtime does: a directory or a read-only file
//   gives EACCES; a negative time gives EINVAL; a null record means now.
// - Invalid arguments (null names, records or buffers, bad modes or origins) set EINVAL and
//   return the failure value; there is no invalid-parameter handler that ends the process.
// - The glibc macros st_atime, st_mtime and st_ctime (from <sys/stat.h>) would rename the
//   fields below: a unit that includes both must #undef them after its Linux headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crt {

using __time32_t = int32_t;
using __time64_t = int64_t;
using _fsize_t = uint32_t;  // the runtime's unsigned long
using _dev_t = uint32_t;
using _ino_t = uint16_t;
using _off_t = int32_t;

constexpr int _MAX_PATH = 260;

// Open flags.
constexpr int _O_RDONLY = 0x0000;
constexpr int _O_WRONLY = 0x0001;
constexpr int _O_RDWR = 0x0002;
constexpr int _O_APPEND = 0x0008;
constexpr int _O_RANDOM = 0x0010;
constexpr int _O_SEQUENTIAL = 0x0020;
constexpr int _O_TEMPORARY = 0x0040;
constexpr int _O_NOINHERIT = 0x0080;
constexpr int _O_CREAT = 0x0100;
constexpr int _O_TRUNC = 0x0200;
constexpr int _O_EXCL = 0x0400;
constexpr int _O_SHORT_LIVED = 0x1000;
constexpr int _O_OBTAIN_DIR = 0x2000;
constexpr int _O_TEXT = 0x4000;
constexpr int _O_BINARY = 0x8000;
constexpr int _O_RAW = _O_BINARY;
constexpr int _O_WTEXT = 0x10000;
constexpr int _O_U16TEXT = 0x20000;
constexpr int _O_U8TEXT = 0x40000;

// Share modes (_sopen).
constexpr int _SH_DENYRW = 0x10;
constexpr int _SH_DENYWR = 0x20;
constexpr int _SH_DENYRD = 0x30;
constexpr int _SH_DENYNO = 0x40;
constexpr int _SH_SECURE = 0x80;

// Mode bits (_open, _creat, _chmod, _stat).
constexpr int _S_IFMT = 0xF000;
constexpr int _S_IFDIR = 0x4000;
constexpr int _S_IFCHR = 0x2000;
constexpr int _S_IFIFO = 0x1000;
constexpr int _S_IFREG = 0x8000;
constexpr int _S_IREAD = 0x0100;
constexpr int _S_IWRITE = 0x0080;
constexpr int _S_IEXEC = 0x0040;

// Search attributes.
constexpr unsigned _A_NORMAL = 0x00;
constexpr unsigned _A_RDONLY = 0x01;
constexpr unsigned _A_HIDDEN = 0x02;
constexpr unsigned _A_SYSTEM = 0x04;
constexpr unsigned _A_SUBDIR = 0x10;
constexpr unsigned _A_ARCH = 0x20;

// Access, attributes, directories. 0, or -1 with errno.
int _access(const char* name, int mode);  // mode 0 exists, 2 write, 4 read, 6 both
int _waccess(const char16_t* name, int mode);
int _chmod(const char* name, int mode);
int _wchmod(const char16_t* name, int mode);
int _mkdir(const char* name);
int _wmkdir(const char16_t* name);
int _rmdir(const char* name);
int _wrmdir(const char16_t* name);
int _chdir(const char* name);
int _wchdir(const char16_t* name);
// The buffer, or a malloc block when buffer is null; null with errno on failure. maxlen
// counts bytes (narrow) or UTF-16 units (wide), the terminator included.
char* _getcwd(char* buffer, int maxlen);
char16_t* _wgetcwd(char16_t* buffer, int maxlen);
char* _getdcwd(int drive, char* buffer, int maxlen);  // drive 0: the current one; 1: A:
char16_t* _wgetdcwd(int drive, char16_t* buffer, int maxlen);

// Descriptors. The mode argument of _open and _sopen is read only with _O_CREAT.
int _creat(const char* name, int mode);
int _wcreat(const char16_t* name, int mode);
int _open(const char* name, int flags, ...);
int _wopen(const char16_t* name, int flags, ...);
int _sopen(const char* name, int flags, int share, ...);
int _wsopen(const char16_t* name, int flags, int share, ...);
int _read(int fd, void* buffer, unsigned count);         // bytes read, 0 at the end, or -1
int _write(int fd, const void* buffer, unsigned count);  // bytes written, or -1
int _close(int fd);
int32_t _lseek(int fd, int32_t offset, int origin);  // origin SEEK_SET 0, SEEK_CUR 1, SEEK_END 2
int64_t _lseeki64(int fd, int64_t offset, int origin);
int32_t _tell(int fd);
int64_t _telli64(int fd);
int32_t _filelength(int fd);
int64_t _filelengthi64(int fd);
// Sets the length of the file open on fd: cut, or extended with zero bytes; the position stays
// where it was. 0, or -1 with errno: EBADF for a bad descriptor, EACCES when it is not open for
// writing (as Windows refuses SetEndOfFile on such a handle), EINVAL for a negative size,
// ENOSPC when the disk is full.
int _chsize(int fd, int32_t size);
// The same for 64-bit sizes; 0, or the errno value (errno is set too).
int _chsize_s(int fd, int64_t size);
// Puts what was written to fd on the disk (fsync). 0, or -1 with errno: EBADF for a bad
// descriptor, EINVAL for one that cannot be put on a disk (a pipe, a terminal, a device), EIO
// or ENOSPC when the disk refused the data.
int _commit(int fd);

// Removal and renaming.
int remove(const char* name);
int _wremove(const char16_t* name);
int _unlink(const char* name);
int _wunlink(const char16_t* name);
int rename(const char* old_name, const char* new_name);
int _wrename(const char16_t* old_name, const char16_t* new_name);

// Search records.
struct _finddata32_t {
  unsigned attrib;
  __time32_t time_create;
  __time32_t time_access;
  __time32_t time_write;
  _fsize_t size;
  char name[260];
};
struct _finddata32i64_t {
  unsigned attrib;
  __time32_t time_create;
  __time32_t time_access;
  __time32_t time_write;
  int64_t size;
  char name[260];
};
struct _finddata64i32_t {
  unsigned attrib;
  __time64_t time_create;
  __time64_t time_access;
  __time64_t time_write;
  _fsize_t size;
  char name[260];
};
struct __finddata64_t {
  unsigned attrib;
  __time64_t time_create;
  __time64_t time_access;
  __time64_t time_write;
  int64_t size;
  char name[260];
};
struct _wfinddata32_t {
  unsigned attrib;
  __time32_t time_create;
  __time32_t time_access;
  __time32_t time_write;
  _fsize_t size;
  char16_t name[260];
};
struct _wfinddata32i64_t {
  unsigned attrib;
  __time32_t time_create;
  __time32_t time_access;
  __time32_t time_write;
  int64_t size;
  char16_t name[260];
};
struct _wfinddata64i32_t {
  unsigned attrib;
  __time64_t time_create;
  __time64_t time_access;
  __time64_t time_write;
  _fsize_t size;
  char16_t name[260];
};
struct _wfinddata64_t {
  unsigned attrib;
  __time64_t time_create;
  __time64_t time_access;
  __time64_t time_write;
  int64_t size;
  char16_t name[260];
};

// A search handle, or -1 with errno (ENOENT when nothing matches, EINVAL for a bad name).
intptr_t _findfirst32(const char* pattern, _finddata32_t* found);
intptr_t _findfirst32i64(const char* pattern, _finddata32i64_t* found);
intptr_t _findfirst64i32(const char* pattern, _finddata64i32_t* found);
intptr_t _findfirst64(const char* pattern, __finddata64_t* found);
intptr_t _wfindfirst32(const char16_t* pattern, _wfinddata32_t* found);
intptr_t _wfindfirst32i64(const char16_t* pattern, _wfinddata32i64_t* found);
intptr_t _wfindfirst64i32(const char16_t* pattern, _wfinddata64i32_t* found);
intptr_t _wfindfirst64(const char16_t* pattern, _wfinddata64_t* found);
// 0, or -1 with errno (ENOENT past the last match, EINVAL for a bad handle).
int _findnext32(intptr_t handle, _finddata32_t* found);
int _findnext32i64(intptr_t handle, _finddata32i64_t* found);
int _findnext64i32(intptr_t handle, _finddata64i32_t* found);
int _findnext64(intptr_t handle, __finddata64_t* found);
int _wfindnext32(intptr_t handle, _wfinddata32_t* found);
int _wfindnext32i64(intptr_t handle, _wfinddata32i64_t* found);
int _wfindnext64i32(intptr_t handle, _wfinddata64i32_t* found);
int _wfindnext64(intptr_t handle, _wfinddata64_t* found);
int _findclose(intptr_t handle);  // 0, or -1 with EINVAL

// Status records: one type per function, as in the runtime (write `struct _stat32`).
struct _stat32 {
  _dev_t st_dev;
  _ino_t st_ino;
  unsigned short st_mode;
  short st_nlink;
  short st_uid;
  short st_gid;
  _dev_t st_rdev;
  _off_t st_size;
  __time32_t st_atime;
  __time32_t st_mtime;
  __time32_t st_ctime;
};
struct _stat32i64 {
  _dev_t st_dev;
  _ino_t st_ino;
  unsigned short st_mode;
  short st_nlink;
  short st_uid;
  short st_gid;
  _dev_t st_rdev;
  int64_t st_size;
  __time32_t st_atime;
  __time32_t st_mtime;
  __time32_t st_ctime;
};
struct _stat64i32 {
  _dev_t st_dev;
  _ino_t st_ino;
  unsigned short st_mode;
  short st_nlink;
  short st_uid;
  short st_gid;
  _dev_t st_rdev;
  _off_t st_size;
  __time64_t st_atime;
  __time64_t st_mtime;
  __time64_t st_ctime;
};
struct _stat64 {
  _dev_t st_dev;
  _ino_t st_ino;
  unsigned short st_mode;
  short st_nlink;
  short st_uid;
  short st_gid;
  _dev_t st_rdev;
  int64_t st_size;
  __time64_t st_atime;
  __time64_t st_mtime;
  __time64_t st_ctime;
};

// 0, or -1 with errno; the record is left untouched on failure.
int _stat32(const char* name, struct _stat32* buffer);
int _stat32i64(const char* name, struct _stat32i64* buffer);
int _stat64i32(const char* name, struct _stat64i32* buffer);
int _stat64(const char* name, struct _stat64* buffer);
int _wstat32(const char16_t* name, struct _stat32* buffer);
int _wstat32i64(const char16_t* name, struct _stat32i64* buffer);
int _wstat64i32(const char16_t* name, struct _stat64i32* buffer);
int _wstat64(const char16_t* name, struct _stat64* buffer);

struct __utimbuf32 {
  __time32_t actime;   // access time
  __time32_t modtime;  // modification time
};
struct __utimbuf64 {
  __time64_t actime;
  __time64_t modtime;
};

// Sets the access and modification times; a null record means now. 0, or -1 with errno.
int _utime32(const char* name, __utimbuf32* times);
int _utime64(const char* name, __utimbuf64* times);
int _wutime32(const char16_t* name, __utimbuf32* times);
int _wutime64(const char16_t* name, __utimbuf64* times);

}  // namespace crt

// Takes (lock non-zero) or releases (0) an advisory lock on the whole file open on fd, held by
// one open file at a time: a second taker, in this process through another open of the file or
// in another process, waits until it is released. The lock belongs to the open file, not to
// the descriptor or the process, and goes with its last descriptor's close. Windows locks byte
// ranges and enforces them; this lock binds only those who take it, as share modes here bind
// nobody. 0, or -1 with errno (EBADF for a bad descriptor).
int compat_lock_file(int fd, int lock);
