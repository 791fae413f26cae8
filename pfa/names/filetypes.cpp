// The file-type table, its extension index and its code index (see filetypes.h).
#include "pfa/names/filetypes.h"

#include <atomic>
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

struct ExtIndex {
  const FileTypeEntry* rows[FILETYPE_ROW_COUNT];
  int count = 0;
  ExtIndex() {
    for (const FileTypeEntry& row : kRows) {
      if (row.extension[0] != 0 || row.code == FILETYPE_ALL_FILE) rows[count++] = &row;
    }
    btk_qsort(count, filetype_compare_ext, reinterpret_cast<void**>(const_cast<FileTypeEntry**>(rows)));
  }
};

struct CodeIndex {
  const FileTypeEntry* rows[FILETYPE_ROW_COUNT];
  CodeIndex() {
    for (int i = 0; i < FILETYPE_ROW_COUNT; ++i) rows[i] = &kRows[i];
    btk_qsort(FILETYPE_ROW_COUNT, filetype_compare_code, reinterpret_cast<void**>(const_cast<FileTypeEntry**>(rows)));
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
  // A key longer than every extension cannot match; it is not even copied.
  const size_t length = std::strlen(extension);
  if (length > static_cast<size_t>(kLongest)) return FILETYPE_NOT_FOUND;
  char key[kLongest + 1];
  std::memcpy(key, extension, length + 1);
  lang_to_upper(key, key);
  int low = 0;
  int high = index.count - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int order = std::strcmp(key, index.rows[middle]->extension);
    if (order < 0) {
      high = middle - 1;
    } else if (order > 0) {
      low = middle + 1;
    } else {
      int first = middle;
      while (first > 0 && std::strcmp(index.rows[first - 1]->extension, key) == 0) --first;
      return index.rows[first]->code;
    }
  }
  return FILETYPE_NOT_FOUND;
}

const FileTypeEntry* filetype_row_by_code(int code) {
  const CodeIndex& index = code_index();
  const FileTypeEntry* cached = code_cache.load(std::memory_order_relaxed);
  if (cached->code == code) return cached;
  int low = 0;
  int high = FILETYPE_ROW_COUNT - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int found = index.rows[middle]->code;
    if (code < found) {
      high = middle - 1;
    } else if (code > found) {
      low = middle + 1;
    } else {
      int first = middle;
      while (first > 0 && index.rows[first - 1]->code == code) --first;
      code_cache.store(index.rows[first], std::memory_order_relaxed);
      return index.rows[first];
    }
  }
  return kAllFile;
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
