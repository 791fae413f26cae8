// The file-type table, its extension index and the two lookups (see filetypes.h).
#include "pfa/names/filetypes.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "baselib/xar/qsort.h"
#include "platform/langtext/langcase.h"

namespace {

constexpr FileTypeEntry kRows[FILETYPE_ROW_COUNT] = {
#include "pfa/names/filetype_rows.inc"
};

constexpr int longest_extension() {
  int longest = 0;
  for (const FileTypeEntry& row : kRows) {
    int n = 0;
    while (row.extension[n] != 0) ++n;
    if (n > longest) longest = n;
  }
  return longest;
}
constexpr int kLongest = longest_extension();
static_assert(kLongest <= FILETYPE_MAX_EXTENSION, "an extension is longer than the table allows");
static_assert(kRows[FILETYPE_ROW_COUNT - 1].code == FILETYPE_ALL_FILE, "the table ends with the All File row");

constexpr const FileTypeEntry* kAllFile = &kRows[FILETYPE_ROW_COUNT - 1];

// The comparators are given rows of kRows, so comparing the pointers compares table positions.
int by_position(const FileTypeEntry* a, const FileTypeEntry* b) { return a < b ? -1 : (a > b ? 1 : 0); }

// An extension of at most 16 bytes as two numbers, its bytes big-endian and zero-padded: equal
// texts give equal numbers, and a key compares in two words instead of a walk over two texts.
struct PackedExt {
  std::uint64_t high = 0, low = 0;
  bool operator==(const PackedExt& other) const = default;
};
static_assert(kLongest <= 16, "an extension must pack into two words");

PackedExt pack_extension(const char* text, int length) {
  PackedExt packed;
  for (int i = 0; i < length; ++i) {
    const std::uint64_t byte = static_cast<unsigned char>(text[i]);
    if (i < 8)
      packed.high |= byte << (8 * (7 - i));
    else
      packed.low |= byte << (8 * (15 - i));
  }
  return packed;
}

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15u;  // Fibonacci hashing: the top bits mix well
unsigned hash_key(const PackedExt& key) { return static_cast<unsigned>(((key.high ^ (key.low * kGolden)) * kGolden) >> 54); }
unsigned hash_key(int key) { return static_cast<unsigned>((static_cast<std::uint64_t>(static_cast<unsigned>(key)) * kGolden) >> 54); }

// Rows by key, open addressing with linear probing: 1024 slots for at most 326 rows, so a lookup
// rarely probes a second slot. The first row added under a key stays.
template <class Key>
struct RowHash {
  static constexpr unsigned kSlots = 1024;  // hash_key gives 10 bits
  static_assert(kSlots >= 3 * FILETYPE_ROW_COUNT);
  Key keys[kSlots] = {};
  const FileTypeEntry* rows[kSlots] = {};  // null: an empty slot

  void add(const Key& key, const FileTypeEntry* row) {
    unsigned slot = hash_key(key);
    for (; rows[slot] != nullptr; slot = (slot + 1) % kSlots)
      if (keys[slot] == key) return;
    keys[slot] = key;
    rows[slot] = row;
  }
  const FileTypeEntry* find(const Key& key) const {
    for (unsigned slot = hash_key(key); rows[slot] != nullptr; slot = (slot + 1) % kSlots)
      if (keys[slot] == key) return rows[slot];
    return nullptr;
  }
};

struct ExtIndex {
  const FileTypeEntry* rows[FILETYPE_ROW_COUNT];
  int count = 0;
  RowHash<PackedExt> by_key;
  ExtIndex() {
    for (const FileTypeEntry& row : kRows) {
      if (row.extension[0] != 0 || row.code == FILETYPE_ALL_FILE) rows[count++] = &row;
    }
    btk_qsort(count, filetype_compare_ext, reinterpret_cast<void**>(const_cast<FileTypeEntry**>(rows)));
    // In index order, where equal extensions stand in table order: the earliest row stays.
    for (int i = 0; i < count; ++i)
      by_key.add(pack_extension(rows[i]->extension, static_cast<int>(std::strlen(rows[i]->extension))), rows[i]);
  }
};

struct CodeIndex {
  RowHash<int> by_code;
  CodeIndex() {
    for (const FileTypeEntry& row : kRows) by_code.add(row.code, &row);  // table order: the earliest stays
  }
};

const ExtIndex& ext_index() {
  static const ExtIndex index;
  return index;
}

const CodeIndex& code_index() {
  static const CodeIndex index;
  return index;
}

// The row the code lookup found last.
std::atomic<const FileTypeEntry*> code_cache{&kRows[0]};

}  // namespace

int filetype_compare_ext(const void* a, const void* b, void*) {
  const auto* x = static_cast<const FileTypeEntry*>(a);
  const auto* y = static_cast<const FileTypeEntry*>(b);
  const int order = std::strcmp(x->extension, y->extension);  // compares as unsigned char
  return order != 0 ? order : by_position(x, y);
}

int filetype_compare_code(const void* a, const void* b, void*) {
  const auto* x = static_cast<const FileTypeEntry*>(a);
  const auto* y = static_cast<const FileTypeEntry*>(b);
  if (x->code != y->code) return x->code < y->code ? -1 : 1;
  return by_position(x, y);
}

int filetype_code_by_ext(const char* extension) {
  if (extension == nullptr) return FILETYPE_NOT_FOUND;
  const ExtIndex& index = ext_index();
  // A key longer than every extension cannot match: the copy gives up at the first byte too many.
  char key[kLongest + 1];
  int length = 0;
  bool ascii = true;
  for (; extension[length] != 0; ++length) {
    if (length == kLongest) return FILETYPE_NOT_FOUND;
    const char c = extension[length];
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    key[length] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
  }
  key[length] = 0;
  // ASCII text upper-cases the same in every language; anything else asks the language.
  if (!ascii) {
    std::memcpy(key, extension, static_cast<size_t>(length) + 1);
    lang_to_upper(key, key);
    length = static_cast<int>(std::strlen(key));
  }
  const FileTypeEntry* row = index.by_key.find(pack_extension(key, length));
  return row != nullptr ? row->code : FILETYPE_NOT_FOUND;
}

const FileTypeEntry* filetype_row_by_code(int code) {
  const CodeIndex& index = code_index();
  const FileTypeEntry* cached = code_cache.load(std::memory_order_relaxed);
  if (cached->code == code) return cached;
  const FileTypeEntry* row = index.by_code.find(code);
  if (row == nullptr) return kAllFile;
  code_cache.store(row, std::memory_order_relaxed);
  return row;
}

int filetype_keeps_case(int code) { return (filetype_row_by_code(code)->flags & FILETYPE_LOWER_CASE) == 0 ? 1 : 0; }

int filetype_has_instances(int code) {
  return static_cast<int>(filetype_row_by_code(code)->flags & FILETYPE_INSTANCES);
}

int filetype_allows_any_name(int code) { return static_cast<int>(filetype_row_by_code(code)->flags & FILETYPE_ANY_NAME); }

int filetype_max_name_length(int code) { return filetype_row_by_code(code)->max_name_length; }

const char* filetype_extension(int code) { return filetype_row_by_code(code)->extension; }

const FileTypeEntry* filetype_rows() { return kRows; }

const FileTypeEntry* const* filetype_ext_index(int* count) {
  const ExtIndex& index = ext_index();
  if (count != nullptr) *count = index.count;
  return index.rows;
}
