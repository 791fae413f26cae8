// A Microsoft mode string is parsed into one record, checked against the file (read-only
// attribute, directories), and the file is opened through the system-call table. The stream
// over the descriptor is glibc's, made with fopencookie: its buffering, positions and locking
// are glibc's own, while every read, write, seek and close of it goes through the table, so
// that a test can fail any of them. The stream functions check their arguments the way the
// Microsoft runtime does and forward to glibc; the wide ones move two bytes per unit under the
// stream's lock.
#include "compat/crt/streams.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "compat/crt/files_internal.h"
#include "compat/fs/fs_internal.h"
#include "compat/fs/replace.h"
#include "compat/crt/process.h"
#include "compat/crt/process_internal.h"
#include "compat/crt/tempnames.h"
#include "compat/fs/syscalls_internal.h"
#include "compat/paths/path_model.h"
#include "compat/text/utf16.h"

namespace {

// A mode string taken apart.
struct open_mode {
  char base = 'r';      // r, w or a
  bool update = false;  // '+'
  bool exclusive = false;
  bool no_inherit = false;
  bool delete_name = false;
  compat_stream_ccs ccs = compat_stream_ccs::NONE;

  bool writes() const { return base != 'r' || update; }
  // The access glibc's stream is given: "r", "w+", "a", ...
  std::string glibc_mode() const {
    std::string m(1, base);
    if (update) m += '+';
    return m;
  }
  // The flags of the open(2) that fopen would make.
  int open_flags() const {
    int flags = update ? O_RDWR : base == 'r' ? O_RDONLY : O_WRONLY;
    if (base == 'w') flags |= O_CREAT | O_TRUNC;
    if (base == 'a') flags |= O_CREAT | O_APPEND;
    if (exclusive) flags |= O_EXCL;
    if (no_inherit) flags |= O_CLOEXEC;
    return flags;
  }
};

struct ccs_name {
  const char* text;
  compat_stream_ccs ccs;
};
constexpr ccs_name CCS_NAMES[] = {
    {"UTF-8", compat_stream_ccs::UTF8},
    {"UTF-16LE", compat_stream_ccs::UTF16LE},
    {"UNICODE", compat_stream_ccs::UTF16LE},
};

const char* skip_spaces(const char* c) {
  while (*c == ' ') ++c;
  return c;
}

// ", ccs=ENC" after the letters; c points at the ','.
bool parse_ccs(const char* c, open_mode& m) {
  c = skip_spaces(c + 1);
  if (strncmp(c, "ccs", 3) != 0) return false;
  c = skip_spaces(c + 3);
  if (*c != '=') return false;
  c = skip_spaces(c + 1);
  for (const ccs_name& n : CCS_NAMES) {
    size_t len = strlen(n.text);
    if (strncmp(c, n.text, len) == 0 && *skip_spaces(c + len) == '\0') {
      m.ccs = n.ccs;
      return true;
    }
  }
  return false;
}

// The letters after the first, each in its group; a group may appear once.
enum mode_group {
  PLUS,
  TEXT_OR_BINARY,
  COMMIT,
  ACCESS_HINT,
  SHORT_LIVED,
  DELETE,
  NO_INHERIT,
  EXCLUSIVE,
  GROUP_COUNT
};
struct mode_letter {
  char letter;
  mode_group group;
};
constexpr mode_letter MODE_LETTERS[] = {
    {'+', PLUS},   {'b', TEXT_OR_BINARY}, {'t', TEXT_OR_BINARY}, {'c', COMMIT},
    {'n', COMMIT}, {'S', ACCESS_HINT},    {'R', ACCESS_HINT},    {'T', SHORT_LIVED},
    {'D', DELETE}, {'N', NO_INHERIT},     {'x', EXCLUSIVE},
};

bool parse_mode(const char* text, open_mode& m) {
  if (text == nullptr) return false;
  const char* c = skip_spaces(text);
  if (*c != 'r' && *c != 'w' && *c != 'a') return false;
  m.base = *c++;
  bool seen[GROUP_COUNT] = {};
  for (; *c != '\0' && *c != ','; ++c) {
    if (*c == ' ') continue;
    const mode_letter* found = nullptr;
    for (const mode_letter& l : MODE_LETTERS)
      if (l.letter == *c) found = &l;
    if (found == nullptr || seen[found->group]) return false;
    seen[found->group] = true;
  }
  if (seen[EXCLUSIVE] && m.base != 'w') return false;
  m.update = seen[PLUS];
  m.exclusive = seen[EXCLUSIVE];
  m.no_inherit = seen[NO_INHERIT];
  m.delete_name = seen[DELETE];
  return *c == '\0' || parse_ccs(c, m);
}

FILE* fail_null(int error) {
  errno = error;
  return nullptr;
}

// The stream over a descriptor: glibc's buffering and positions, the table's system calls.
// glibc's cookie stream takes a short write for a failure (and a negative count for a huge
// one), so the write goes on until all is written, as glibc's own file streams do, and answers
// what was written.
struct stream_cookie {
  int fd;
  // A replacing stream's replacement, committed by the close unless `lost`: a write failed or the
  // content was given up.
  compat_fs_replace* replacing = nullptr;
  bool lost = false;
};

ssize_t cookie_read(void* cookie, char* buffer, size_t size) {
  return compat_fs_sys().read(static_cast<stream_cookie*>(cookie)->fd, buffer, size);
}

ssize_t cookie_write(void* cookie, const char* data, size_t size) {
  const int fd = static_cast<stream_cookie*>(cookie)->fd;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = compat_fs_sys().write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < size) static_cast<stream_cookie*>(cookie)->lost = true;
  return static_cast<ssize_t>(done);
}

