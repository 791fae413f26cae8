// Tables are built under one lock, once per page; afterwards only immutable tables are read.
// A recorded single-byte page is made from its record; any other page by asking an ICU
// converter about every byte, every lead-trail pair and every BMP unit once. The bytes of a
// single-byte page are converted in one call, as are the pairs and the units: the tables are
// built while the process starts, where one ICU call per byte is most of its time.
#include "compat/crt/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "compat/crt/codepage_icu.h"
#include "compat/crt/codepage_internal.h"
#include "compat/crt/crt_seams.h"
#include "compat/text/utf16.h"

namespace crt::codepage {
namespace {

std::mutex build_lock;
// Built on first use and never destroyed: the runtime's first caller may be a global
// initialiser that runs before this file's own, and the last one an exit routine.
std::map<uint32_t, std::unique_ptr<Table>>& tables() {
  static auto* built = new std::map<uint32_t, std::unique_ptr<Table>>;  // null entries: refused pages
  return *built;
}

// A byte that Windows maps to the control of its own value in every page.
bool is_control_byte(const Table& t, unsigned b) { return (b < 0x20 || b == 0x7F) && !t.lead[b]; }

// unit -> bytes in one conversion of every BMP unit: ICU loops internally, and the offsets
// tell which unit each byte came from. Units without a round trip are skipped (fallback off).
void build_from_unicode(UConverter* cnv, Table& t) {
  // Only the units ICU can map back are converted: a skip callback per unmapped unit would
  // cost more than the whole rest of the build.
  std::vector<UChar> units;
  UErrorCode err = U_ZERO_ERROR;
  USet* set = uset_open(1, 0);
  ucnv_getUnicodeSet(cnv, set, UCNV_ROUNDTRIP_SET, &err);
  if (U_SUCCESS(err)) {
    each_round_trip_code_point(set, [&units](UChar32 c) {
      if (c > 0xFFFF) return false;  // the set is in order: nothing of the BMP is left
      units.push_back(static_cast<UChar>(c));
      return true;
    });
  }
  uset_close(set);
  if (U_FAILURE(err) || units.empty()) return;
  // At most two bytes a character (build refuses wider pages); left uninitialised, ICU fills
  // what is read.
  const size_t room = units.size() * 2;
  std::unique_ptr<char[]> bytes(new char[room]);
  std::unique_ptr<int32_t[]> offsets(new int32_t[room]);
  const int32_t written = from_unicode_skipping(cnv, units.data(), units.size(), bytes.get(), room, offsets.get());
  if (written < 0) return;
  const auto n = static_cast<size_t>(written);
  for (size_t i = 0, j; i < n; i = j) {
    for (j = i + 1; j < n && offsets[j] == offsets[i];) ++j;
    if (offsets[i] < 0) continue;
    const uint32_t unit = units[static_cast<size_t>(offsets[i])];
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (j - i == 1 && !t.lead[b0] && !is_control_byte(t, b0))
      t.set_from(static_cast<char16_t>(unit), b0);
    else if (j - i == 2 && t.dbcs && t.lead[b0])
      t.set_from(static_cast<char16_t>(unit), static_cast<uint16_t>(b0 << 8 | static_cast<unsigned char>(bytes[i + 1])));
  }
}

// lead-trail pair -> unit in one conversion of every pair of every lead byte: a unit whose
// source offset is a pair's first byte came from that whole pair (a lone lead byte gives
// nothing, and a trail byte that cannot be one is read again on its own, at an odd offset).
void build_pairs(UConverter* cnv, Table& t) {
  t.pairs.assign(65536, NO_UNIT);
  std::vector<char> bytes;
  for (int lead = 0; lead < 256; ++lead) {
    if (!t.lead[lead]) continue;
    for (int trail = 0; trail < 256; ++trail) {
      bytes.push_back(static_cast<char>(lead));
      bytes.push_back(static_cast<char>(trail));
    }
  }
  const size_t room = bytes.size();
  std::unique_ptr<UChar[]> units(new UChar[room]);
  std::unique_ptr<int32_t[]> offsets(new int32_t[room]);
  const int32_t written = to_unicode_skipping(cnv, bytes.data(), bytes.size(), units.get(), room, offsets.get());
  if (written < 0) return;
  const auto n = static_cast<size_t>(written);
  for (size_t i = 0, j; i < n; i = j) {
    for (j = i + 1; j < n && offsets[j] == offsets[i];) ++j;
    if (offsets[i] < 0 || offsets[i] % 2 != 0 || j - i != 1) continue;
    const auto at = static_cast<size_t>(offsets[i]);
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const auto trail = static_cast<unsigned char>(bytes[at + 1]);
    t.pairs[lead << 8 | trail] = units[i];
  }
}

void build_sbcs_or_dbcs(UConverter* cnv, Table& t, bool per_byte) {
  if (!per_byte && ucnv_getMaxCharSize(cnv) == 1) {
    read_single_bytes_at_once(cnv, t);
  } else {
    for (int b = 0; b < 256; ++b) read_byte(cnv, t, b);
  }
  if (t.dbcs) build_pairs(cnv, t);
  build_from_unicode(cnv, t);
}

// ICU's tables of the IBM-derived pages (932, 437, ...) rotate 0x1A, 0x1C and 0x7F as IBM PCs
// do; Windows maps every control byte to the control of the same value. (The unit -> byte
// table has been given no unit that ICU writes as a control byte.)
void controls_as_themselves(Table& t) {
  for (uint16_t b = 0; b < 0x80; ++b) {
    if (!is_control_byte(t, b)) continue;
    t.single[b] = static_cast<char16_t>(b);
    t.set_from(b, b);
  }
}

std::unique_ptr<Table> build(uint32_t codepage, bool per_byte) {
  auto t = std::make_unique<Table>();
  t->codepage = codepage;
  if (codepage == 0) {
    for (int b = 0; b < 256; ++b) t->single[b] = static_cast<char16_t>(b);
    for (int b = 0; b < 256; ++b) t->set_from(static_cast<char16_t>(b), static_cast<uint16_t>(b));
    return t;
  }
  UConverter* cnv = open_windows_converter(codepage);
  if (cnv == nullptr) return nullptr;
  std::unique_ptr<UConverter, void (*)(UConverter*)> owner(cnv, ucnv_close);
  if (ucnv_getType(cnv) == UCNV_UTF8) {
    t->utf8 = true;
    t->max_bytes = 4;
    return t;
  }
  if (!ready_byte_converter(cnv)) return nullptr;
  build_sbcs_or_dbcs(cnv, *t, per_byte);
  controls_as_themselves(*t);
  t->max_bytes = t->dbcs ? 2 : 1;
  return t;
}

// The table of a recorded page, as build() makes it from the same answers of ICU.
std::unique_ptr<Table> build_recorded(const SingleBytePage& page) {
  auto t = std::make_unique<Table>();
  t->codepage = page.codepage;
  std::copy(page.units, page.units + 256, t->single);
  for (size_t i = 0; i < page.round_trips; ++i) {
    const unsigned char b = page.round_trip_bytes[i];
    if (!is_control_byte(*t, b)) t->set_from(page.round_trip_units[i], b);
  }
  controls_as_themselves(*t);
  return t;
}

int decode_utf8(const unsigned char* s, size_t n, char16_t out[2], int* units) {
  char32_t cp = 0;
  size_t length = 0;
  switch (compat_utf8_decode(reinterpret_cast<const char*>(s), n, cp, length)) {
    case compat_utf8_status::INVALID: return DECODE_INVALID;
    case compat_utf8_status::INCOMPLETE: return DECODE_INCOMPLETE;
    case compat_utf8_status::OK: break;
  }
  *units = static_cast<int>(compat_utf16_encode(cp, out));
  return static_cast<int>(length);
}

}  // namespace

void Table::set_from(char16_t unit, uint16_t bytes) {
  std::unique_ptr<uint16_t[]>& block = from_blocks[unit >> 8];
  if (block == nullptr) {
    block.reset(new uint16_t[256]);
    std::fill(block.get(), block.get() + 256, NO_BYTES);
  }
  block[unit & 0xFF] = bytes;
}

const Table* get(uint32_t codepage) {
  std::lock_guard<std::mutex> guard(build_lock);
  auto& known = tables();
  auto it = known.find(codepage);
  if (it == known.end()) {
    const SingleBytePage* page = recorded_page(codepage);
    it = known.emplace(codepage, page != nullptr ? build_recorded(*page) : build(codepage, false)).first;
  }
  return it->second.get();
}

const SingleBytePage* recorded_page(uint32_t codepage) {
  const SingleBytePage* end = recorded_pages + recorded_page_count;
  const SingleBytePage* at = std::lower_bound(
      recorded_pages, end, codepage, [](const SingleBytePage& page, uint32_t n) { return page.codepage < n; });
  return at != end && at->codepage == codepage ? at : nullptr;
}

const SingleBytePage* recorded_windows_page(const char* name) {
  constexpr char prefix[] = "windows-";
  if (name == nullptr || std::strncmp(name, prefix, sizeof prefix - 1) != 0) return nullptr;
  const char* digits = name + sizeof prefix - 1;
  if (digits[0] < '1' || digits[0] > '9') return nullptr;
  uint32_t codepage = 0;
  for (const char* d = digits; *d != '\0'; ++d) {
    if (*d < '0' || *d > '9' || codepage > 99999) return nullptr;  // no Windows page is longer
    codepage = codepage * 10 + static_cast<uint32_t>(*d - '0');
  }
  return recorded_page(codepage);
}

const SingleBytePage* recorded_page_named(const char* icu_name) {
  if (icu_name == nullptr) return nullptr;
  for (size_t i = 0; i < recorded_page_count; ++i)
    if (std::strcmp(recorded_pages[i].icu_name, icu_name) == 0) return &recorded_pages[i];
  return nullptr;
}

std::unique_ptr<Table> build_table_seam(uint32_t codepage, bool per_byte) { return build(codepage, per_byte); }

std::unique_ptr<Table> recorded_table_seam(uint32_t codepage) {
  const SingleBytePage* page = recorded_page(codepage);
  return page != nullptr ? build_recorded(*page) : nullptr;
}

int decode(const Table& t, const unsigned char* s, size_t n, char16_t out[2], int* units) {
  if (t.utf8) return decode_utf8(s, n, out, units);
  *units = 1;
  const unsigned char b = s[0];
  if (t.lead[b]) {
    if (n < 2) return DECODE_INCOMPLETE;
    const char16_t u = t.pairs[b << 8 | s[1]];
    if (u == NO_UNIT) return DECODE_INVALID;
    out[0] = u;
    return 2;
  }
  if (t.single[b] == NO_UNIT) return DECODE_INVALID;
  out[0] = t.single[b];
  return 1;
}

int encode(const Table& t, uint32_t cp, char out[4]) {
  if (compat_utf16_is_surrogate(cp)) return -1;
  if (t.utf8) return cp > 0x10FFFF ? -1 : static_cast<int>(compat_utf8_encode(cp, out));
  if (cp > 0xFFFF) return -1;
  const uint16_t bytes = t.from(static_cast<char16_t>(cp));
  if (bytes == NO_BYTES) return -1;
  if (bytes > 0xFF) {
    out[0] = static_cast<char>(bytes >> 8);
    out[1] = static_cast<char>(bytes & 0xFF);
    return 2;
  }
  out[0] = static_cast<char>(bytes);
  return 1;
}

}  // namespace crt::codepage
