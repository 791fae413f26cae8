// Kernel-file objects: CreateFile for files and directories (through the path model) and for
// the layer's \\.\ devices (compat/win32/devices.h), and ReadFile, WriteFile, SetFilePointer,
// SetEndOfFile, GetFileSize and FlushFileBuffers on the handles it gives. Every handle joins
// the handle table of compat/win32/handles.h and is closed by CloseHandle.
//
// Choices, where Windows and Linux differ or Windows leaves room:
// - Access: GENERIC_READ, GENERIC_ALL and FILE_READ_DATA give reading; GENERIC_WRITE,
//   GENERIC_ALL, FILE_WRITE_DATA and FILE_APPEND_DATA give writing (append data is plain
//   writing here); any other right alone (0, FILE_READ_ATTRIBUTES, ...) is a query-only
//   handle: GetFileSize works, ReadFile and WriteFile give ERROR_ACCESS_DENIED.
// - Share modes are accepted and not enforced (Linux has no mandatory sharing); security
//   attributes and template files are ignored.
// - The read-only attribute is a file with no write bits, honoured by our own check so that
//   it holds for root: opening such a file for writing, CREATE_ALWAYS, TRUNCATE_EXISTING and
//   FILE_FLAG_DELETE_ON_CLOSE give ERROR_ACCESS_DENIED. FILE_ATTRIBUTE_READONLY on creation
//   makes the new file without write bits; the handle that created it may still write, as
//   on Windows. The Linux umask applies to the bits of a new file.
// - A directory opens only with FILE_FLAG_BACKUP_SEMANTICS (else ERROR_ACCESS_DENIED), as a
//   query-only handle; CREATE_ALWAYS and TRUNCATE_EXISTING on one give ERROR_ACCESS_DENIED.
//   Asking write access on a folder asks to create entries in it: granted only when Linux
//   lets this process (faccessat with the effective ids, write and search), else
//   ERROR_ACCESS_DENIED. The folder's read-only attribute itself refuses nothing here, as on
//   Windows, where it does not stop new entries.
//   Reading or writing a directory handle gives ERROR_INVALID_FUNCTION.
// - Missing names: ERROR_FILE_NOT_FOUND when only the last component is missing,
//   ERROR_PATH_NOT_FOUND when a directory before it is missing or is a file. A name that ends
//   in a separator but is a file (or would create one) gives ERROR_INVALID_NAME.
// - TRUNCATE_EXISTING without write access gives ERROR_INVALID_PARAMETER, as on Windows; so
//   does a disposition outside 1..5.
// - On success the last error is ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS
//   found the name, else ERROR_SUCCESS.
// - FILE_FLAG_DELETE_ON_CLOSE removes the name when this handle closes (not when the last
//   handle of the file closes: Linux keeps no such count); whatever then sits at the name is
//   removed. Other flags (overlapped, no buffering, write through, random access, ...) are
//   accepted and have no effect: every handle is synchronous.
// - An OVERLAPPED record given to ReadFile or WriteFile supplies the position (Offset,
//   OffsetHigh) and the call completes at once; the file pointer is then left after the
//   bytes moved, as for a synchronous handle on Windows. hEvent is not signalled.
// - Reading at or past the end succeeds with 0 bytes (a synchronous handle). SetFilePointer
//   refuses a negative position with ERROR_NEGATIVE_SEEK, and, without a high part, a
//   position that does not fit in 32 bits with ERROR_INVALID_PARAMETER; the pointer then
//   stays where it was. A result of INVALID_SET_FILE_POINTER (or INVALID_FILE_SIZE) that is
//   a real value leaves the last error at ERROR_SUCCESS, as Windows does.
// - Linux errors become the Windows ones for the same cause: EACCES and EPERM
//   ERROR_ACCESS_DENIED, EROFS ERROR_WRITE_PROTECT, ENOSPC and EDQUOT ERROR_DISK_FULL,
//   EMFILE and ENFILE ERROR_TOO_MANY_OPEN_FILES, ENAMETOOLONG ERROR_FILENAME_EXCED_RANGE.
#pragma once

#include "compat/win32/handles.h"
#include "compat/base/wintypes.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;

constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD FILE_SHARE_DELETE = 4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

using PLONG = LONG*;

struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

HANDLE CreateFileA(LPCSTR name, DWORD desired_access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
HANDLE CreateFileW(LPCWSTR name, DWORD desired_access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD move_method);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD size_high);
BOOL FlushFileBuffers(HANDLE file);

// The interface ReadFile and its companions dispatch through: files, devices and any later
// kind that reads or writes. Each operation answers true, or false with a Windows code in
// `error`; the defaults answer ERROR_INVALID_FUNCTION. `position` is -1 for the object's own
// pointer, else an absolute offset (an OVERLAPPED record's).
struct compat_io_object : compat_kernel_object {
  virtual bool io_read(void* buffer, DWORD size, int64_t position, DWORD& done, DWORD& error);
  virtual bool io_write(const void* buffer, DWORD size, int64_t position, DWORD& done, DWORD& error);
  // Moves the pointer by `distance` from FILE_BEGIN, FILE_CURRENT or FILE_END; answers the
  // new position. The caller has checked the method.
  virtual bool io_seek(int64_t distance, DWORD method, int64_t& new_position, DWORD& error);
  virtual bool io_size(uint64_t& size, DWORD& error);
  virtual bool io_set_end(DWORD& error);
  virtual bool io_flush(DWORD& error);
  // Sets the last-access and last-write times (null: left as they are). SetFileTime.
  virtual bool io_set_times(const FILETIME* last_access, const FILETIME* last_write, DWORD& error);
  // The Linux descriptor of a file or folder opened by name (a folder's is an O_PATH one), for
  // the calls that look at the file itself (GetFileTime); -1 for other kinds.
  virtual int io_file_descriptor() const { return -1; }
};