int cookie_seek(void* cookie, off64_t* position, int whence) {
  const off_t at = compat_fs_sys().lseek(static_cast<stream_cookie*>(cookie)->fd, *position, whence);
  if (at < 0) return -1;
  *position = at;
  return 0;
}

int cookie_close(void* cookie) {
  auto* c = static_cast<stream_cookie*>(cookie);
  int result = 0;
  if (c->replacing != nullptr) {
    const int error = c->lost ? compat_fs_replace_abandon(c->replacing) : compat_fs_replace_commit(c->replacing);
    // A content given up is a failed close even when the file is as it was.
    if (error != 0 || c->lost) errno = error != 0 ? error : EIO;
    result = error != 0 || c->lost ? -1 : 0;
  } else if (c->fd >= 0) {
    result = compat_fs_sys().close(c->fd);
  }
  delete c;
  return result;
}

constexpr cookie_io_functions_t COOKIE_CALLS = {cookie_read, cookie_write, cookie_seek, cookie_close};

// glibc's stream reports the descriptor, so that fileno and _fileno answer it.
void show_descriptor(FILE* f, int fd) { f->_fileno = fd; }

// What glibc's own cookie stream holds in place of a descriptor: fileno answers -1 for it, while
// fclose still calls the cookie's close (for -1 glibc takes the stream for closed already and
// skips it, so the cookie would never be freed).
constexpr int GLIBC_COOKIE_WITHOUT_DESCRIPTOR = -2;

// A terminal is line-buffered, as glibc's own streams make it.
void buffer_as_glibc(FILE* f, int fd) {
  struct stat st;
  if (compat_fs_sys().fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && isatty(fd)) setvbuf(f, nullptr, _IOLBF, 0);
}

// A stream over fd, which it owns from then on; null with errno set (fd left open) on failure.
// `regular`: fd is known to be a regular file, which is never a terminal.
FILE* stream_over(int fd, const open_mode& m, stream_cookie** made = nullptr, bool regular = false) {
  auto* cookie = new (std::nothrow) stream_cookie{fd};
  if (cookie == nullptr) return fail_null(ENOMEM);
  FILE* f = fopencookie(cookie, m.glibc_mode().c_str(), COOKIE_CALLS);
  if (f == nullptr) {
    delete cookie;
    return nullptr;
  }
  show_descriptor(f, fd);
  if (!regular) buffer_as_glibc(f, fd);
  if (made != nullptr) *made = cookie;
  return f;
}

