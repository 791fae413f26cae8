// The store file's text form (registry.h): the reader of both forms, which also holds a file to
// Windows' limits and says at which line it stops, and the writer of the current one. Both walk
// the text or the tree with loops of their own, so the cost is linear in the file and in the
// tree, and nothing recurses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "compat/registry/registry_internal.h"
#include "compat/text/utf16.h"

namespace {

constexpr std::string_view header_v1 = "morvik-registry 1";  // key lines hold full paths
constexpr std::string_view header_v2 = "morvik-registry 2";  // key lines hold a level and a name
constexpr std::string_view end_line = "end";

constexpr char hex_lower[] = "0123456789abcdef";
constexpr char hex_upper[] = "0123456789ABCDEF";

// "000102...ff": the two lower-case digits of every byte, side by side.
struct hex_pair_table {
  char text[512];
  constexpr hex_pair_table() : text() {
    for (int i = 0; i < 256; ++i) {
      text[2 * i] = hex_lower[i >> 4];
      text[2 * i + 1] = hex_lower[i & 15];
    }
  }
};
constexpr hex_pair_table hex_pairs;

bool needs_escape(unsigned c) { return c < 0x20 || c == '%' || c == 0x7F; }

void put_escaped(std::string& out, const std::u16string& name) {
  // Most names are plain ASCII: their units are their bytes.
  if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80 && !needs_escape(c); })) {
    out.append(name.begin(), name.end());
    return;
  }
  std::string utf8;
  compat_utf16_to_utf8(name.data(), name.size(), utf8);
  for (unsigned char c : utf8) {
    if (needs_escape(c)) {
      out += '%';
      out += hex_upper[c >> 4];
      out += hex_upper[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

void put_values(std::string& out, const std::vector<compat_reg_value>& values) {
  for (const auto& v : values) {
    out += "v ";
    out += std::to_string(v.type);
    out += ' ';
    size_t at = out.size();
    out.resize(at + 2 * v.data.size());
    char* to = out.data() + at;
    for (unsigned char c : v.data) {
      std::memcpy(to, hex_pairs.text + 2 * c, 2);
      to += 2;
    }
    out += ' ';
    put_escaped(out, v.name);
    out += '\n';
  }
}

void put_key_line(std::string& out, size_t level, const compat_reg_key& key) {
  out += "k ";
  out += std::to_string(level);
  out += ' ';
  put_escaped(out, key.name);
  out += '\n';
  put_values(out, key.values);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool get_escaped(std::string_view text, std::u16string& name) {
  std::string utf8;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      utf8 += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    utf8 += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  return compat_utf8_to_utf16(utf8.data(), utf8.size(), name);
}

// Why a key name read from a file breaks the rules the functions keep, or null.
const char* key_name_fault(const std::u16string& name) {
  if (name.empty()) return "empty key name";
  if (name.size() > COMPAT_REG_MAX_KEY_NAME) return "key name longer than 255 UTF-16 units";
  for (char16_t c : name) {
    if (c == u'\\') return "key name holds '\\'";
    if (c == 0) return "key name holds NUL";
  }
  return nullptr;
}

// The key name of the escaped `text`; a fault or null.
const char* get_key_name(std::string_view text, std::u16string& name) {
  if (!get_escaped(text, name)) return "key name is not valid text";
  return key_name_fault(name);
}

// The subkey of `parent` named by the escaped `text`, made when missing; a fault or null.
const char* select_subkey(compat_reg_key*& parent, std::string_view text) {
  std::u16string name;
  if (const char* fault = get_key_name(text, name)) return fault;
  parent = &compat_reg_add_subkey(*parent, name);
  return nullptr;
}

// A path of the first form and of log records: the escaped names from the root joined by
// '\', empty for the root; a fault or null.
const char* get_path(std::string_view path, std::vector<std::u16string>& names) {
  names.clear();
  if (path.empty()) return nullptr;
  size_t levels = 1;
  for (char c : path) levels += c == '\\';
  if (levels > COMPAT_REG_MAX_DEPTH) return "key deeper than 512 levels";
  while (true) {
    size_t sep = path.find('\\');
    if (const char* fault = get_key_name(path.substr(0, sep), names.emplace_back())) return fault;
    if (sep == std::string_view::npos) return nullptr;
    path.remove_prefix(sep + 1);
  }
}

// The first form: "k PATH".
const char* select_path(std::string_view path, compat_reg_key& root, compat_reg_key*& current) {
  std::vector<std::u16string> names;
  if (const char* fault = get_path(path, names)) return fault;
  current = &root;
  for (const auto& name : names) current = &compat_reg_add_subkey(*current, name);
  return nullptr;
}

// The second form: "k LEVEL NAME". `chain` holds the keys of the last key line's path, the
// root first; a key's parent is the chain's entry one level up.
const char* select_level(std::string_view rest, compat_reg_key& root, std::vector<compat_reg_key*>& chain,
                         compat_reg_key*& current) {
  size_t space = rest.find(' ');
  if (space == 0 || space == std::string_view::npos) return "key line without its level";
  size_t level = 0;
  for (char c : rest.substr(0, space)) {
    if (c < '0' || c > '9') return "key level is not a number";
    level = level * 10 + static_cast<size_t>(c - '0');
    if (level > COMPAT_REG_MAX_DEPTH) return "key deeper than 512 levels";
  }
  std::string_view name = rest.substr(space + 1);
  if (level == 0) {
    if (!name.empty()) return "the root has a name";
    chain.assign(1, &root);
    current = &root;
    return nullptr;
  }
  if (level > chain.size()) return "key without its parent's line";
  chain.resize(level);
  current = chain.back();
  if (const char* fault = select_subkey(current, name)) return fault;
  chain.push_back(current);
  return nullptr;
}

// "v TYPE HEX NAME"
const char* parse_value(std::string_view line, compat_reg_value& v) {
  size_t type_end = line.find(' ', 2);
  if (type_end == std::string_view::npos || type_end == 2) return "value line without a type";
  size_t hex_end = line.find(' ', type_end + 1);
  if (hex_end == std::string_view::npos) return "value line without data";
  unsigned long long type = 0;
  for (size_t i = 2; i < type_end; ++i) {
    if (line[i] < '0' || line[i] > '9') return "value type is not a number";
    type = type * 10 + static_cast<unsigned>(line[i] - '0');
    if (type > 0xFFFFFFFFull) return "value type out of range";
  }
  v.type = static_cast<DWORD>(type);
  if ((hex_end - type_end - 1) % 2) return "value data is not hex bytes";
  v.data.clear();
  for (size_t i = type_end + 1; i < hex_end; i += 2) {
    int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
    if (hi < 0 || lo < 0) return "value data is not hex bytes";
    v.data += static_cast<char>(hi << 4 | lo);
  }
  if (!get_escaped(line.substr(hex_end + 1), v.name)) return "value name is not valid text";
  if (v.name.size() > COMPAT_REG_MAX_VALUE_NAME) return "value name longer than 16383 UTF-16 units";
  return nullptr;
}

bool fail(compat_reg_parse_error* error, size_t line, const char* reason) {
  if (error) {
    error->line = line;
    error->reason = reason;
  }
  return false;
}

// --- the change log ---

constexpr std::string_view log_header = "morvik-registry-log 1 ";

void put_hex(std::string& out, uint64_t v, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex_lower[v >> shift & 15];
}

// Exactly `digits` lower-case hex digits, as the log writes them.
bool get_hex(std::string_view text, int digits, uint64_t& v) {
  if (text.size() != static_cast<size_t>(digits)) return false;
  v = 0;
  for (char c : text) {
    int d = c >= 'A' && c <= 'F' ? -1 : hex_digit(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<unsigned>(d);
  }
  return true;
}

// FNV-1a, 32 bits: enough to tell a record whose bytes did not all reach the file.
uint32_t record_checksum(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

void put_path(std::string& out, const std::vector<std::u16string>& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) out += '\\';
    put_escaped(out, path[i]);
  }
}

// The lines of one record without its terminator, from the log's line `number` on.
const char* parse_record(std::string_view body, size_t& number, compat_reg_change& change) {
  using kind = compat_reg_change::kind;
  if (body.empty()) {
    ++number;  // the terminator's line
    return "record without a change";
  }
  for (size_t start = 0; start < body.size();) {
    ++number;
    size_t nl = body.find('\n', start);
    std::string_view line = body.substr(start, nl - start);
    bool first = start == 0;
    start = nl + 1;
    if (!first) {
      if (line.substr(0, 2) != "v " || change.what != kind::SET_VALUES) return "a value line outside a value record";
      if (const char* fault = parse_value(line, change.values.emplace_back())) return fault;
      continue;
    }
    std::string_view head = line.substr(0, 2);
    change.what = head == "c " ? kind::CREATE_KEY : head == "s " ? kind::SET_VALUES
                  : head == "d " ? kind::DELETE_KEY : kind::NONE;
    if (change.what == kind::NONE) return "neither a key change, a value change nor a record's end";
    if (const char* fault = get_path(line.substr(2), change.path)) return fault;
    if (change.path.empty() && change.what != kind::SET_VALUES) return "the root is never made or deleted";
  }
  return nullptr;
}

}  // namespace

bool compat_reg_store_parse(const std::string& text, compat_reg_key& root, compat_reg_parse_error* error) {
  root = compat_reg_key{};
  if (text.empty()) return fail(error, 1, "empty file");
  bool paths = false, ended = false;
  std::vector<compat_reg_key*> chain;
  compat_reg_key* current = nullptr;
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    ++number;
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) return fail(error, number, "last line without its line feed");
    std::string_view line(text.data() + start, nl - start);
    start = nl + 1;
    if (number == 1) {
      if (line != header_v1 && line != header_v2) return fail(error, number, "not a registry store");
      paths = line == header_v1;
    } else if (ended) {
      return fail(error, number, "text after the end line");
    } else if (line == end_line) {
      ended = true;
    } else if (line.substr(0, 2) == "k ") {
      const char* fault = paths ? select_path(line.substr(2), root, current)
                                : select_level(line.substr(2), root, chain, current);
      if (fault) return fail(error, number, fault);
    } else if (line.substr(0, 2) == "v ") {
      if (current == nullptr) return fail(error, number, "value before the first key");
      compat_reg_value v;
      if (const char* fault = parse_value(line, v)) return fail(error, number, fault);
      current->values.push_back(std::move(v));
    } else {
      return fail(error, number, "neither a key, a value nor the end");
    }
  }
  if (!ended) return fail(error, number, "no end line: the file is cut short");
  return true;
}

bool compat_reg_store_first_form(std::string_view text) {
  return text.starts_with(header_v1) && text.substr(header_v1.size(), 1) == "\n";
}

std::string compat_reg_store_serialize(const compat_reg_key& root) {
  std::string out(header_v2);
  out += '\n';
  put_key_line(out, 0, root);
  // Depth first from a stack of (key, next subkey to write); a key's level is its stack depth.
  std::vector<std::pair<const compat_reg_key*, size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto& [key, next] = stack.back();
    if (next == key->subkeys.size()) {
      stack.pop_back();
      continue;
    }
    const compat_reg_key& sub = key->subkeys[next++];
    put_key_line(out, stack.size(), sub);
    stack.emplace_back(&sub, 0);
  }
  out += end_line;
  out += '\n';
  return out;
}

