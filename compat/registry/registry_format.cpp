// The store file's and the change log's text forms (registry.h): the readers of every form,
// which also hold a file to Windows' limits and say at which line they stop, and the writers of
// the current ones. They walk the text or the tree with loops of their own, so the cost is
// linear in the file and in the tree, and nothing recurses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "compat/registry/registry_internal.h"
#include "compat/text/utf16.h"

namespace {

constexpr std::string_view header_v1 = "morvik-registry 1";  // key lines hold full paths
constexpr std::string_view header_v2 = "morvik-registry 2";  // key lines hold a level and a name
constexpr std::string_view header_v3 = "morvik-registry 3 ";  // the second, with a generation and a checksum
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

// The second and current forms: "k LEVEL NAME". `chain` holds the keys of the last key line's
// path, the root first; a key's parent is the chain's entry one level up.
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

// A decimal number without sign or leading zeros, as the writers put it.
bool get_decimal(std::string_view text, uint64_t& v) {
  if (text.empty() || text.size() > 19 || (text[0] == '0' && text.size() > 1)) return false;
  v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// --- the change log ---

constexpr std::string_view log_header_v1 = "morvik-registry-log 1 ";  // the file's hash
constexpr std::string_view log_header_v2 = "morvik-registry-log 2 ";  // the file's generation, a checksum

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

// FNV-1a, 32 bits. A single changed byte always changes it (each step is a bijection of the
// state), so it tells every byte flipped in a record, besides a record's bytes that did not
// all reach the file.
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

// The lines of one record without its first-form terminator or current-form head, from the
// log's line `number` on.
const char* parse_record(std::string_view body, size_t& number, compat_reg_change& change, int form) {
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
      if (change.what == kind::DELETE_VALUE) {
        if (start != body.size() || line.substr(0, 2) != "n ") return "a value deletion names one value";
        if (!get_escaped(line.substr(2), change.value.name)) return "value name is not valid text";
        if (change.value.name.size() > COMPAT_REG_MAX_VALUE_NAME) return "value name longer than 16383 UTF-16 units";
        continue;
      }
      if (line.substr(0, 2) != "v " || (change.what != kind::SET_VALUES && change.what != kind::SET_VALUE))
        return "a value line outside a value record";
      if (change.what == kind::SET_VALUE) {
        if (start != body.size()) return "a value change names one value";
        if (const char* fault = parse_value(line, change.value)) return fault;
        continue;
      }
      if (const char* fault = parse_value(line, change.values.emplace_back())) return fault;
      continue;
    }
    std::string_view head = line.substr(0, 2);
    change.what = head == "c " ? kind::CREATE_KEY : head == "s " ? kind::SET_VALUES
                  : head == "d " ? kind::DELETE_KEY : kind::NONE;
    if (form >= 2 && change.what == kind::NONE)
      change.what = head == "w " ? kind::SET_VALUE : head == "x " ? kind::DELETE_VALUE : kind::NONE;
    if (change.what == kind::NONE) return "neither a key change, a value change nor a record's end";
    if (const char* fault = get_path(line.substr(2), change.path)) return fault;
    if (change.path.empty() && (change.what == kind::CREATE_KEY || change.what == kind::DELETE_KEY))
      return "the root is never made or deleted";
    if ((change.what == kind::SET_VALUE || change.what == kind::DELETE_VALUE) && start == body.size())
      return "a value change without its value";
  }
  return nullptr;
}

// The first form: each record runs to its terminator, the first line that begins "e ", which
// holds the checksum of the lines above it. A text that ends before a whole terminator line
// holds an unfinished record.
bool replay_v1(std::string_view text, compat_reg_key& root, compat_reg_log_position& at, compat_reg_parse_error* error) {
  size_t start = 0;
  while (start < text.size()) {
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
    if (!get_hex(text.substr(term + 2, next - 1 - (term + 2)), 8, sum) || sum != record_checksum(body))
      return fail(error, at.lines + lines, "record checksum does not match its lines");
    compat_reg_change change;
    size_t number = at.lines;
    if (const char* fault = parse_record(body, number, change, 1)) return fail(error, number, fault);
    compat_reg_apply(root, change);
    at.end += next - start;
    at.lines += lines;
    ++at.records;
    start = next;
  }
  return true;
}

// The current form: each record is a head line "r LENGTH SUM CHECK" and LENGTH bytes of lines.
// The head's own checksum guards the length, so that a damaged length is never taken for a
// record cut short.
bool replay_v2(std::string_view text, compat_reg_key& root, compat_reg_log_position& at, compat_reg_parse_error* error) {
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return true;  // the head itself cut short
    std::string_view head = text.substr(start, nl - start);
    const size_t head_line = at.lines + 1;
    // "r " LENGTH " " SUM(8) " " CHECK(8)
    uint64_t length = 0, sum = 0, check = 0;
    const size_t sum_at = head.size() >= 20 ? head.size() - 17 : 0;
    if (sum_at < 4 || head.substr(0, 2) != "r " || head[sum_at - 1] != ' ' || head[sum_at + 8] != ' ' ||
        !get_decimal(head.substr(2, sum_at - 3), length) || !get_hex(head.substr(sum_at, 8), 8, sum) ||
        !get_hex(head.substr(sum_at + 9), 8, check) || check != record_checksum(head.substr(0, sum_at + 8)))
      return fail(error, head_line, "record head is damaged");
    const size_t body_at = nl + 1;
    if (length > text.size() - body_at) return true;  // cut short: an append that never completed
    std::string_view body = text.substr(body_at, length);
    if (sum != record_checksum(body) || (!body.empty() && body.back() != '\n'))
      return fail(error, head_line, "record checksum does not match its lines");
    if (body.empty()) return fail(error, head_line, "record without a change");
    compat_reg_change change;
    size_t number = head_line;
    if (const char* fault = parse_record(body, number, change, 2)) return fail(error, number, fault);
    compat_reg_apply(root, change);
    at.end += body_at + length - start;
    at.lines = number;
    ++at.records;
    start = body_at + length;
  }
  return true;
}

}  // namespace

