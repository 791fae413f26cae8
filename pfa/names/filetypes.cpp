// The file-type table, its extension index and its code index (see filetypes.h).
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

// Both indexes hold pointers into kRows, so comparing the pointers compares table positions.
int by_position(const FileTypeEntry* a, const FileTypeEntry* b) { return a < b ? -1 : (a > b ? 1 : 0); }

// An extension of at most 16 bytes as two numbers, its bytes big-endian and zero-padded: the
// numbers compare as the texts do under strcmp (unsigned bytes, a prefix first), so the search
// compares two words instead of walking two texts.
struct PackedExt {
  std::uint64_t high = 0, low = 0;
  bool operator<(const PackedExt& other) const {
    return high != other.high ? high < other.high : low < other.low;
  }
  bool operator==(const PackedExt& other) const = default;
};
static_assert(kLongest <= 16, "an extension must pack into two words");

constexpr PackedExt pack_extension(const char* text, int length) {
  PackedExt packed;
  for (int i = 0; i < 16; ++i) {
    const std::uint64_t byte = i < length ? static_cast<unsigned char>(text[i]) : 0;
    if (i < 8)
      packed.high |= byte << (8 * (7 - i));
    else
      packed.low |= byte << (8 * (15 - i));
  }
  return packed;
}

struct ExtIndex {
  const FileTypeEntry* rows[FILETYPE_ROW_COUNT];
  PackedExt keys[FILETYPE_ROW_COUNT];  // the extension of rows[i], packed
  int count = 0;
  ExtIndex() {
    for (const FileTypeEntry& row : kRows) {
      if (row.extension[0] != 0 || row.code == FILETYPE_ALL_FILE) rows[count++] = &row;
    }
    btk_qsort(count, filetype_compare_ext, reinterpret_cast<void**>(const_cast<FileTypeEntry**>(rows)));
    for (int i = 0; i < count; ++i)
      keys[i] = pack_extension(rows[i]->extension, static_cast<int>(std::strlen(rows[i]->extension)));
  }
};

struct CodeIndex {
  const FileTypeEntry* rows[FILETYPE_ROW_COUNT];
  int codes[FILETYPE_ROW_COUNT];  // the code of rows[i], searched without reaching the rows
  CodeIndex() {
    for (int i = 0; i < FILETYPE_ROW_COUNT; ++i) rows[i] = &kRows[i];
    btk_qsort(FILETYPE_ROW_COUNT, filetype_compare_code, reinterpret_cast<void**>(const_cast<FileTypeEntry**>(rows)));
    for (int i = 0; i < FILETYPE_ROW_COUNT; ++i) codes[i] = rows[i]->code;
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
  const PackedExt wanted = pack_extension(key, length);
  // The first key not below the wanted one: equal extensions stand in table order.
  int low = 0;
  int high = index.count;
  while (low < high) {
    const int middle = (low + high) / 2;
    if (index.keys[middle] < wanted)
      low = middle + 1;
    else
      high = middle;
  }
  return low < index.count && index.keys[low] == wanted ? index.rows[low]->code : FILETYPE_NOT_FOUND;
}

const FileTypeEntry* filetype_row_by_code(int code) {
  const CodeIndex& index = code_index();
  const FileTypeEntry* cached = code_cache.load(std::memory_order_relaxed);
  if (cached->code == code) return cached;
  int low = 0;
  int high = FILETYPE_ROW_COUNT;
  while (low < high) {
    const int middle = (low + high) / 2;
    if (index.codes[middle] < code)
      low = middle + 1;
    else
      high = middle;
  }
  if (low == FILETYPE_ROW_COUNT || index.codes[low] != code) return kAllFile;
  code_cache.store(index.rows[low], std::memory_order_relaxed);
  return index.rows[low];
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