// The descriptor fopen opens for path: "a" starts at the end, as with glibc's fopen. -1 with
// errno set on failure.
int open_descriptor(const std::string& path, const open_mode& m) {
  const compat_fs_syscalls& sys = compat_fs_sys();
  const int fd = sys.open(path.c_str(), m.open_flags(), 0666);
  if (fd < 0) return -1;
  if (m.base == 'a' && !m.update && sys.lseek(fd, 0, SEEK_END) < 0 && errno != ESPIPE) {
    const int error = errno;
    sys.close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Per-stream facts glibc does not keep: the ccs= encoding, the child of a _popen stream, and
// the cookie of each stream made here, through which freopen moves it to another descriptor.
struct stream_table {
  std::mutex lock;
  std::unordered_map<FILE*, compat_stream_ccs> encodings;
  std::unordered_map<FILE*, pid_t> children;
  std::unordered_map<FILE*, stream_cookie*> cookies;
};

stream_table& streams() {
  static stream_table* table = new stream_table;  // outlives every static destructor
  return *table;
}

void remember_encoding(FILE* f, compat_stream_ccs ccs) {
  stream_table& t = streams();
  std::lock_guard<std::mutex> guard(t.lock);
  if (ccs == compat_stream_ccs::NONE)
    t.encodings.erase(f);
  else
    t.encodings[f] = ccs;
}

void remember_cookie(FILE* f, stream_cookie* cookie) {
  stream_table& t = streams();
  std::lock_guard<std::mutex> guard(t.lock);
  t.cookies[f] = cookie;
}

// The cookie of a stream made here, or null (a standard stream, or one glibc made).
stream_cookie* cookie_of(FILE* f) {
  stream_table& t = streams();
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.cookies.find(f);
  return found != t.cookies.end() && found->second->fd == f->_fileno ? found->second : nullptr;
}

// Removes the stream's entries; returns its _popen child or -1.
pid_t forget_stream(FILE* f) {
  stream_table& t = streams();
  std::lock_guard<std::mutex> guard(t.lock);
  t.encodings.erase(f);
  t.cookies.erase(f);
  auto child = t.children.find(f);
  if (child == t.children.end()) return -1;
  pid_t pid = child->second;
  t.children.erase(child);
  return pid;
}

// Resolves the name and checks it against the mode: the Linux path to open, or false with
// errno set. *regular (when asked) tells whether what the open will find is a regular file: one
// that is there, or a new one that the mode creates.
bool prepare_open(const char* name, const open_mode& m, std::string& path, bool* regular = nullptr) {
  if (*name == '\0') {
    errno = EINVAL;
    return false;
  }
  compat_path p;
  if (!crt::files_impl::resolve(name, 0, p, true)) return false;
  path = p.linux_path;
  struct stat st;
  const bool there = compat_fs_sys().stat(path.c_str(), &st) == 0;
  if (regular != nullptr) *regular = there ? S_ISREG(st.st_mode) : errno == ENOENT && m.base != 'r';
  if (there) {
    int refusal = 0;
    if (m.exclusive)
      refusal = EEXIST;
    else if (S_ISDIR(st.st_mode))
      refusal = EACCES;
    else if (S_ISREG(st.st_mode) && m.writes() && compat_fs_is_read_only(st.st_mode))
      refusal = EACCES;  // the read-only attribute, for root as well
    if (refusal != 0) {
      errno = refusal;
      return false;
    }
  }
  return true;
}

FILE* opened(FILE* f, const open_mode& m, const std::string& path) {
  if (f == nullptr) return fail_null(compat_runtime_errno_from_linux(errno));
  if (m.delete_name && path != "/dev/null") compat_fs_sys().unlink(path.c_str());
  remember_encoding(f, m.ccs);
  return f;
}

// A stream over fd made for a name; fd is closed when that fails.
FILE* stream_for_name(int fd, const open_mode& m, bool regular = false) {
  stream_cookie* cookie = nullptr;
  FILE* f = stream_over(fd, m, &cookie, regular);
  if (f == nullptr) {
    const int error = errno;
    compat_fs_sys().close(fd);
    errno = error;
    return nullptr;
  }
  remember_cookie(f, cookie);
  return f;
}

FILE* open_file(const char* name, const char* mode) {
  if (name == nullptr) return fail_null(EINVAL);
  open_mode m;
  std::string path;
  if (!parse_mode(mode, m)) return fail_null(EINVAL);
  bool regular = false;
  if (!prepare_open(name, m, path, &regular)) return nullptr;
  const int fd = open_descriptor(path, m);
  return opened(fd < 0 ? nullptr : stream_for_name(fd, m, regular), m, path);
}

// The _SH_* values of files.h: deny read/write, deny write, deny read, deny none, secure.
// (files.h itself is not included: its status records need it before <sys/stat.h>.)
bool valid_share_flag(int flag) {
  return flag == 0x10 || flag == 0x20 || flag == 0x30 || flag == 0x40 || flag == 0x80;
}

// freopen has already closed the old stream when the new name fails, as in the Microsoft
// runtime. A stream made here keeps its object with no descriptor, so that every later call
// fails; glibc's freopen of a name that cannot exist closes a standard stream the same way.
FILE* close_in_place(FILE* stream, stream_cookie* cookie, int error) {
  if (cookie == nullptr) {
    ::freopen("", "r", stream);
    return fail_null(error);
  }
  ::fflush(stream);
  compat_fs_sys().close(cookie->fd);
  cookie->fd = -1;
  show_descriptor(stream, GLIBC_COOKIE_WITHOUT_DESCRIPTOR);
  return fail_null(error);
}

// glibc's own flags of a stream's access, as fopencookie sets them from the mode.
constexpr int GLIBC_NO_READS = 0x0004;
constexpr int GLIBC_NO_WRITES = 0x0008;
constexpr int GLIBC_IS_APPENDING = 0x1000;

// The stream is given the access of m; its position is unknown, so that the next one comes
// from its new descriptor.
void give_access(FILE* stream, const open_mode& m) {
  int access = 0;
  if (m.base == 'r' && !m.update) access = GLIBC_NO_WRITES;
  if (m.base != 'r' && !m.update) access = GLIBC_NO_READS;
  if (m.base == 'a') access |= GLIBC_IS_APPENDING;
  stream->_flags = (stream->_flags & ~(GLIBC_NO_READS | GLIBC_NO_WRITES | GLIBC_IS_APPENDING)) | access;
  stream->_offset = -1;
}

// The stream, flushed, now reads and writes fd with the access of m; nothing read from its
// old file stays in its buffer.
void move_stream(FILE* stream, stream_cookie* cookie, int fd, const open_mode& m) {
  compat_fs_sys().close(cookie->fd);
  cookie->fd = fd;
  show_descriptor(stream, fd);
  give_access(stream, m);
  ::fseeko(stream, 0, SEEK_CUR);
  ::clearerr(stream);
}

// A standard stream (or another that glibc made) stays glibc's own object on its own
// descriptor number, as glibc's freopen keeps it: the file is opened through the table and its
// descriptor put under the stream's (dup3), so that a child that inherits the number sees the
// new file too. A stream that a failed freopen left closed is first given a descriptor again,
// on /dev/null, which glibc's freopen opens (no user's file). Nothing read from the old file
// stays in the buffer.
FILE* reopen_standard(FILE* stream, const open_mode& m, const std::string& path) {
  ::fflush(stream);
  if (::fileno(stream) < 0 && ::freopen("/dev/null", m.glibc_mode().c_str(), stream) == nullptr)
    return close_in_place(stream, nullptr, compat_runtime_errno_from_linux(errno));
  const compat_fs_syscalls& sys = compat_fs_sys();
  const int fd = open_descriptor(path, m);
  if (fd < 0) return close_in_place(stream, nullptr, compat_runtime_errno_from_linux(errno));
  const int standard = ::fileno(stream);
  if (fd != standard) {
    const bool moved = sys.dup3(fd, standard, m.no_inherit ? O_CLOEXEC : 0) >= 0;
    const int error = errno;
    sys.close(fd);
    if (!moved) return close_in_place(stream, nullptr, compat_runtime_errno_from_linux(error));
  }
  ::__fpurge(stream);
  give_access(stream, m);
  stream->_mode = 0;  // no orientation yet, as after glibc's freopen
  ::clearerr(stream);
  return opened(stream, m, path);
}

FILE* reopen(const char* name, const char* mode, FILE* stream, bool converted) {
  if (stream == nullptr || (converted && (name == nullptr || mode == nullptr)))
    return fail_null(EINVAL);
  stream_cookie* cookie = cookie_of(stream);
  forget_stream(stream);
  if (!converted) return close_in_place(stream, cookie, EINVAL);
  open_mode m;
  std::string path;
  if (!parse_mode(mode, m)) return close_in_place(stream, cookie, EINVAL);
  if (!prepare_open(name, m, path)) return close_in_place(stream, cookie, errno);
  if (cookie == nullptr) return reopen_standard(stream, m, path);
  ::fflush(stream);
  const int fd = open_descriptor(path, m);
  if (fd < 0) return close_in_place(stream, cookie, compat_runtime_errno_from_linux(errno));
  move_stream(stream, cookie, fd, m);
  remember_cookie(stream, cookie);
  return opened(stream, m, path);
}

// _popen's mode: "r" or "w", optionally followed by "t" or "b", spaces between.
bool parse_pipe_mode(const char* text, bool& reading) {
  if (text == nullptr) return false;
  const char* c = skip_spaces(text);
  if (*c != 'r' && *c != 'w') return false;
  reading = *c == 'r';
  c = skip_spaces(c + 1);
  if (*c == 't' || *c == 'b') c = skip_spaces(c + 1);
  return *c == '\0';
}

void reap(pid_t pid, int* code) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (code) *code = -1;
      return;
    }
  }
  if (code) *code = compat_exit_code(status);
}

