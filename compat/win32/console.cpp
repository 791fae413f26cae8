// The standard handles are table objects over descriptors 0-2 that never close their
// descriptor; each is made on first request and forgotten when its handle is closed.
#include "compat/win32/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "compat/win32/files.h"
#include "compat/win32/handles.h"
#include "compat/base/winerror.h"

namespace {

struct std_object;

// The handle of each descriptor's object and the object itself: a handle value may be closed
// and given to another object meanwhile, so a remembered handle counts only while it still
// leads to its object.
std::mutex std_lock;
HANDLE std_handles[3];
std_object* std_objects[3];

struct std_object final : compat_io_object {
  int fd;
  explicit std_object(int descriptor) : fd(descriptor) {}

  ~std_object() override;

  int descriptor() const override { return fd; }

  bool io_read(void* buffer, DWORD size, int64_t, DWORD& done, DWORD& error) override {
    ssize_t n;
    do n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return finish(n, done, error);
  }

  bool io_write(const void* buffer, DWORD size, int64_t, DWORD& done, DWORD& error) override {
    done = 0;
    const char* data = static_cast<const char*>(buffer);
    while (done < size) {
      ssize_t n = write(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return finish(n, done, error);
      done += static_cast<DWORD>(n);
    }
    return true;
  }

  bool io_flush(DWORD&) override { return true; }

  static bool finish(ssize_t n, DWORD& done, DWORD& error) {
    if (n < 0) {
      done = 0;
      error = compat_win32_error_from_errno(errno);
      return false;
    }
    done = static_cast<DWORD>(n);
    return true;
  }
};

std_object::~std_object() {
  std::lock_guard<std::mutex> guard(std_lock);
  if (std_objects[fd] == this) {
    std_objects[fd] = nullptr;
    std_handles[fd] = nullptr;
  }
}

// The remembered handle of descriptor `fd` while it still leads to its object. Under std_lock.
HANDLE remembered(int fd) {
  if (std_objects[fd] == nullptr) return nullptr;
  DWORD saved = GetLastError();
  bool open = compat_handle_lookup(std_handles[fd]) == std_objects[fd];
  SetLastError(saved);
  return open ? std_handles[fd] : nullptr;
}

}  // namespace

HANDLE GetStdHandle(DWORD std_handle) {
  int fd;
  switch (std_handle) {
    case STD_INPUT_HANDLE: fd = 0; break;
    case STD_OUTPUT_HANDLE: fd = 1; break;
    case STD_ERROR_HANDLE: fd = 2; break;
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return INVALID_HANDLE_VALUE;
  }
  if (fcntl(fd, F_GETFD) < 0) return nullptr;
  std::unique_lock<std::mutex> guard(std_lock);
  if (HANDLE h = remembered(fd)) return h;
  auto* object = new std_object(fd);
  HANDLE h = compat_handle_insert(object);
  if (h == nullptr) {  // the table is full; its error stands
    guard.unlock();  // the destructor takes the lock
    delete object;
    return INVALID_HANDLE_VALUE;
  }
  std_handles[fd] = h;
  std_objects[fd] = object;
  return h;
}

BOOL AllocConsole() {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL FreeConsole() { return TRUE; }
