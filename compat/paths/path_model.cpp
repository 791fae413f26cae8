// The path model's machinery: a Windows name is parsed into a location (its root -- a drive,
// a share or a device -- and the components below it), checked, and rendered twice: as the
// full Windows name and as the Linux path. Reverse mapping builds a location from Linux
// components. All state sits in one struct behind one mutex; only the current-directory
// setter and the spelling of a share's host ask the disk, and they do so without holding the
// lock.
#include "compat/paths/path_model.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <string_view>
#include <vector>

#include "compat/text/ascii_internal.h"
#include "compat/text/utf16.h"

namespace {

constexpr size_t MAX_PATH_UNITS = 260;        // terminator included
constexpr size_t MAX_VERBATIM_UNITS = 32767;  // \\?\ names, terminator excluded
constexpr int DRIVE_COUNT = 26;
constexpr int DRIVE_C = 2;
constexpr const char* DEFAULT_UNC_ROOT = "/net";

using parts_t = std::vector<std::string>;
using pieces_t = std::vector<std::string_view>;

enum class root_kind { DRIVE, UNC, DEVICE };
// A plain name, one after \\.\ (normalised), one after \\?\ (taken as it is).
enum class prefix_kind { NONE, LOCAL_DEVICE, VERBATIM };

// A name taken apart.
struct location {
  root_kind root = root_kind::DRIVE;
  prefix_kind prefix = prefix_kind::NONE;
  int drive = DRIVE_C;      // DRIVE: 0 is A:
  std::string host, share;  // UNC
  parts_t parts;            // below the root; for DEVICE, parts[0] is the device name
  bool trailing = false;    // the name ended in a separator
  bool dos_form = false;    // drive, rooted or relative: DOS device names are refused
};

struct drive_entry {
  bool mapped = false;
  std::string root;    // normalised Linux directory
  parts_t root_parts;  // the same, as components
  parts_t current;     // the drive's current directory, below its root
  bool gone = false;   // the working directory was removed before start-up: there is none
};

struct model_state {
  std::mutex lock;
  bool started = false;
  drive_entry drives[DRIVE_COUNT];
  std::string unc_root;
  parts_t unc_root_parts;
  int current_drive = DRIVE_C;
  bool current_on_share = false;
  location current_share;  // when current_on_share: host, share and parts
};

model_state& state() {
  static model_state s;
  return s;
}

// ---- text helpers

bool is_sep(char c) { return c == '\\' || c == '/'; }

int drive_index(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}


// The non-empty pieces between separators.
pieces_t split(std::string_view text, bool (*sep)(char)) {
  pieces_t out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && sep(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !sep(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

pieces_t split_windows(std::string_view text) { return split(text, is_sep); }

bool is_dot_or_dotdot(std::string_view s) { return s == "." || s == ".."; }

// Appends pieces[from..] to parts the way Windows normalises a name. ".." never removes the
// first `floor` parts. A search pattern keeps its trailing dots ("*." means "no extension").
void append_normalised(const pieces_t& pieces, size_t from, parts_t& parts, size_t floor,
                       bool keep_last_as_is) {
  for (size_t i = from; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (piece == ".") continue;
    if (piece == "..") {
      if (parts.size() > floor) parts.pop_back();
      continue;
    }
    if (!(keep_last_as_is && i + 1 == pieces.size()))
      while (!piece.empty() && (piece.back() == '.' || piece.back() == ' ')) piece.remove_suffix(1);
    if (!piece.empty()) parts.emplace_back(piece);
  }
}

// \\?\ names: taken as they are, but "." and ".." cannot reach the Linux kernel.
bool append_verbatim(const pieces_t& pieces, size_t from, parts_t& parts) {
  for (size_t i = from; i < pieces.size(); ++i) {
    if (is_dot_or_dotdot(pieces[i])) return false;
    parts.emplace_back(pieces[i]);
  }
  return true;
}

bool is_linux_sep(char c) { return c == '/'; }

// Components of an absolute Linux path, with "//", "." and ".." resolved in the text.
bool linux_components(std::string_view path, parts_t& out) {
  if (path.empty() || path[0] != '/') return false;
  out.clear();
  for (std::string_view piece : split(path, is_linux_sep)) {
    if (piece == ".") continue;
    if (piece == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.emplace_back(piece);
  }
  return true;
}

std::string linux_join(const parts_t& parts) {
  std::string s;
  for (const std::string& p : parts) s += '/' + p;
  return s.empty() ? "/" : s;
}

void append_component(std::string& path, std::string_view part, char sep) {
  if (path.empty() || path.back() != sep) path += sep;
  path += part;
}

bool starts_with_parts(const parts_t& whole, const parts_t& prefix) {
  if (prefix.size() > whole.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (whole[i] != prefix[i]) return false;
  return true;
}

size_t utf16_units(std::string_view utf8) {
  const int n = compat_utf8_to_utf16_buf(utf8.data(), utf8.size(), nullptr, 0);
  return n > 0 ? static_cast<size_t>(n) - 1 : SIZE_MAX;
}

// ---- checks on components

bool is_dos_device_name(std::string_view part) {
  // The device is the part before the first dot, without trailing spaces: "nul.txt", "com1 .x".
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::string_view PLAIN[] = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view d : PLAIN)
    if (compat_equal_no_case(base, d)) return true;
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9')
    return compat_equal_no_case(base.substr(0, 3), "COM") || compat_equal_no_case(base.substr(0, 3), "LPT");
  return false;
}

bool is_reserved_char(char c, bool wildcards_allowed) {
  switch (c) {
    case '<':
    case '>':
    case '"':
    case '|':
    case ':': return true;
    case '*':
    case '?': return !wildcards_allowed;
    default: return false;
  }
}

bool has_reserved_char(std::string_view part, bool wildcards_allowed) {
  for (char c : part)
    if (is_reserved_char(c, wildcards_allowed)) return true;
  return false;
}

// ---- parsing

// The current drive or share, and with_directories its current directory; ERROR_PATH_NOT_FOUND
// when that directory is gone: a name relative to it names nothing, never another folder.
DWORD start_at_current(const model_state& st, location& loc, bool with_directories) {
  if (st.current_on_share) {
    loc.root = root_kind::UNC;
    loc.host = st.current_share.host;
    loc.share = st.current_share.share;
    if (with_directories) loc.parts = st.current_share.parts;
  } else {
    loc.root = root_kind::DRIVE;
    loc.drive = st.current_drive;
    if (with_directories) {
      if (st.drives[st.current_drive].gone) return ERROR_PATH_NOT_FOUND;
      loc.parts = st.drives[st.current_drive].current;
    }
  }
  return ERROR_SUCCESS;
}

DWORD parse_unc(const pieces_t& pieces, size_t from, unsigned flags, location& loc) {
  loc.root = root_kind::UNC;
  if (pieces.size() < from + 2) return ERROR_BAD_PATHNAME;
  loc.host = pieces[from];
  loc.share = pieces[from + 1];
  if (is_dot_or_dotdot(loc.host) || is_dot_or_dotdot(loc.share)) return ERROR_BAD_PATHNAME;
  if (loc.prefix == prefix_kind::VERBATIM)
    return append_verbatim(pieces, from + 2, loc.parts) ? ERROR_SUCCESS : ERROR_INVALID_NAME;
  append_normalised(pieces, from + 2, loc.parts, 0, flags & COMPAT_PATH_PATTERN);
  return ERROR_SUCCESS;
}

// The part after \\.\ or \\?\: a volume ("C:"), a file on a drive ("C:\x"), a share
// ("UNC\host\share\x") or a device of the layer ("eth0", "pipe\x").
DWORD parse_prefixed(std::string_view rest, prefix_kind prefix, unsigned flags, location& loc) {
  loc.prefix = prefix;
  while (!rest.empty() && is_sep(rest.front())) rest.remove_prefix(1);
  const pieces_t pieces = split_windows(rest);
  if (pieces.empty() || is_dot_or_dotdot(pieces[0])) return ERROR_INVALID_NAME;
  const std::string_view first = pieces[0];
  const bool more = rest.size() > first.size();
  const bool verbatim = prefix == prefix_kind::VERBATIM;
  const bool pattern = flags & COMPAT_PATH_PATTERN;

  if (first.size() == 2 && first[1] == ':' && drive_index(first[0]) >= 0 && more) {
    loc.root = root_kind::DRIVE;
    loc.drive = drive_index(first[0]);
    if (verbatim) return append_verbatim(pieces, 1, loc.parts) ? ERROR_SUCCESS : ERROR_INVALID_NAME;
    append_normalised(pieces, 1, loc.parts, 0, pattern);
    return ERROR_SUCCESS;
  }
  if (compat_equal_no_case(first, "UNC") && more) return parse_unc(pieces, 1, flags, loc);

  loc.root = root_kind::DEVICE;
  loc.parts.emplace_back(first);
  if (verbatim) return append_verbatim(pieces, 1, loc.parts) ? ERROR_SUCCESS : ERROR_INVALID_NAME;
  append_normalised(pieces, 1, loc.parts, 1, false);
  return ERROR_SUCCESS;
}

DWORD parse(std::string_view name, unsigned flags, const model_state& st, location& loc) {
  loc = location{};
  loc.trailing = is_sep(name.back());
  const bool pattern = flags & COMPAT_PATH_PATTERN;

  if (name.substr(0, 4) == "\\\\?\\")
    return parse_prefixed(name.substr(4), prefix_kind::VERBATIM, flags, loc);
  const bool two_seps = name.size() >= 2 && is_sep(name[0]) && is_sep(name[1]);
  if (two_seps && name.size() >= 3 && (name[2] == '.' || name[2] == '?') &&
      (name.size() == 3 || is_sep(name[3])))
    return parse_prefixed(name.substr(3), prefix_kind::LOCAL_DEVICE, flags, loc);
  if (two_seps) return parse_unc(split_windows(name), 0, flags, loc);

  loc.dos_form = true;
  if (is_sep(name[0])) {  // rooted on the current drive or share
    start_at_current(st, loc, false);
    append_normalised(split_windows(name), 0, loc.parts, 0, pattern);
  } else if (name.size() >= 2 && name[1] == ':' && drive_index(name[0]) >= 0) {
    loc.root = root_kind::DRIVE;
    loc.drive = drive_index(name[0]);
    const std::string_view rest = name.substr(2);
    if (rest.empty() || !is_sep(rest[0])) {  // "D:foo"
      if (st.drives[loc.drive].gone) return ERROR_PATH_NOT_FOUND;
      loc.parts = st.drives[loc.drive].current;
    }
    append_normalised(split_windows(rest), 0, loc.parts, 0, pattern);
  } else {
    const DWORD code = start_at_current(st, loc, true);
    if (code != ERROR_SUCCESS) return code;
    append_normalised(split_windows(name), 0, loc.parts, 0, pattern);
  }
  return ERROR_SUCCESS;
}

// ---- rendering

std::string windows_form(const location& loc) {
  std::string s = loc.prefix == prefix_kind::LOCAL_DEVICE ? "\\\\.\\"
                  : loc.prefix == prefix_kind::VERBATIM   ? "\\\\?\\"
                                                          : "";
  switch (loc.root) {
    case root_kind::DRIVE:
      s += static_cast<char>('A' + loc.drive);
      s += ":\\";
      break;
    case root_kind::UNC:
      s += loc.prefix == prefix_kind::NONE ? "\\\\" : "UNC\\";
      s += loc.host + '\\' + loc.share;
      break;
    case root_kind::DEVICE: break;
  }
  for (const std::string& p : loc.parts) append_component(s, p, '\\');
  if (loc.trailing && loc.root != root_kind::DEVICE && s.back() != '\\') s += '\\';
  return s;
}

std::string linux_form(const location& loc, const model_state& st) {
  std::string s;
  if (loc.root == root_kind::DRIVE) {
    s = st.drives[loc.drive].root;
  } else {
    s = st.unc_root;
    append_component(s, loc.host, '/');
    append_component(s, loc.share, '/');
  }
  for (const std::string& p : loc.parts) append_component(s, p, '/');
  if (loc.trailing && !loc.parts.empty()) s += '/';  // a root is named without one
  return s;
}

// ---- checks, in the order Windows meets them: the length when the name is converted, device
// names, the drive when the name is opened, the characters in the file system.

DWORD check(const location& loc, unsigned flags, const model_state& st,
            const std::string& windows) {
  const size_t units = utf16_units(windows);
  if (loc.prefix == prefix_kind::VERBATIM ? units > MAX_VERBATIM_UNITS : units + 1 > MAX_PATH_UNITS)
    return ERROR_FILENAME_EXCED_RANGE;

  if (loc.dos_form)
    for (const std::string& p : loc.parts)
      if (is_dos_device_name(p)) return ERROR_INVALID_NAME;

  if (loc.root == root_kind::DRIVE && !st.drives[loc.drive].mapped) return ERROR_PATH_NOT_FOUND;
  // A device's name is for the layer's device table to judge.
  if (loc.root == root_kind::DEVICE) return ERROR_SUCCESS;

  if (loc.root == root_kind::UNC &&
      (has_reserved_char(loc.host, false) || has_reserved_char(loc.share, false)))
    return ERROR_INVALID_NAME;
  const bool pattern_last = (flags & COMPAT_PATH_PATTERN) && !loc.trailing;
  for (size_t i = 0; i < loc.parts.size(); ++i)
    if (has_reserved_char(loc.parts[i], pattern_last && i + 1 == loc.parts.size()))
      return ERROR_INVALID_NAME;
  return ERROR_SUCCESS;
}

// ---- state

void set_drive(model_state& st, int drive, const parts_t* root) {
  drive_entry& d = st.drives[drive];
  d.mapped = root != nullptr;
  d.root_parts = root ? *root : parts_t{};
  d.root = root ? linux_join(*root) : std::string();
  d.current.clear();
  d.gone = false;
}

void set_unc_root(model_state& st, const parts_t& root) {
  st.unc_root_parts = root;
  st.unc_root = linux_join(root);
}

// The location of Linux components: the mapping that covers the most whole components wins.
bool linux_to_location(const parts_t& comps, const model_state& st, location& loc) {
  int best = -1;
  size_t best_len = 0;
  for (int d = 0; d < DRIVE_COUNT; ++d) {
    const drive_entry& e = st.drives[d];
    if (e.mapped && starts_with_parts(comps, e.root_parts) &&
        (best < 0 || e.root_parts.size() > best_len)) {
      best = d;
      best_len = e.root_parts.size();
    }
  }
  const size_t unc_len = st.unc_root_parts.size() + 2;  // root, host, share
  loc = location{};
  size_t used;
  if (comps.size() >= unc_len && starts_with_parts(comps, st.unc_root_parts) &&
      (best < 0 || unc_len > best_len)) {
    loc.root = root_kind::UNC;
    loc.host = comps[unc_len - 2];
    loc.share = comps[unc_len - 1];
    used = unc_len;
  } else if (best >= 0) {
    loc.root = root_kind::DRIVE;
    loc.drive = best;
    used = best_len;
  } else {
    return false;
  }
  loc.parts.assign(comps.begin() + static_cast<std::ptrdiff_t>(used), comps.end());
  return true;
}

void ensure_started(model_state& st) {
  if (st.started) return;
  st.started = true;
  for (int d = 0; d < DRIVE_COUNT; ++d) set_drive(st, d, nullptr);
  const parts_t root;
  set_drive(st, DRIVE_C, &root);
  parts_t unc;
  linux_components(DEFAULT_UNC_ROOT, unc);
  set_unc_root(st, unc);
  st.current_drive = DRIVE_C;
  st.current_on_share = false;
  st.current_share = location{};

  char buf[PATH_MAX];
  parts_t comps;
  location here;
  if (getcwd(buf, sizeof buf) && linux_components(buf, comps) &&
      linux_to_location(comps, st, here)) {
    if (here.root == root_kind::UNC) {
      st.current_on_share = true;
      st.current_share = here;
    } else {
      st.current_drive = here.drive;
      st.drives[here.drive].current = here.parts;
    }
  } else {
    // A working directory that was removed (or cannot be read) is no reason to take the root
    // for it: relative names then reach nothing until a current directory is set.
    st.drives[DRIVE_C].gone = true;
  }
}

bool valid_name_text(std::string_view name) {
  for (char c : name)
    if (c > 0 && c < 0x20) return false;
  return compat_utf8_to_utf16_buf(name.data(), name.size(), nullptr, 0) > 0;
}

bool fail(DWORD& error, DWORD code) {
  error = code;
  return false;
}

// The folder of `host` under the UNC root, as its name is spelt there: host names match without
// case, so a folder of exactly that name, else the first by byte order that matches it without
// case; the host itself when none does. It asks the disk, so it is never called under the lock.
std::string host_folder(const std::string& unc_root, const std::string& host) {
  std::string exact = unc_root;
  append_component(exact, host, '/');
  struct stat sb;
  if (stat(exact.c_str(), &sb) == 0) return host;
  DIR* dir = opendir(unc_root.c_str());
  if (dir == nullptr) return host;
  std::string found;
  while (const struct dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!compat_equal_no_case(name, host) || (!found.empty() && found <= name)) continue;
    std::string folder = unc_root;
    append_component(folder, name, '/');
    if (stat(folder.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) found = name;
  }
  closedir(dir);
  return found.empty() ? host : found;
}

// A share's Linux path with its host written as the host's folder is spelt (host_folder).
void match_host_folder(const std::string& unc_root, const location& loc, std::string& linux_path) {
  if (loc.root != root_kind::UNC || linux_path.empty()) return;
  const std::string folder = host_folder(unc_root, loc.host);
  if (folder == loc.host) return;
  std::string at = unc_root;
  append_component(at, "", '/');
  if (linux_path.compare(0, at.size() + loc.host.size(), at + loc.host) == 0)
    linux_path.replace(at.size(), loc.host.size(), folder);
}

bool resolve_locked(std::string_view text, unsigned flags, compat_path& out, location& loc, std::string& unc_root,
                    DWORD& error);

// Resolution, with the location kept for the current-directory setter.
bool resolve(const char* name, unsigned flags, compat_path& out, location& loc, DWORD& error) {
  if (name == nullptr) return fail(error, ERROR_INVALID_PARAMETER);
  const std::string_view text(name);
  if (text.empty()) return fail(error, ERROR_PATH_NOT_FOUND);
  if (text.size() > 3 * MAX_VERBATIM_UNITS) return fail(error, ERROR_FILENAME_EXCED_RANGE);
  if (!valid_name_text(text)) return fail(error, ERROR_INVALID_NAME);
  std::string unc_root;
  if (!resolve_locked(text, flags, out, loc, unc_root, error)) return false;
  if (out.kind == compat_path_kind::FILE) match_host_folder(unc_root, loc, out.linux_path);
  return true;
}

bool resolve_locked(std::string_view text, unsigned flags, compat_path& out, location& loc, std::string& unc_root,
                    DWORD& error) {
  model_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  ensure_started(st);
  unc_root = st.unc_root;
  DWORD code = parse(text, flags, st, loc);
  if (code != ERROR_SUCCESS) return fail(error, code);
  out.windows_path = windows_form(loc);
  code = check(loc, flags, st, out.windows_path);
  if (code != ERROR_SUCCESS) return fail(error, code);
  if (loc.root == root_kind::DEVICE) {
    out.kind = compat_path_kind::DEVICE;
    out.device = out.windows_path.substr(4);
    out.linux_path.clear();
  } else {
    out.kind = compat_path_kind::FILE;
    out.device.clear();
    out.linux_path = linux_form(loc, st);
  }
  error = ERROR_SUCCESS;
  return true;
}

bool utf16_name(const char16_t* name, std::string& utf8, DWORD& error) {
  const char* converted;
  if (!compat_utf16_arg(name, utf8, converted)) return fail(error, ERROR_INVALID_NAME);
  return converted != nullptr || fail(error, ERROR_INVALID_PARAMETER);
}

// Why a directory that stat(2) did not find is missing, in Windows' terms: the last component
// alone (ERROR_FILE_NOT_FOUND) or something above it (ERROR_PATH_NOT_FOUND).
DWORD missing_directory_error(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat sb;
  return stat(parent.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode) ? ERROR_FILE_NOT_FOUND
                                                               : ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool compat_path_resolve(const char* name, unsigned flags, compat_path& out, DWORD& error) {
  location loc;
  return resolve(name, flags, out, loc, error);
}

bool compat_path_resolve_w(const char16_t* name, unsigned flags, compat_path& out, DWORD& error) {
  std::string utf8;
  return utf16_name(name, utf8, error) && compat_path_resolve(utf8.c_str(), flags, out, error);
}

// A name in the directory is parsed as the directory's location with one more component, so
// the directory is parsed once (with a separator after it, as in "dir\name") and what the
// last component adds is judged alone: its stripping, its device name, its characters and
// its length.
bool compat_path_children_of(const std::string& windows_dir, compat_path_children& out) {
  out = compat_path_children{};
  const std::string text = windows_dir + '\\';
  if (text.size() > 3 * MAX_VERBATIM_UNITS || !valid_name_text(text)) return false;
  location loc;
  std::string unc_root;
  {
    model_state& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    ensure_started(st);
    if (parse(text, 0, st, loc) != ERROR_SUCCESS || loc.root == root_kind::DEVICE) return false;
    loc.trailing = false;
    const std::string windows = windows_form(loc);
    if (check(loc, 0, st, windows) != ERROR_SUCCESS) return false;
    out.usable = true;
    out.verbatim = loc.prefix == prefix_kind::VERBATIM;
    out.dos_form = loc.dos_form;
    out.units = utf16_units(windows) + (windows.back() == '\\' ? 0 : 1);
    out.linux_dir = linux_form(loc, st);
    unc_root = st.unc_root;
  }
  match_host_folder(unc_root, loc, out.linux_dir);
  if (out.linux_dir.back() != '/') out.linux_dir += '/';
  return true;
}

bool compat_path_child_reaches(const compat_path_children& dir, std::string_view name) {
  if (!dir.usable || name.empty() || is_dot_or_dotdot(name)) return false;
  // One pass over the bytes: none refused, and whether the name is ASCII (a unit a byte).
  bool ascii = true;
  for (const char c : name) {
    if (is_reserved_char(c, false) || (c > 0 && c < 0x20) || is_sep(c)) return false;
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  if (!dir.verbatim && (name.back() == '.' || name.back() == ' ')) return false;
  if (dir.dos_form && is_dos_device_name(name)) return false;
  const size_t units = ascii ? name.size() : utf16_units(name);
  if (units == SIZE_MAX) return false;
  return dir.verbatim ? dir.units + units <= MAX_VERBATIM_UNITS : dir.units + units + 1 <= MAX_PATH_UNITS;
}

bool compat_path_to_windows(const char* linux_path, std::string& windows_name, DWORD& error) {
  parts_t comps;
  if (linux_path == nullptr || !linux_components(linux_path, comps))
    return fail(error, ERROR_INVALID_PARAMETER);
  for (const std::string& c : comps)
    if (c.find('\\') != std::string::npos ||
        compat_utf8_to_utf16_buf(c.data(), c.size(), nullptr, 0) == 0)
      return fail(error, ERROR_INVALID_NAME);

  model_state& st = state();
  location loc;
  std::string reached;
  {
    std::lock_guard<std::mutex> guard(st.lock);
    ensure_started(st);
    if (!linux_to_location(comps, st, loc)) return fail(error, ERROR_PATH_NOT_FOUND);
    reached = linux_form(loc, st);
  }
  // A component that a plain name reads differently (trailing dots or spaces, a DOS device
  // name, a character names cannot hold) is kept only by the verbatim form.
  for (prefix_kind prefix : {prefix_kind::NONE, prefix_kind::VERBATIM}) {
    loc.prefix = prefix;
    compat_path back;
    DWORD code;
    const std::string name = windows_form(loc);
    if (compat_path_resolve(name.c_str(), 0, back, code) && back.kind == compat_path_kind::FILE &&
        back.linux_path == reached) {
      windows_name = name;
      error = ERROR_SUCCESS;
      return true;
    }
  }
  return fail(error, ERROR_INVALID_NAME);
}

bool compat_path_set_current(const char* name, DWORD& error) {
  compat_path path;
  location loc;
  if (!resolve(name, 0, path, loc, error)) return false;
  if (loc.root == root_kind::DEVICE) return fail(error, ERROR_DIRECTORY);

  // What is stored is the plain form: \\?\C:\x and \\.\C:\x become C:\x.
  loc.prefix = prefix_kind::NONE;
  loc.trailing = false;
  const std::string windows = windows_form(loc);
  const size_t backslash = windows.back() == '\\' ? 0 : 1;
  if (utf16_units(windows) + backslash + 1 > MAX_PATH_UNITS)
    return fail(error, ERROR_FILENAME_EXCED_RANGE);

  std::string linux_path = path.linux_path;
  while (linux_path.size() > 1 && linux_path.back() == '/') linux_path.pop_back();
  struct stat sb;
  if (stat(linux_path.c_str(), &sb) != 0) {
    switch (errno) {
      case ENOENT:
        if (!loc.parts.empty()) return fail(error, missing_directory_error(linux_path));
        return fail(error, loc.root == root_kind::UNC ? ERROR_BAD_NETPATH : ERROR_PATH_NOT_FOUND);
      case EACCES: return fail(error, ERROR_ACCESS_DENIED);
      case ENAMETOOLONG: return fail(error, ERROR_FILENAME_EXCED_RANGE);
      default: return fail(error, ERROR_PATH_NOT_FOUND);  // ENOTDIR, ELOOP
    }
  }
  if (!S_ISDIR(sb.st_mode)) return fail(error, ERROR_DIRECTORY);

  model_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  if (loc.root == root_kind::UNC) {
    st.current_on_share = true;
    st.current_share = loc;
  } else {
    st.current_on_share = false;
    st.current_drive = loc.drive;
    st.drives[loc.drive].current = loc.parts;
    st.drives[loc.drive].gone = false;
  }
  error = ERROR_SUCCESS;
  return true;
}

bool compat_path_set_current_w(const char16_t* name, DWORD& error) {
  std::string utf8;
  return utf16_name(name, utf8, error) && compat_path_set_current(utf8.c_str(), error);
}

std::string compat_path_get_current() {
  model_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  ensure_started(st);
  location loc;
  if (start_at_current(st, loc, true) != ERROR_SUCCESS) return std::string();
  return windows_form(loc);
}

bool compat_path_get_drive_current(char letter, std::string& windows_name, DWORD& error) {
  const int drive = drive_index(letter);
  if (drive < 0) return fail(error, ERROR_INVALID_DRIVE);
  model_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  ensure_started(st);
  if (!st.drives[drive].mapped) return fail(error, ERROR_INVALID_DRIVE);
  if (st.drives[drive].gone) return fail(error, ERROR_PATH_NOT_FOUND);
  location loc;
  loc.drive = drive;
  loc.parts = st.drives[drive].current;
  windows_name = windows_form(loc);
  error = ERROR_SUCCESS;
  return true;
}

bool compat_path_map_drive(char letter, const char* linux_dir, DWORD& error) {
  const int drive = drive_index(letter);
  if (drive < 0) return fail(error, ERROR_INVALID_DRIVE);
  parts_t root;
  if (linux_dir != nullptr && !linux_components(linux_dir, root))
    return fail(error, ERROR_INVALID_PARAMETER);
  model_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  ensure_started(st);
  set_drive(st, drive, linux_dir ? &root : nullptr);
  error = ERROR_SUCCESS;
  return true;
}

bool compat_path_drive_root(char letter, std::string& linux_dir) {
  const int drive = drive_index(letter);
  if (drive < 0) return false;
  model_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  ensure_started(st);
  if (!st.drives[drive].mapped) return false;
  linux_dir = st.drives[drive].root;
  return true;
}

bool compat_path_set_unc_root(const char* linux_dir, DWORD& error) {
  parts_t root;
  if (!linux_components(linux_dir ? linux_dir : DEFAULT_UNC_ROOT, root))
    return fail(error, ERROR_INVALID_PARAMETER);
  model_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  ensure_started(st);
  set_unc_root(st, root);
  error = ERROR_SUCCESS;
  return true;
}

std::string compat_path_unc_root() {
  model_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  ensure_started(st);
  return st.unc_root;
}

void compat_path_reset() {
  model_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  st.started = false;
  ensure_started(st);
}
