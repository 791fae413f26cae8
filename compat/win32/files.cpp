// CreateFile over Linux descriptors: the name is resolved by the path model, the disposition
// and the read-only attribute are judged against stat(2) first (so that the Windows error for
// each case comes out, and the read-only rule holds for root), then open(2) does the work.
// The file object owns its descriptor; ReadFile and the rest dispatch through compat_io_object.
#include "compat/win32/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "compat/paths/path_model.h"
#include "compat/win32/devices.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/base/winerror.h"

namespace {

// Any one of these bits in the desired access makes the handle readable, and any bit of
// WRITE_RIGHTS makes it writable, so GENERIC_ALL grants both; an access with neither (0, or
// FILE_READ_ATTRIBUTES alone) ends up as a query-only handle in open_file.
constexpr DWORD READ_RIGHTS = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD WRITE_RIGHTS = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;
// The rights that hold FILE_WRITE_ATTRIBUTES (GENERIC_WRITE maps to FILE_GENERIC_WRITE).
constexpr DWORD ATTRIBUTE_RIGHTS = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_ATTRIBUTES;

// Stores the Windows code in the caller's error slot and answers false, so each io_ method can
// report a failure in one return statement.
bool fail(DWORD& error, DWORD code) {
  error = code;
  return false;
}

// The kernel object behind a file or folder handle: it owns fd until release or destruction,
// can_read and can_write gate the data calls by the access asked, and directory marks an O_PATH
// folder descriptor on which reading and writing answer ERROR_INVALID_FUNCTION.
struct file_object final : compat_io_object {
  int fd;
  bool can_read;
  bool can_write;
  bool directory;
  std::string delete_on_close;  // the Linux name to remove at close, or empty

  file_object(int descriptor, bool read, bool write, bool dir)
      : fd(descriptor), can_read(read), can_write(write), directory(dir) {}

  // Closes fd unless release has already set it to -1, then removes the delete-on-close name with
  // rmdir or unlink according to directory; the removal goes by name, so whatever sits at that
  // path at this moment is what gets removed.
  ~file_object() override {
    if (fd >= 0) compat_fs_sys().close(fd);
    if (!delete_on_close.empty()) {
      if (directory) compat_fs_sys().rmdir(delete_on_close.c_str());
      else compat_fs_sys().unlink(delete_on_close.c_str());
    }
  }

  // Closes now and reports the close's own error as a Windows code; setting fd to -1 keeps the
  // destructor from closing the same number again.
  DWORD release() override {
    const int closed = compat_fs_sys().close(fd);
    fd = -1;
    return closed == 0 ? ERROR_SUCCESS : compat_win32_error_from_errno(errno);
  }

  // A directory stands on no stream a child could read or write.
  int descriptor() const override { return directory ? -1 : fd; }
  // Unlike descriptor, this answers fd for folders too, so a folder's O_PATH descriptor can still
  // be used to look at the folder itself.
  int io_file_descriptor() const override { return fd; }

  // The folder check comes first, so a folder handle gives ERROR_INVALID_FUNCTION even though
  // can_read is also false for it.
  bool io_read(void* buffer, DWORD size, int64_t position, DWORD& done, DWORD& error) override {
    if (directory) return fail(error, ERROR_INVALID_FUNCTION);
    if (!can_read) return fail(error, ERROR_ACCESS_DENIED);
    return transfer(static_cast<char*>(buffer), size, position, done, error, false);
  }

  bool io_write(const void* buffer, DWORD size, int64_t position, DWORD& done, DWORD& error) override {
    if (directory) return fail(error, ERROR_INVALID_FUNCTION);
    if (!can_write) return fail(error, ERROR_ACCESS_DENIED);
    return transfer(const_cast<char*>(static_cast<const char*>(buffer)), size, position, done, error, true);
  }

