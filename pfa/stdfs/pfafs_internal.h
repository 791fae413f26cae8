// Shared by the units of the two file-system location types: the writer of the location strings
// into a caller's buffer, and small looks at the location components of a record.
#pragma once

#include <cstddef>
#include <cstring>

#include "pfa/handle/pfa_internal.h"

// Appends pieces to a caller's buffer of `capacity` bytes that already holds *length bytes. The
// first piece that does not fit (with the terminator) spoils the whole text: finish() then puts
// the terminator back where it was and answers 1, so a caller never sees a cut location.
class pfafsTextOut {
 public:
  pfafsTextOut(char* buffer, short* length, int capacity)
      : buffer_(buffer), length_(length), at_(*length), capacity_(capacity) {}

  void add(const char* text, size_t n) {
    if (!fits_ || n == 0) return;
    if (capacity_ <= 0 || static_cast<size_t>(at_) + n > static_cast<size_t>(capacity_ - 1)) {
      fits_ = false;
      return;
    }
    std::memcpy(buffer_ + at_, text, n);
    at_ = static_cast<short>(at_ + n);
  }
  void add(const char* text) { add(text, std::strlen(text)); }
  void add_component(const pfa* p, int i) {
    add(p->name + p->components[i].start, static_cast<size_t>(p->components[i].end - p->components[i].start));
  }
  // Appends the text with every '/' written as '\'.
  void add_backslashed(const char* text, size_t n) {
    size_t from = at_;
    add(text, n);
    if (!fits_) return;
    for (size_t k = from; k < static_cast<size_t>(at_); ++k)
      if (buffer_[k] == '/') buffer_[k] = '\\';
  }
  bool fits() const { return fits_; }

  // 0 with the text terminated and *length updated; 1 with the buffer as it was.
  int finish() {
    if (!fits_) {
      if (capacity_ > *length_) buffer_[*length_] = '\0';
      return 1;
    }
    buffer_[at_] = '\0';
    *length_ = at_;
    return 0;
  }

 private:
  char* buffer_;
  short* length_;
  short at_;
  int capacity_;
  bool fits_ = true;
};

inline int pfafs_component_length(const pfa* p, int i) { return p->components[i].end - p->components[i].start; }
inline bool pfafs_component_empty(const pfa* p, int i) { return pfafs_component_length(p, i) == 0; }
inline bool pfafs_component_is(const pfa* p, int i, const char* text) {
  size_t n = std::strlen(text);
  return static_cast<size_t>(pfafs_component_length(p, i)) == n && std::memcmp(p->name + p->components[i].start, text, n) == 0;
}
inline char pfafs_component_first(const pfa* p, int i) {
  return pfafs_component_empty(p, i) ? '\0' : p->name[p->components[i].start];
}

// The drive list: device "/" and no host.
inline bool pfafs_is_drive_list(const pfa* p) {
  return pfafs_component_is(p, PFA_DEVICE, "/") && pfafs_component_empty(p, PFA_HOST);
}

// The operating-system path of p into out (PFA_NAME_SIZE bytes), as every method of the two
// types composes it: for a share (`share` true) host, share, path, name, type and version, never
// the private part, which names no file of the system; for the standard file system device,
// path, name, type and version (never the host) with the case rule of the file type. PFA_OK;
// PFA_INVALID for an invalid pfa; `elsewhere` for a standard-file-system name of another
// machine, whose path is not on this one; PFA_TOO_LONG when it cannot be composed. out is empty
// on every failure.
int pfafs_os_path(pfa* p, bool share, char* out, int elsewhere);