bool compat_reg_store_parse(const std::string& text, compat_reg_key& root, compat_reg_parse_error* error,
                            compat_reg_store_info* info) {
  root = compat_reg_key{};
  if (text.empty()) return fail(error, 1, "empty file");
  int form = 0;
  uint64_t generation = 0;
  bool ended = false;
  std::vector<compat_reg_key*> chain;
  compat_reg_key* current = nullptr;
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    ++number;
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) return fail(error, number, "last line without its line feed");
    std::string_view line(text.data() + start, nl - start);
    const size_t line_start = start;
    start = nl + 1;
    if (number == 1) {
      form = line == header_v1 ? 1 : line == header_v2 ? 2 : 0;
      if (form == 0 && line.starts_with(header_v3)) {
        if (!get_decimal(line.substr(header_v3.size()), generation) || generation == 0)
          return fail(error, number, "store generation is not a number");
        form = 3;
      }
      if (form == 0) return fail(error, number, "not a registry store");
    } else if (ended) {
      return fail(error, number, "text after the end line");
    } else if (form < 3 ? line == end_line : line.starts_with("end ")) {
      ended = true;
      uint64_t sum = 0;
      if (form == 3 && (!get_hex(line.substr(4), 16, sum) ||
                        sum != compat_reg_text_hash(std::string_view(text).substr(0, line_start))))
        return fail(error, number, "store checksum does not match its lines");
    } else if (line.substr(0, 2) == "k ") {
      const char* fault = form == 1 ? select_path(line.substr(2), root, current)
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
  if (info) *info = {form, generation};
  return true;
}

std::string compat_reg_store_serialize(const compat_reg_key& root, uint64_t generation) {
  std::string out(header_v3);
  out += std::to_string(generation);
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
  const uint64_t sum = compat_reg_text_hash(out);
  out += end_line;
  out += ' ';
  put_hex(out, sum, 16);
  out += '\n';
  return out;
}

uint64_t compat_reg_text_hash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string compat_reg_log_header(uint64_t generation) {
  std::string out(log_header_v2);
  put_hex(out, generation, 16);
  const uint32_t check = record_checksum(out);
  out += ' ';
  put_hex(out, check, 8);
  out += '\n';
  return out;
}

std::string compat_reg_log_record(const compat_reg_change& change) {
  using kind = compat_reg_change::kind;
  std::string body = change.what == kind::CREATE_KEY   ? "c "
                     : change.what == kind::SET_VALUES ? "s "
                     : change.what == kind::DELETE_KEY ? "d "
                     : change.what == kind::SET_VALUE  ? "w "
                                                       : "x ";
  put_path(body, change.path);
  body += '\n';
  if (change.what == kind::SET_VALUES) put_values(body, change.values);
  if (change.what == kind::SET_VALUE) put_values(body, {change.value});
  if (change.what == kind::DELETE_VALUE) {
    body += "n ";
    put_escaped(body, change.value.name);
    body += '\n';
  }
  std::string out = "r " + std::to_string(body.size()) + ' ';
  put_hex(out, record_checksum(body), 8);
  const uint32_t check = record_checksum(out);
  out += ' ';
  put_hex(out, check, 8);
  out += '\n';
  return out + body;
}

int compat_reg_log_base(std::string_view text, uint64_t& base, size_t& end, compat_reg_parse_error* error) {
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return 0;
  std::string_view line = text.substr(0, nl);
  end = nl + 1;
  if (line.starts_with(log_header_v1) && get_hex(line.substr(log_header_v1.size()), 16, base)) return 1;
  const size_t check_at = log_header_v2.size() + 17;
  uint64_t check = 0;
  if (line.starts_with(log_header_v2) && line.size() == check_at + 8 && line[check_at - 1] == ' ' &&
      get_hex(line.substr(log_header_v2.size(), 16), 16, base) && get_hex(line.substr(check_at), 8, check) &&
      check == record_checksum(line.substr(0, check_at - 1)))
    return 2;
  fail(error, 1, "not a registry change log");
  return -1;
}

bool compat_reg_log_replay(std::string_view text, compat_reg_key& root, compat_reg_log_position& at,
                           compat_reg_parse_error* error) {
  return at.form == 1 ? replay_v1(text, root, at, error) : replay_v2(text, root, at, error);
}