  // Moves all `size` bytes unless the end of the file (reading) stops it earlier.
  bool transfer(char* data, DWORD size, int64_t position, DWORD& done, DWORD& error, bool writing) {
    // Loops because read and write may move fewer bytes than asked. Position -1 uses the
    // descriptor's own pointer; any other value uses pread or pwrite at position + done. Example:
    // size 100 at position 10, where a first pread moves 60, makes the next pread ask for 40 bytes
    // at offset 70.
    done = 0;
    while (done < size) {
      ssize_t n;
      if (position < 0)
        n = writing ? compat_fs_sys().write(fd, data + done, size - done) : compat_fs_sys().read(fd, data + done, size - done);
      else
        n = writing ? compat_fs_sys().pwrite(fd, data + done, size - done, position + done)
                    : compat_fs_sys().pread(fd, data + done, size - done, position + done);
      if (n < 0) {
        // An interrupted call retries the same chunk; any other error is mapped, and done keeps
        // the count of bytes already moved.
        if (errno == EINTR) continue;
        return fail(error, compat_win32_error_from_errno(errno));
      }
      // A zero return is end of file when reading; the call still succeeds with a short done, e.g.
      // 0 bytes at or past the end.
      if (n == 0) break;
      done += static_cast<DWORD>(n);
    }
    // An OVERLAPPED position on a synchronous handle leaves the pointer after the transfer.
    if (position >= 0) compat_fs_sys().lseek(fd, position + done, SEEK_SET);
    return true;
  }