bool bad_stream(FILE* stream) {
  if (stream != nullptr) return false;
  errno = EINVAL;
  return true;
}

// One UTF-16LE unit, or -1 at the end of the stream or on an error. The stream is locked.
int read_unit(FILE* stream) {
  int low = getc_unlocked(stream);
  if (low == EOF) return -1;
  int high = getc_unlocked(stream);
  if (high == EOF) return -1;
  return low | (high << 8);
}

bool write_unit(char16_t unit, FILE* stream) {
  return putc_unlocked(unit & 0xFF, stream) != EOF && putc_unlocked(unit >> 8, stream) != EOF;
}

// glibc's cookie streams read every byte through their buffer, a block at a time, where its
// file streams read a large request straight into the caller's memory. A stream made here
// does the same: a request of at least a buffer, while nothing read or written waits in the
// buffer, goes to the descriptor in one read (or more, where the kernel gives less). glibc then
// no longer knows the position and asks the descriptor when it needs it. NOT_READ when the
// request is not one for that.
constexpr size_t NOT_READ = SIZE_MAX;
constexpr int GLIBC_IN_BACKUP = 0x0100;
constexpr int GLIBC_CURRENTLY_PUTTING = 0x0800;

size_t read_past_buffer(FILE* f, void* buffer, size_t size) {
  const size_t block = f->_IO_buf_base != nullptr ? static_cast<size_t>(f->_IO_buf_end - f->_IO_buf_base) : BUFSIZ;
  if (size < block) return NOT_READ;
  stream_cookie* cookie = cookie_of(f);
  if (cookie == nullptr) return NOT_READ;
  flockfile(f);
  if (f->_IO_read_ptr != f->_IO_read_end || f->_IO_write_ptr != f->_IO_write_base ||
      (f->_flags & (GLIBC_NO_READS | GLIBC_IN_BACKUP | GLIBC_CURRENTLY_PUTTING)) != 0) {
    funlockfile(f);
    return NOT_READ;
  }
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = compat_fs_sys().read(cookie->fd, out + done, size - done);
    if (n <= 0) {
      f->_flags |= n == 0 ? _IO_EOF_SEEN : _IO_ERR_SEEN;
      break;
    }
    done += static_cast<size_t>(n);
  }
  f->_offset = -1;
  funlockfile(f);
  return done;
}

