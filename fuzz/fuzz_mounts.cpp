// The mount-table reader (compat/win32/mounts_internal.h): the input is a mount table, in
// either format. Every entry read must read back the same when written again in mountinfo
// form; the mount found for an entry's own mount point has that mount point; a network name
// made from an entry is a well-formed \\server[\component...] name.
#include <string>
#include <vector>

#include "compat/win32/mounts_internal.h"
#include "fuzz/fuzz_check.h"

namespace {

// The kernel's escapes for the characters that would split or end a field.
std::string escape(const std::string& s) {
  static const char* const DIGITS = "01234567";
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\\' || c == '\v' || c == '\f') {
      out += '\\';
      out += DIGITS[u >> 6];
      out += DIGITS[(u >> 3) & 7];
      out += DIGITS[u & 7];
    } else {
      out += c;
    }
  }
  return out;
}

std::string mountinfo_line(const compat_mount& m) {
  const std::string device = m.has_device ? std::to_string(m.major) + ":" + std::to_string(m.minor) : "x:y";
  return "7 1 " + device + " " + escape(m.root) + " " + escape(m.mount_point) + (m.read_only ? " ro" : " rw") +
         " - " + escape(m.fs_type) + " " + escape(m.source) + " rw";
}

bool same(const compat_mount& a, const compat_mount& b) {
  return a.mount_point == b.mount_point && a.root == b.root && a.fs_type == b.fs_type && a.source == b.source &&
         a.read_only == b.read_only && a.has_device == b.has_device && a.major == b.major && a.minor == b.minor;
}

bool well_formed_network_name(const std::string& name) {
  if (name.size() < 3 || name.compare(0, 2, "\\\\") != 0 || name.back() == '\\') return false;
  return name.find('/') == std::string::npos && name.find("\\\\", 2) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<compat_mount> mounts = compat_mount_parse(text);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  FUZZ_CHECK(mounts.size() <= lines);
  for (const compat_mount& m : mounts) {
    FUZZ_CHECK(!m.mount_point.empty() && m.mount_point[0] == '/');
    FUZZ_CHECK(m.mount_point == "/" || m.mount_point.back() != '/');
    FUZZ_CHECK(!m.root.empty() && m.root[0] == '/');
    compat_mount again;
    FUZZ_CHECK(compat_mount_parse_line(mountinfo_line(m), again));
    FUZZ_CHECK(same(m, again));

    compat_mount found;
    FUZZ_CHECK(compat_mount_find(mounts, m.mount_point, found));
    FUZZ_CHECK(found.mount_point == m.mount_point);

    const std::string below = (m.mount_point == "/" ? "" : m.mount_point) + "/dir name";
    std::string name;
    if (compat_mount_remote_name(m, below, name)) {
      FUZZ_CHECK(well_formed_network_name(name));
      FUZZ_CHECK(name.size() >= 9 && name.compare(name.size() - 9, 9, "\\dir name") == 0);
    }
    (void)compat_mount_type_of_file_system(m.fs_type);
  }
  return 0;
}