uint64_t compat_reg_text_hash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string compat_reg_log_header(uint64_t base) {
  std::string out(log_header);
  put_hex(out, base, 16);
  out += '\n';
  return out;
}

std::string compat_reg_log_record(const compat_reg_change& change) {
  using kind = compat_reg_change::kind;
  std::string out = change.what == kind::CREATE_KEY ? "c " : change.what == kind::SET_VALUES ? "s " : "d ";
  put_path(out, change.path);
  out += '\n';
  if (change.what == kind::SET_VALUES) put_values(out, change.values);
  uint32_t sum = record_checksum(out);
  out += "e ";
  put_hex(out, sum, 8);
  out += '\n';
  return out;
}

int compat_reg_log_base(std::string_view text, uint64_t& base, size_t& end, compat_reg_parse_error* error) {
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return 0;
  std::string_view line = text.substr(0, nl);
  if (line.substr(0, log_header.size()) != log_header || !get_hex(line.substr(log_header.size()), 16, base)) {
    fail(error, 1, "not a registry change log");
    return -1;
  }
  end = nl + 1;
  return 1;
}

bool compat_reg_log_replay(std::string_view text, compat_reg_key& root, compat_reg_log_position& at,
                           compat_reg_parse_error* error) {
  size_t start = 0;
  while (start < text.size()) {
    // The record runs to its terminator, the first line that begins "e ".
    size_t term = start, next = 0;
    size_t lines = 0;
    while (true) {
      size_t nl = text.find('\n', term);
      if (nl == std::string_view::npos) return true;  // unfinished: no whole terminator yet
      ++lines;
      if (text.substr(term, 2) == "e ") {
        next = nl + 1;
        break;
      }
      term = nl + 1;
    }
    std::string_view body = text.substr(start, term - start);
    uint64_t sum = 0;
    if (!get_hex(text.substr(term + 2, next - 1 - (term + 2)), 8, sum) || sum != record_checksum(body)) {
      if (next == text.size()) return true;  // the last record, whose append never completed
      return fail(error, at.lines + lines, "record checksum does not match its lines");
    }
    compat_reg_change change;
    size_t number = at.lines;
    if (const char* fault = parse_record(body, number, change)) return fail(error, number, fault);
    compat_reg_apply(root, change);
    at.end += next - start;
    at.lines += lines;
    ++at.records;
    start = next;
  }
  return true;
}