// Locks a stream for a sequence of unlocked calls.
struct stream_lock {
  FILE* f;
  explicit stream_lock(FILE* stream) : f(stream) { flockfile(f); }
  ~stream_lock() { funlockfile(f); }
  stream_lock(const stream_lock&) = delete;
  stream_lock& operator=(const stream_lock&) = delete;
};

}  // namespace

compat_stream_ccs compat_stream_encoding(crt::FILE* stream) {
  stream_table& t = streams();
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.encodings.find(stream);
  return found == t.encodings.end() ? compat_stream_ccs::NONE : found->second;
}

bool compat_stream_readable(crt::FILE* stream) { return stream != nullptr && __freadable(stream) != 0; }

crt::FILE* compat_replacing_wfopen(const char16_t* name) {
  std::string name8;
  const char* n = nullptr;
  if (!compat_utf16_arg(name, name8, n) || n == nullptr) return fail_null(EINVAL);
  open_mode m;
  m.base = 'w';
  std::string path;
  if (!prepare_open(n, m, path)) return nullptr;
  compat_fs_replace* replacing = nullptr;
  const auto temporary_folder = [](std::string& linux_folder) {
    std::string windows_name;
    return compat_temp_directory(linux_folder, windows_name);
  };
  if (const int error = compat_fs_replace_begin(path, COMPAT_FS_REPLACE_SAVE, &replacing, temporary_folder))
    return fail_null(compat_runtime_errno_from_linux(error));
  stream_cookie* cookie = nullptr;
  FILE* f = stream_over(compat_fs_replace_fd(replacing), m, &cookie);
  if (f == nullptr) {
    const int error = errno;
    compat_fs_replace_abandon(replacing);
    return fail_null(error);
  }
  cookie->replacing = replacing;
  remember_cookie(f, cookie);
  return f;
}

