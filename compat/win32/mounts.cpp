// The mount-table reader and the block-device facts behind it (see mounts_internal.h). Nothing
// is cached: each question reads the table (or the seam's text) again. The two seams live here,
// each in a seam holder; their values are copied out before anything is parsed.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compat/paths/path_model.h"
#include "compat/base/seam.h"
#include "compat/win32/mounts_internal.h"
#include "compat/win32/volumes.h"
#include "compat/win32/win32_seams.h"

namespace {

// ---- seams

using block_devices = std::vector<std::pair<std::string, compat_block_device>>;
// When set, the first seam's text replaces the kernel's mount table. The second seam replaces
// sysfs with a list keyed by "major:minor".
compat_seam<std::optional<std::string>> mounts_seam;
compat_seam<std::optional<block_devices>> devices_seam;

// `ok` tells whether the file opened. A file that did not open yields an empty string.
std::string read_whole(const char* path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The table's text and whether it came from /proc/mounts (no device numbers in it).
std::string mount_table_text(bool& plain_format) {
  // Seam text wins, then /proc/self/mountinfo. /proc/mounts is the last resort; if it fails too,
  // the text is empty and no mount is found.
  plain_format = false;
  if (auto text = mounts_seam.get()) return *text;
  bool ok = false;
  std::string text = read_whole("/proc/self/mountinfo", ok);
  if (ok) return text;
  plain_format = true;
  return read_whole("/proc/mounts", ok);
}

// ---- parsing

// The non-empty pieces of `text` between runs of separators.
std::vector<std::string_view> split(std::string_view text, bool (*separates)(char)) {
  // A run of separators counts as one, and leading or trailing runs add nothing, so "a  b " gives
  // {"a", "b"}.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separates(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !separates(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_slash(char c) { return c == '/'; }

std::vector<std::string_view> fields_of(std::string_view line) { return split(line, is_blank); }

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// \ooo escapes (the kernel writes them for blank, tab, newline and backslash); a backslash
// not followed by three octal digits of a byte stays as it is.
std::string unescape_octal(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The first digit is limited to 0-3 so the value fits a byte. "\040" gives 0*64 + 4*8 + 0 = 32
    // (a blank), and "\134" gives 64 + 24 + 4 = 92 (a backslash). The test i + 3 < size keeps the
    // three digits inside the string.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && is_octal(s[i + 2]) &&
        is_octal(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool has_option(std::string_view options, std::string_view option) {
  size_t start = 0;
  // Items are compared whole, so "ro" matches "rw,ro" but not "errors=remount-ro". The `<=` also
  // lets an empty last item after a trailing comma be checked.
  while (start <= options.size()) {
    size_t comma = options.find(',', start);
    if (comma == std::string_view::npos) comma = options.size();
    if (options.substr(start, comma - start) == option) return true;
    start = comma + 1;
  }
  return false;
}

bool parse_number(std::string_view s, unsigned& out) {
  // Nine digits at most keep the value below 10^9, inside an unsigned. Empty text or any non-digit
  // fails.
  if (s.empty() || s.size() > 9) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// An absolute path without trailing slashes ("/" stays); false when it is not absolute.
bool absolute_dir(std::string_view field, std::string& out) {
  out = unescape_octal(field);
  if (out.empty() || out[0] != '/') return false;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return true;
}

bool holds(const std::string& mount_point, const std::string& path) {
  // Prefixes match only at a component boundary: "/mnt/a" holds itself and "/mnt/a/b" but not
  // "/mnt/ab". The root holds every absolute path.
  if (mount_point == "/") return !path.empty() && path[0] == '/';
  return path == mount_point ||
         (path.size() > mount_point.size() && path.compare(0, mount_point.size(), mount_point) == 0 &&
          path[mount_point.size()] == '/');
}

// ---- network names

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Appends each non-empty component of `path` after a backslash. In an SMB source both
// separators separate; in a Linux path only '/' does, and a component holding '\' has no
// Windows name: false.
bool append_components(std::string& name, std::string_view path, bool backslash_separates) {
  // Each component is appended after a backslash, so "/srv//x/" appends "\srv\x". Empty components
  // are dropped.
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && (path[i] == '/' || (backslash_separates && path[i] == '\\'))) ++i;
    const size_t start = i;
    while (i < path.size() && path[i] != '/' && !(backslash_separates && path[i] == '\\')) {
      if (path[i] == '\\') return false;
      ++i;
    }
    if (i > start) (name += '\\').append(path.substr(start, i - start));
  }
  return true;
}

// The components of a '/' path, for comparing paths by whole components.
std::vector<std::string_view> components(std::string_view path) { return split(path, is_slash); }

bool starts_with_components(std::string_view path, std::string_view prefix) {
  // Components are compared so that "/export" is a prefix of "/export/sub" and of "//export" but
  // not of "/exports".
  const auto p = components(path);
  const auto q = components(prefix);
  if (q.size() > p.size()) return false;
  for (size_t i = 0; i < q.size(); ++i)
    if (p[i] != q[i]) return false;
  return true;
}

bool smb_name(const compat_mount& m, std::string& name) {
  const std::string& s = m.source;
  // The source must begin with two separators and a server name: "//srv/share/dir" gives "\\srv",
  // then "\\srv\share\dir", then the mount's root components.
  if (s.size() < 3 || !is_separator(s[0]) || !is_separator(s[1]) || is_separator(s[2])) return false;
  size_t end = 2;
  while (end < s.size() && !is_separator(s[end])) ++end;
  name = "\\\\" + s.substr(2, end - 2);
  const size_t server_length = name.size();
  append_components(name, std::string_view(s).substr(end), true);
  // A source that names only a server has no share, so it has no Windows name.
  if (name.size() == server_length) return false;  // no share
  return append_components(name, m.root, false);
}

bool nfs_name(const compat_mount& m, std::string& name) {
  const std::string& s = m.source;
  size_t colon;
  // The host is a bracketed IPv6 address followed directly by ':', or else everything before the
  // first ':'. An empty host, or one holding a separator, fails.
  if (!s.empty() && s[0] == '[') {
    const size_t close = s.find(']');
    if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
    colon = close + 1;
  } else {
    colon = s.find(':');
  }
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i)
    if (is_separator(s[i])) return false;  // not a host
  name = "\\\\" + s.substr(0, colon);
  const std::string_view export_path = std::string_view(s).substr(colon + 1);
  // The kernel shows an NFS mount's root as the exported path itself (and a bind mount of a
  // directory below it as that directory); a root that does not begin with the export is
  // relative to it.
  if (starts_with_components(m.root, export_path)) return append_components(name, m.root, false);
  return append_components(name, export_path, false) && append_components(name, m.root, false);
}

// ---- block devices

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool sysfs_block_device(unsigned major, unsigned minor, compat_block_device& device) {
  // realpath follows the sysfs link to the device's own directory. It is empty when no device has
  // that number.
  const std::string dir = compat_real_path("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
  if (dir.empty()) return false;
  struct stat sb;
  // A partition answers with its disk's removable flag and sector size.
  const bool partition = stat((dir + "/partition").c_str(), &sb) == 0;
  // A partition's directory sits inside its disk's directory, so the parent directory is the disk.
  const std::string disk = partition ? dir.substr(0, dir.rfind('/')) : dir;
  device.removable = first_line(disk + "/removable") == "1";
  const std::string sectors = first_line(dir + "/size");
  // The size file is read as a count of 512-byte units: 2048 gives 1048576 bytes. An empty or
  // missing file leaves `bytes` as it was.
  if (!sectors.empty()) device.bytes = std::strtoull(sectors.c_str(), nullptr, 10) * 512u;
  const unsigned long block = std::strtoul(first_line(disk + "/queue/logical_block_size").c_str(), nullptr, 10);
  // A block size outside 512..65536, including 0 from a missing file, leaves bytes_per_sector as
  // it was.
  if (block >= 512 && block <= 65536) device.bytes_per_sector = static_cast<DWORD>(block);
  return true;
}

}  // namespace

bool compat_mount_parse_line(std::string_view line, compat_mount& out) {
  const std::vector<std::string_view> f = fields_of(line);
  out = compat_mount{};
  size_t dash = 0;
  // A mountinfo line has six fixed fields before its optional ones, so the "-" that ends the
  // optional fields is looked for from field 6 on. A line without one is read in the /proc/mounts
  // form.
  for (size_t i = 6; i < f.size(); ++i) {
    if (f[i] == "-") {
      dash = i;
      break;
    }
  }
  if (dash != 0) {
    // Two fields must follow the dash: the file system type and the source.
    if (f.size() < dash + 3) return false;
    const std::string_view dev = f[2];
    const size_t colon = dev.find(':');
    unsigned major_number = 0, minor_number = 0;
    // A device field that does not parse leaves has_device false, but the line is still accepted.
    if (colon != std::string_view::npos && parse_number(dev.substr(0, colon), major_number) &&
        parse_number(dev.substr(colon + 1), minor_number)) {
      out.has_device = true;
      out.major = major_number;
      out.minor = minor_number;
    }
    if (!absolute_dir(f[3], out.root) || !absolute_dir(f[4], out.mount_point)) return false;
    out.read_only = has_option(f[5], "ro");
    out.fs_type = unescape_octal(f[dash + 1]);
    out.source = unescape_octal(f[dash + 2]);
    return true;
  }
  // The /proc/mounts form has no root field, so the whole file system counts as mounted and root
  // is "/". Four to six fields are accepted.
  if (f.size() < 4 || f.size() > 6) return false;
  if (!absolute_dir(f[1], out.mount_point)) return false;
  out.root = "/";
  out.source = unescape_octal(f[0]);
  out.fs_type = unescape_octal(f[2]);
  out.read_only = has_option(f[3], "ro");
  return true;
}

std::vector<compat_mount> compat_mount_parse(std::string_view text) {
  std::vector<compat_mount> out;
  size_t start = 0;
  // Lines are split on '\n' and lines that do not parse are skipped. A final newline adds no empty
  // line, because `start` then reaches the end.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    compat_mount m;
    if (compat_mount_parse_line(text.substr(start, end - start), m)) out.push_back(std::move(m));
    start = end + 1;
  }
  return out;
}

bool compat_mount_find(const std::vector<compat_mount>& mounts, const std::string& path, compat_mount& found) {
  const compat_mount* best = nullptr;
  for (const compat_mount& m : mounts)
    if (holds(m.mount_point, path) && (best == nullptr || m.mount_point.size() >= best->mount_point.size()))
      best = &m;
  if (best == nullptr) return false;
  found = *best;
  return true;
}

bool compat_mount_of(const std::string& path, compat_mount& found) {
  bool plain_format = false;
  const std::string text = mount_table_text(plain_format);
  if (!compat_mount_find(compat_mount_parse(text), path, found)) return false;
  struct stat sb;
  // The /proc/mounts form carries no device numbers, so they come from st_dev of the mounted
  // directory. If stat fails, has_device stays false.
  if (plain_format && stat(found.mount_point.c_str(), &sb) == 0) {
    found.has_device = true;
    found.major = major(sb.st_dev);
    found.minor = minor(sb.st_dev);
  }
  return true;
}

// Listed network file systems are remote, tmpfs and ramfs are RAM disks, and iso9660 and udf are
// CD-ROMs. Anything else is fixed, and compat_mount_drive_type may turn it into removable.
UINT compat_mount_type_of_file_system(std::string_view fs) {
  static constexpr std::string_view REMOTE[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs",
                                                "9p",  "afs",  "ceph", "fuse.sshfs"};
  for (std::string_view r : REMOTE)
    if (fs == r) return DRIVE_REMOTE;
  if (fs == "tmpfs" || fs == "ramfs") return DRIVE_RAMDISK;
  if (fs == "iso9660" || fs == "udf") return DRIVE_CDROM;
  return DRIVE_FIXED;
}

bool compat_mount_remote_name(const compat_mount& m, const std::string& path, std::string& name) {
  const std::string& t = m.fs_type;
  bool known;
  if (t == "cifs" || t == "smb3" || t == "smbfs")
    known = smb_name(m, name);
  else if (t == "nfs" || t == "nfs4")
    known = nfs_name(m, name);
  else
    known = false;
  // The path must lie under the mount; its part below the mount point is appended. Mount "/mnt/s"
  // of "//srv/share" with path "/mnt/s/a/b" gives "\\srv\share\a\b".
  if (!known || !holds(m.mount_point, path)) return false;
  return append_components(name, std::string_view(path).substr(m.mount_point == "/" ? 0 : m.mount_point.size()),
                           false);
}

bool compat_block_device_of(const compat_mount& m, compat_block_device& device) {
  // The facts are reset first, so a false return leaves the defaults. When the device seam is set,
  // only the seam is consulted: a key it lacks is false and sysfs is not read.
  device = compat_block_device{};
  if (!m.has_device) return false;
  const std::string key = std::to_string(m.major) + ":" + std::to_string(m.minor);
  if (auto devices = devices_seam.get()) {
    for (const auto& [name, facts] : *devices) {
      if (name == key) {
        device = facts;
        return true;
      }
    }
    return false;
  }
  return sysfs_block_device(m.major, m.minor, device);
}

std::string compat_real_path(const std::string& path) {
  char buf[PATH_MAX];
  // realpath resolves every symbolic link. A path that cannot be resolved gives an empty string.
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool compat_drive_directory(char letter, std::string& real_dir) {
  std::string dir;
  struct stat sb;
  // The drive's root must resolve and be an existing directory. `real_dir` is written even when
  // the stat test then fails.
  if (!compat_path_drive_root(letter, dir)) return false;
  real_dir = compat_real_path(dir);
  return !real_dir.empty() && stat(real_dir.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

UINT compat_mount_drive_type(const std::string& path) {
  compat_mount m;
  if (!compat_mount_of(path, m)) return DRIVE_UNKNOWN;
  const UINT type = compat_mount_type_of_file_system(m.fs_type);
  compat_block_device device;
  // A fixed type becomes DRIVE_REMOVABLE only when the mount has a device whose facts say
  // removable.
  if (type == DRIVE_FIXED && compat_block_device_of(m, device) && device.removable) return DRIVE_REMOVABLE;
  return type;
}

void compat_set_mount_table_seam(const char* mountinfo_text) {
  // The text is copied into the seam, and a null pointer clears it.
  mounts_seam.set(mountinfo_text ? std::optional<std::string>(mountinfo_text) : std::nullopt);
}

void compat_set_block_devices_seam(const compat_block_device_seam* devices, size_t count) {
  if (devices == nullptr) {
    devices_seam.reset();
    return;
  }
  // The whole seam table is copied. A null device name becomes an empty key, which no
  // "major:minor" key equals. media_types are copied only when the pointer is non-null.
  block_devices table;
  for (size_t i = 0; i < count; ++i) {
    const compat_block_device_seam& d = devices[i];
    compat_block_device facts;
    facts.removable = d.removable;
    facts.bytes = d.bytes;
    facts.media_types_given = d.media_types != nullptr;
    if (d.media_types) facts.media_types.assign(d.media_types, d.media_types + d.media_type_count);
    facts.query_error = d.query_error;
    table.emplace_back(d.device ? d.device : "", std::move(facts));
  }
  devices_seam.set(std::move(table));
}