  // The base is 0 for FILE_BEGIN, the current pointer for FILE_CURRENT, or the size (0 for a
  // folder) for FILE_END. Example: FILE_END on a 50-byte file with distance -60 fails with
  // ERROR_NEGATIVE_SEEK because 50 < 60, and the pointer does not move.
  bool io_seek(int64_t distance, DWORD method, int64_t& new_position, DWORD& error) override {
    int64_t base = 0;
    if (method == FILE_CURRENT) {
      base = compat_fs_sys().lseek(fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
      struct stat sb;
      if (compat_fs_sys().fstat(fd, &sb) != 0) return fail(error, compat_win32_error_from_errno(errno));
      base = directory ? 0 : sb.st_size;
    }
    // lseek answers -1 with errno set when it fails; the other branches leave base at 0 or above.
    if (base < 0) return fail(error, compat_win32_error_from_errno(errno));
    if (distance < 0 && base < -distance) return fail(error, ERROR_NEGATIVE_SEEK);
    new_position = base + distance;
    if (directory) return true;  // a query handle has a pointer that nothing uses
    if (compat_fs_sys().lseek(fd, new_position, SEEK_SET) < 0) return fail(error, compat_win32_error_from_errno(errno));
    return true;
  }

  // A folder reports size 0, so GetFileSize on a folder handle answers 0 rather than the
  // directory's size on disk.
  bool io_size(uint64_t& size, DWORD& error) override {
    struct stat sb;
    if (compat_fs_sys().fstat(fd, &sb) != 0) return fail(error, compat_win32_error_from_errno(errno));
    size = directory ? 0 : static_cast<uint64_t>(sb.st_size);
    return true;
  }

  // Cuts or extends the file to the current pointer; if the pointer is past the end, ftruncate
  // extends the file with zero bytes.
  bool io_set_end(DWORD& error) override {
    if (directory || !can_write) return fail(error, ERROR_ACCESS_DENIED);
    const off_t at = compat_fs_sys().lseek(fd, 0, SEEK_CUR);
    if (at < 0 || compat_fs_sys().ftruncate(fd, at) != 0) return fail(error, compat_win32_error_from_errno(errno));
    return true;
  }

  bool io_flush(DWORD& error) override {
    if (!can_write) return fail(error, ERROR_ACCESS_DENIED);
    // fsync's EINVAL, given for a descriptor that does not support syncing, counts as success.
    if (compat_fs_sys().fsync(fd) != 0 && errno != EINVAL) return fail(error, compat_win32_error_from_errno(errno));
    return true;
  }

  // A null FILETIME becomes UTIME_OMIT, so utimensat leaves that time as it is; a given one is
  // converted from its 64-bit count by compat_fs_time_of_filetime. The array order, access then
  // modification, is the one utimensat expects.
  bool io_set_times(const FILETIME* last_access, const FILETIME* last_write, DWORD& error) override {
    if (!can_set_attributes) return fail(error, ERROR_ACCESS_DENIED);
    const auto time_of = [](const FILETIME* t) {
      struct timespec ts = {0, UTIME_OMIT};
      if (t == nullptr) return ts;
      const compat_fs_time u = compat_fs_time_of_filetime(uint64_t{t->dwHighDateTime} << 32 | t->dwLowDateTime);
      ts.tv_sec = static_cast<time_t>(u.sec);
      ts.tv_nsec = u.nsec;
      return ts;
    };
    const struct timespec times[2] = {time_of(last_access), time_of(last_write)};
    // Through the descriptor's own name, which a folder's query (O_PATH) descriptor also has.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // With flags 0, utimensat follows the /proc link to the open file itself rather than changing
    // the link.
    if (compat_fs_sys().utimensat(AT_FDCWD, self.c_str(), times, 0) != 0)
      return fail(error, compat_win32_error_from_errno(errno));
    return true;
  }

  // Set by open_file after construction; io_set_times refuses with ERROR_ACCESS_DENIED while it is
  // false.
  bool can_set_attributes = false;  // opened with FILE_WRITE_ATTRIBUTES (or a generic write right)
};

// If the handle table refuses the object, the object is deleted here. Clearing delete_on_close
// first keeps the destructor from removing a name that already existed before the call; open_file
// unlinks a file it has just created itself.
HANDLE insert(file_object* object) {
  HANDLE h = compat_handle_insert(object);
  if (h == nullptr) {
    object->delete_on_close.clear();  // the open failed: the name stays
    delete object;
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

HANDLE failed(DWORD code) {
  SetLastError(code);
  return INVALID_HANDLE_VALUE;
}

// stat is consulted first so that each case gets its Windows code before open runs. trailing needs
// a length above 1, so "/" alone is not trailing, while "dir/a.txt/" is.
HANDLE open_file(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
  const bool want_read = (access & READ_RIGHTS) != 0;
  const bool want_write = (access & WRITE_RIGHTS) != 0;
  const bool set_attributes = (access & ATTRIBUTE_RIGHTS) != 0;
  const bool delete_on_close = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  const bool trailing = path.size() > 1 && path.back() == '/';
  // This is refused before the file system is touched at all.
  if (disposition == TRUNCATE_EXISTING && !want_write) return failed(ERROR_INVALID_PARAMETER);

  // Two tries: a name that appears between the stat and an exclusive create is judged again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat sb;
    const bool exists = compat_fs_sys().stat(path.c_str(), &sb) == 0;
    // errno is captured now because later calls overwrite it.
    const int stat_errno = exists ? 0 : errno;
    if (exists) {
      if (disposition == CREATE_NEW) return failed(ERROR_FILE_EXISTS);
      // found becomes the last error only after the handle is inserted, so a failed insert keeps
      // its own code.
      const DWORD found = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS
                                                                                     : ERROR_SUCCESS;
      if (S_ISDIR(sb.st_mode)) {
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_ALWAYS ||
            disposition == TRUNCATE_EXISTING)
          return failed(ERROR_ACCESS_DENIED);
        // A read-only folder is refused for delete-on-close, matching the removal rule for
        // read-only directories.
        if (delete_on_close && compat_fs_is_read_only(sb.st_mode)) return failed(ERROR_ACCESS_DENIED);
        // Write access on a folder is the right to make entries in it.
        if (want_write && compat_fs_sys().faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
          return failed(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        // O_PATH needs no read permission on the folder, and the handle never reads or writes
        // through this descriptor.
        const int fd = compat_fs_sys().open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0) return failed(compat_win32_error_from_errno(errno));
        auto* object = new file_object(fd, false, false, true);
        object->can_set_attributes = set_attributes;
        if (delete_on_close) object->delete_on_close = path;
        HANDLE h = insert(object);
        if (h != INVALID_HANDLE_VALUE) SetLastError(found);
        return h;
      }
      if (trailing) return failed(ERROR_INVALID_NAME);
      const bool truncating = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
      // The read-only check applies only to regular files; a fifo or device without write bits
      // falls through to open(2) and the Linux permission check.
      if ((want_write || truncating || delete_on_close) && compat_fs_is_read_only(sb.st_mode) && S_ISREG(sb.st_mode))
        return failed(ERROR_ACCESS_DENIED);
      int oflags = O_CLOEXEC | (want_read && want_write ? O_RDWR : want_write ? O_WRONLY : O_RDONLY);
      if (truncating) oflags |= O_TRUNC;
      // A query-only handle needs no right on the file itself, as on Windows.
      if (!want_read && !want_write && !truncating) oflags = O_PATH | O_CLOEXEC;
      const int fd = compat_fs_sys().open(path.c_str(), oflags, 0);
      if (fd < 0) {
        // ENOENT after a successful stat means the name vanished in between; the next attempt
        // takes the missing-name branch.
        if (errno == ENOENT) continue;
        return failed(compat_win32_error_from_errno(errno));
      }
      auto* object = new file_object(fd, want_read, want_write, false);
    object->can_set_attributes = set_attributes;
      object->can_set_attributes = set_attributes;
      if (delete_on_close) object->delete_on_close = path;
      HANDLE h = insert(object);
      if (h != INVALID_HANDLE_VALUE) SetLastError(found);
      return h;
    }

    // The name cannot be created here when stat failed for a reason other than ENOENT (ENOTDIR,
    // EACCES, ...) or when the disposition requires an existing file; compat_fs_missing_error
    // chooses between file-not-found and path-not-found.
    if (stat_errno != ENOENT || disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
      const DWORD code = compat_fs_missing_error(path, stat_errno);
      // A file where a directory was expected at the end ("file.txt\").
      if (stat_errno == ENOTDIR && trailing) {
        std::string bare = path.substr(0, path.size() - 1);
        struct stat bs;
        if (compat_fs_sys().stat(bare.c_str(), &bs) == 0) return failed(ERROR_INVALID_NAME);
      }
      return failed(code);
    }
    // Creation (CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS of a missing name).
    if (trailing) {
      // Only a missing last component turns into ERROR_INVALID_NAME; a missing parent keeps its
      // path-not-found code.
      const DWORD code = compat_fs_missing_error(path, ENOENT);
      return failed(code == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_NAME : code);
    }
    // The descriptor's access comes from access_flags, not from mode, so the creating handle may
    // write to a 0444 file; the umask can clear further bits.
    const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    const int access_flags = want_read && want_write ? O_RDWR : want_write ? O_WRONLY : O_RDONLY;
    // O_EXCL makes the creation atomic: EEXIST means the name appeared after the stat, and the
    // loop stats again and takes the existing-name branch.
    const int fd = compat_fs_sys().open(path.c_str(), access_flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (errno == ENOENT || errno == ENOTDIR) return failed(ERROR_PATH_NOT_FOUND);
      return failed(compat_win32_error_from_errno(errno));
    }
    auto* object = new file_object(fd, want_read, want_write, false);
    object->can_set_attributes = set_attributes;
    if (delete_on_close) object->delete_on_close = path;
    // If the handle cannot be inserted, the file created just now is unlinked, so a failed call
    // leaves no new name behind.
    HANDLE h = insert(object);
    if (h != INVALID_HANDLE_VALUE) SetLastError(ERROR_SUCCESS);
    else compat_fs_sys().unlink(path.c_str());
    return h;
  }
  // Both attempts found the name changed between stat and open.
  return failed(ERROR_ACCESS_DENIED);  // the name kept changing under us
}

// Only dispositions 1..5 pass; device paths go to the device layer with share and flags, and all
// other paths use the resolved Linux name.
HANDLE create_file(const compat_path& p, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return failed(ERROR_INVALID_PARAMETER);
  if (p.kind == compat_path_kind::DEVICE)
    return compat_device_open(p.device.c_str(), access, share, disposition, flags);
  return open_file(p.linux_path, access, disposition, flags);
}

// A handle that names an object that does reading or writing is answered with it; any other kind
// of object sets ERROR_INVALID_HANDLE and answers null.
compat_io_object* as_io(HANDLE h) {
  compat_kernel_object* object = compat_handle_lookup(h);
  if (object == nullptr) return nullptr;
  auto* io = dynamic_cast<compat_io_object*>(object);
  if (io == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return io;
}

// -1 means use the object's own pointer. Otherwise the two halves are joined and the top bit is
// cleared, so no record can give a negative value that would look like -1. Example: OffsetHigh 1
// with Offset 16 gives 4294967312.
int64_t overlapped_position(const OVERLAPPED* o) {
  if (o == nullptr) return -1;
  return static_cast<int64_t>((uint64_t{o->OffsetHigh} << 32 | o->Offset) & 0x7FFFFFFFFFFFFFFFull);
}

}  // namespace

// The defaults for kinds that lack an operation, so calling it on them gives
// ERROR_INVALID_FUNCTION.
bool compat_io_object::io_read(void*, DWORD, int64_t, DWORD&, DWORD& error) {
  return fail(error, ERROR_INVALID_FUNCTION);
}
bool compat_io_object::io_write(const void*, DWORD, int64_t, DWORD&, DWORD& error) {
  return fail(error, ERROR_INVALID_FUNCTION);
}
bool compat_io_object::io_seek(int64_t, DWORD, int64_t&, DWORD& error) { return fail(error, ERROR_INVALID_FUNCTION); }
bool compat_io_object::io_size(uint64_t&, DWORD& error) { return fail(error, ERROR_INVALID_FUNCTION); }
bool compat_io_object::io_set_end(DWORD& error) { return fail(error, ERROR_INVALID_FUNCTION); }
bool compat_io_object::io_flush(DWORD& error) { return fail(error, ERROR_INVALID_FUNCTION); }
bool compat_io_object::io_set_times(const FILETIME*, const FILETIME*, DWORD& error) {
  return fail(error, ERROR_INVALID_FUNCTION);
}

// The name is resolved by the path model; resolution errors are reported as they come, and
// security and template are ignored.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  compat_path p;
  DWORD error;
  if (!compat_path_resolve(name, 0, p, error)) return failed(error);
  return create_file(p, access, share, disposition, flags);
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  compat_path p;
  DWORD error;
  if (!compat_path_resolve_w(name, 0, p, error)) return failed(error);
  return create_file(p, access, share, disposition, flags);
}

// *read is zeroed first so that a failure reports 0 bytes; an OVERLAPPED caller also gets the
// count in InternalHigh.
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read) *read = 0;
  compat_io_object* io = as_io(h);
  if (io == nullptr) return FALSE;
  if (buffer == nullptr && to_read > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0, error = ERROR_SUCCESS;
  if (!io->io_read(buffer, to_read, overlapped_position(overlapped), done, error)) {
    SetLastError(error);
    return FALSE;
  }
  if (read) *read = done;
  if (overlapped) overlapped->InternalHigh = done;
  return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD to_write, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  compat_io_object* io = as_io(h);
  if (io == nullptr) return FALSE;
  if (buffer == nullptr && to_write > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0, error = ERROR_SUCCESS;
  if (!io->io_write(buffer, to_write, overlapped_position(overlapped), done, error)) {
    SetLastError(error);
    return FALSE;
  }
  if (written) *written = done;
  if (overlapped) overlapped->InternalHigh = done;
  return TRUE;
}

// With a high part, the move is high:low, with the low half taken unsigned. Example: high 1 with
// distance -1 (0xFFFFFFFF) gives 0x1FFFFFFFF; without a high part, distance is a signed 32-bit
// move.
DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distance_high, DWORD method) {
  compat_io_object* io = as_io(h);
  if (io == nullptr) return INVALID_SET_FILE_POINTER;
  if (method > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t move = distance;
  if (distance_high)
    move = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32 |
                                static_cast<uint32_t>(distance));
  // Without a high part the new position must fit in 32 bits: look before moving.
  if (distance_high == nullptr) {
    // here is the base the move applies to: it stays 0 for FILE_BEGIN. Example: with the pointer
    // at 0xFFFFFFF0, a FILE_CURRENT move of 0x20 would reach 0x100000010, so the call fails with
    // ERROR_INVALID_PARAMETER and the pointer stays put.
    int64_t here = 0;
    DWORD error = ERROR_SUCCESS;
    uint64_t size = 0;
    if (method == FILE_CURRENT && !io->io_seek(0, FILE_CURRENT, here, error)) {
      SetLastError(error);
      return INVALID_SET_FILE_POINTER;
    }
    if (method == FILE_END && io->io_size(size, error)) here = static_cast<int64_t>(size);
    if (here + move > 0xFFFFFFFFll) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
  }
  int64_t now = 0;
  DWORD error = ERROR_SUCCESS;
  if (!io->io_seek(move, method, now, error)) {
    SetLastError(error);
    return INVALID_SET_FILE_POINTER;
  }
  if (distance_high) *distance_high = static_cast<LONG>(static_cast<uint64_t>(now) >> 32);
  // Cleared so that a real low half of 0xFFFFFFFF can be told apart from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(now);
}

BOOL SetEndOfFile(HANDLE h) {
  compat_io_object* io = as_io(h);
  if (io == nullptr) return FALSE;
  DWORD error = ERROR_SUCCESS;
  if (!io->io_set_end(error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

// The low 32 bits are returned and the high ones go to size_high when one is given; ERROR_SUCCESS
// lets a caller tell a real 0xFFFFFFFF from a failure.
DWORD GetFileSize(HANDLE h, LPDWORD size_high) {
  compat_io_object* io = as_io(h);
  if (io == nullptr) return INVALID_FILE_SIZE;
  uint64_t size = 0;
  DWORD error = ERROR_SUCCESS;
  if (!io->io_size(size, error)) {
    SetLastError(error);
    return INVALID_FILE_SIZE;
  }
  if (size_high) *size_high = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE h) {
  compat_io_object* io = as_io(h);
  if (io == nullptr) return FALSE;
  DWORD error = ERROR_SUCCESS;
  if (!io->io_flush(error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