void compat_stream_abandon(crt::FILE* stream) {
  if (stream == nullptr) return;
  if (stream_cookie* cookie = cookie_of(stream)) cookie->lost = cookie->lost || cookie->replacing != nullptr;
}

namespace crt {

FILE* fopen(const char* name, const char* mode) { return open_file(name, mode); }

FILE* _wfopen(const char16_t* name, const char16_t* mode) {
  std::string name8, mode8;
  const char *n = nullptr, *m = nullptr;
  if (!compat_utf16_arg(name, name8, n) || !compat_utf16_arg(mode, mode8, m)) return fail_null(EINVAL);
  return open_file(n, m);
}

FILE* _fsopen(const char* name, const char* mode, int share_flag) {
  if (!valid_share_flag(share_flag)) return fail_null(EINVAL);
  return open_file(name, mode);
}

FILE* _wfsopen(const char16_t* name, const char16_t* mode, int share_flag) {
  if (!valid_share_flag(share_flag)) return fail_null(EINVAL);
  return _wfopen(name, mode);
}

FILE* freopen(const char* name, const char* mode, FILE* stream) {
  return reopen(name, mode, stream, true);
}

FILE* _wfreopen(const char16_t* name, const char16_t* mode, FILE* stream) {
  std::string name8, mode8;
  const char *n = nullptr, *m = nullptr;
  bool converted = compat_utf16_arg(name, name8, n) && compat_utf16_arg(mode, mode8, m);
  return reopen(n, m, stream, converted);
}

FILE* _fdopen(int fd, const char* mode) {
  open_mode m;
  if (!parse_mode(mode, m)) return fail_null(EINVAL);
  int fd_flags = fd < 0 ? -1 : fcntl(fd, F_GETFD);
  if (fd_flags < 0) return fail_null(EBADF);
  // As glibc's fdopen: the descriptor must allow the access asked for, and "a" makes it
  // append.
  const int status = fcntl(fd, F_GETFL);
  const int access = status & O_ACCMODE;
  if ((m.writes() && access == O_RDONLY) || ((m.base == 'r' || m.update) && access == O_WRONLY))
    return fail_null(EINVAL);
  if (m.base == 'a' && (status & O_APPEND) == 0 && fcntl(fd, F_SETFL, status | O_APPEND) != 0)
    return fail_null(compat_runtime_errno_from_linux(errno));
  stream_cookie* cookie = nullptr;
  FILE* f = stream_over(fd, m, &cookie);
  if (f == nullptr) return fail_null(compat_runtime_errno_from_linux(errno));
  if (m.no_inherit) fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
  remember_encoding(f, m.ccs);
  remember_cookie(f, cookie);
  return f;
}

FILE* _wfdopen(int fd, const char16_t* mode) {
  std::string mode8;
  const char* m = nullptr;
  if (!compat_utf16_arg(mode, mode8, m)) return fail_null(EINVAL);
  return _fdopen(fd, m);
}

FILE* _popen(const char* command, const char* mode) {
  bool reading = true;
  if (command == nullptr || !parse_pipe_mode(mode, reading)) return fail_null(EINVAL);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return fail_null(errno);
  int ours = reading ? ends[0] : ends[1];
  int theirs = reading ? ends[1] : ends[0];
  pid_t child = compat_start_command(command, reading ? 1 : 0, theirs);
  int error = errno;
  compat_fs_sys().close(theirs);
  if (child < 0) {
    compat_fs_sys().close(ours);
    return fail_null(error);
  }
  open_mode pipe_mode;
  pipe_mode.base = reading ? 'r' : 'w';
  FILE* f = stream_over(ours, pipe_mode);
  if (f == nullptr) {
    error = errno;
    compat_fs_sys().close(ours);
    reap(child, nullptr);
    return fail_null(error);
  }
  stream_table& t = streams();
  std::lock_guard<std::mutex> guard(t.lock);
  t.encodings.erase(f);
  t.children[f] = child;
  return f;
}

FILE* _wpopen(const char16_t* command, const char16_t* mode) {
  std::string command8, mode8;
  const char *c = nullptr, *m = nullptr;
  if (!compat_utf16_arg(command, command8, c) || !compat_utf16_arg(mode, mode8, m)) return fail_null(EINVAL);
  return _popen(c, m);
}

int _pclose(FILE* stream) {
  if (bad_stream(stream)) return -1;
  pid_t child;
  {
    stream_table& t = streams();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.children.find(stream);
    if (found == t.children.end()) {
      errno = EINVAL;
      return -1;
    }
    child = found->second;
    t.children.erase(found);
    t.encodings.erase(stream);
  }
  ::fclose(stream);
  int code = -1;
  reap(child, &code);
  if (code == -1) errno = ECHILD;
  return code;
}

FILE* tmpfile() {
  std::string dir, windows_dir;
  if (!compat_temp_directory(dir, windows_dir)) return nullptr;
  int fd = compat_fs_sys().open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) {
    // A file system without O_TMPFILE: a named file, unlinked at once.
    std::string name = dir + (dir.back() == '/' ? "" : "/") + "tmpXXXXXX";
    fd = mkstemp(name.data());
    if (fd < 0) return fail_null(compat_runtime_errno_from_linux(errno));
    compat_fs_sys().unlink(name.c_str());
  }
  open_mode m;
  m.base = 'w';
  m.update = true;
  FILE* f = stream_for_name(fd, m, true);
  if (f == nullptr) return fail_null(errno);
  remember_encoding(f, compat_stream_ccs::NONE);
  return f;
}

int fclose(FILE* stream) {
  if (bad_stream(stream)) return EOF;
  pid_t child = forget_stream(stream);
  int result = ::fclose(stream);
  // A _popen stream closed without _pclose: its child is reaped all the same.
  if (child > 0) reap(child, nullptr);
  return result == 0 ? 0 : EOF;
}

void _lock_file(FILE* stream) { flockfile(stream); }
void _unlock_file(FILE* stream) { funlockfile(stream); }

int _fileno(FILE* stream) {
  if (bad_stream(stream)) return -1;
  return ::fileno(stream);
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  if (size == 0 || count == 0) return 0;
  if (buffer == nullptr || bad_stream(stream)) {
    errno = EINVAL;
    return 0;
  }
  if (count <= SIZE_MAX / size) {
    const size_t read = read_past_buffer(stream, buffer, size * count);
    if (read != NOT_READ) return read / size;
  }
  return ::fread(buffer, size, count, stream);
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
  if (size == 0 || count == 0) return 0;
  if (buffer == nullptr || bad_stream(stream)) {
    errno = EINVAL;
    return 0;
  }
  return ::fwrite(buffer, size, count, stream);
}

int fflush(FILE* stream) { return ::fflush(stream) == 0 ? 0 : EOF; }

int _fseeki64(FILE* stream, int64_t offset, int origin) {
  if (bad_stream(stream)) return -1;
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) {
    errno = EINVAL;
    return -1;
  }
  return ::fseeko(stream, static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

int fseek(FILE* stream, int32_t offset, int origin) { return _fseeki64(stream, offset, origin); }

int64_t _ftelli64(FILE* stream) {
  if (bad_stream(stream)) return -1;
  return ::ftello(stream);
}

int32_t ftell(FILE* stream) {
  int64_t position = _ftelli64(stream);
  if (position > INT32_MAX) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int32_t>(position);
}

int fgetpos(FILE* stream, fpos_t* position) {
  if (position == nullptr || bad_stream(stream)) {
    errno = EINVAL;
    return -1;
  }
  int64_t at = _ftelli64(stream);
  if (at == -1) return -1;
  *position = at;
  return 0;
}

int fsetpos(FILE* stream, const fpos_t* position) {
  if (position == nullptr || bad_stream(stream)) {
    errno = EINVAL;
    return -1;
  }
  return _fseeki64(stream, *position, SEEK_SET);
}

void rewind(FILE* stream) {
  if (bad_stream(stream)) return;
  ::rewind(stream);
}

char* fgets(char* buffer, int size, FILE* stream) {
  if ((buffer == nullptr && size != 0) || size < 0 || bad_stream(stream)) {
    errno = EINVAL;
    return nullptr;
  }
  if (size == 0) return nullptr;
  return ::fgets(buffer, size, stream);
}

int fputs(const char* text, FILE* stream) {
  if (text == nullptr || bad_stream(stream)) {
    errno = EINVAL;
    return EOF;
  }
  return ::fputs(text, stream) == EOF ? EOF : 0;
}

int fgetc(FILE* stream) { return bad_stream(stream) ? EOF : ::fgetc(stream); }
int fputc(int c, FILE* stream) { return bad_stream(stream) ? EOF : ::fputc(c, stream); }
int ungetc(int c, FILE* stream) { return bad_stream(stream) ? EOF : ::ungetc(c, stream); }

wint_t fgetwc(FILE* stream) {
  if (bad_stream(stream)) return CRT_WEOF;
  stream_lock lock(stream);
  int unit = read_unit(stream);
  return unit < 0 ? CRT_WEOF : static_cast<wint_t>(unit);
}

wint_t fputwc(char16_t unit, FILE* stream) {
  if (bad_stream(stream)) return CRT_WEOF;
  stream_lock lock(stream);
  return write_unit(unit, stream) ? unit : CRT_WEOF;
}

char16_t* fgetws(char16_t* buffer, int size, FILE* stream) {
  if ((buffer == nullptr && size != 0) || size < 0 || bad_stream(stream)) {
    errno = EINVAL;
    return nullptr;
  }
  if (size == 0) return nullptr;
  stream_lock lock(stream);
  int stored = 0;
  while (stored < size - 1) {
    int unit = read_unit(stream);
    if (unit < 0) {
      if (stored == 0) return nullptr;
      break;
    }
    buffer[stored++] = static_cast<char16_t>(unit);
    if (unit == u'\n') break;
  }
  buffer[stored] = 0;
  return buffer;
}

int fputws(const char16_t* text, FILE* stream) {
  if (text == nullptr || bad_stream(stream)) {
    errno = EINVAL;
    return CRT_WEOF;
  }
  stream_lock lock(stream);
  for (; *text != 0; ++text)
    if (!write_unit(*text, stream)) return CRT_WEOF;
  return 0;
}

wint_t ungetwc(wint_t unit, FILE* stream) {
  if (unit == CRT_WEOF || bad_stream(stream)) return CRT_WEOF;
  stream_lock lock(stream);
  // Read back low byte first, so the high byte goes back first.
  if (::ungetc(unit >> 8, stream) == EOF) return CRT_WEOF;
  if (::ungetc(unit & 0xFF, stream) == EOF) {
    ::fgetc(stream);  // drop the half-pushed unit
    return CRT_WEOF;
  }
  return unit;
}

}  // namespace crt
