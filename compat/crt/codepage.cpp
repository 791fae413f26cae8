// Tables are built by asking an ICU converter about every byte, every lead-trail pair and
// every BMP unit once, under one lock; afterwards only immutable tables are read. The bytes of
// a single-byte page are converted in one call, as are the pairs and the units: the tables
// are built while the process starts, where one ICU call per byte is most of its time.
#include "compat/crt/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uset.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

// One character from ICU, or nothing: *consumed gets the bytes read.
enum class Step { ok, truncated, invalid };
Step icu_to_unicode(UConverter* cnv, const char* bytes, size_t n, char16_t out[2], int* units) {
  ucnv_resetToUnicode(cnv);
  UChar buf[4];
  UChar* target = buf;
  const char* src = bytes;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUnicode(cnv, &target, buf + 4, &src, bytes + n, nullptr, true, &err);
  if (err == U_TRUNCATED_CHAR_FOUND) return Step::truncated;
  if (U_FAILURE(err) || src != bytes + n || target == buf || target - buf > 1) return Step::invalid;
  out[0] = buf[0];
  *units = 1;
  return Step::ok;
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
  for (int32_t r = 0, ranges = U_SUCCESS(err) ? uset_getItemCount(set) : 0; r < ranges; ++r) {
    UChar32 first, last;
    UErrorCode item_err = U_ZERO_ERROR;
    if (uset_getItem(set, r, &first, &last, nullptr, 0, &item_err) != 0) continue;  // a string item
    for (UChar32 c = first; c <= last && c <= 0xFFFF; ++c) {
      if (!compat_utf16_is_surrogate(static_cast<char32_t>(c))) units.push_back(static_cast<UChar>(c));
    }
  }
  uset_close(set);
  if (U_FAILURE(err) || units.empty()) return;
  // At most two bytes a character (build refuses wider pages); left uninitialised, ICU fills
  // what is read.
  const size_t room = units.size() * 2;
  std::unique_ptr<char[]> bytes(new char[room]);
  std::unique_ptr<int32_t[]> offsets(new int32_t[room]);
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &err);
  ucnv_resetFromUnicode(cnv);
  const UChar* src = units.data();
  char* target = bytes.get();
  ucnv_fromUnicode(cnv, &target, bytes.get() + room, &src, units.data() + units.size(), offsets.get(), true, &err);
  UErrorCode ignored = U_ZERO_ERROR;
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ignored);
  if (U_FAILURE(err)) return;
  const size_t n = static_cast<size_t>(target - bytes.get());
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
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &err);
  ucnv_resetToUnicode(cnv);
  const char* src = bytes.data();
  UChar* target = units.get();
  ucnv_toUnicode(cnv, &target, units.get() + room, &src, bytes.data() + bytes.size(), offsets.get(), true, &err);
  UErrorCode ignored = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ignored);
  if (U_FAILURE(err)) return;
  const size_t n = static_cast<size_t>(target - units.get());
  for (size_t i = 0, j; i < n; i = j) {
    for (j = i + 1; j < n && offsets[j] == offsets[i];) ++j;
    if (offsets[i] < 0 || offsets[i] % 2 != 0 || j - i != 1) continue;
    const auto at = static_cast<size_t>(offsets[i]);
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const auto trail = static_cast<unsigned char>(bytes[at + 1]);
    t.pairs[lead << 8 | trail] = units[i];
  }
}

// byte -> unit for one byte on its own; a lead byte shows as a truncated character.
void read_byte(UConverter* cnv, Table& t, int b) {
  const char byte = static_cast<char>(b);
  char16_t u[2];
  int units = 0;
  t.single[b] = NO_UNIT;
  switch (icu_to_unicode(cnv, &byte, 1, u, &units)) {
    case Step::ok: t.single[b] = u[0]; break;
    case Step::truncated: t.lead[b] = true; t.dbcs = true; break;
    case Step::invalid: break;
  }
}

// byte -> unit of a page whose characters are all one byte, in one conversion of all 256
// bytes, the offsets telling which byte each unit came from. A byte that gave other than one
// unit is asked for again on its own, and so are its neighbours: ICU puts every unit of a
// mapping of several bytes on its first byte and none on the others, so whatever such a
// mapping touched is read one byte at a time, as the per-byte build reads it.
void read_single_bytes_at_once(UConverter* cnv, Table& t) {
  char bytes[256];
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  UChar units[512];
  int32_t offsets[512];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &err);
  ucnv_resetToUnicode(cnv);
  const char* src = bytes;
  UChar* target = units;
  ucnv_toUnicode(cnv, &target, units + 512, &src, bytes + 256, offsets, true, &err);
  UErrorCode ignored = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ignored);
  ucnv_resetToUnicode(cnv);
  int count[256] = {};
  const bool converted = U_SUCCESS(err) && src == bytes + 256;
  for (int b = 0; b < 256; ++b) t.single[b] = NO_UNIT;
  for (ptrdiff_t i = 0, n = converted ? target - units : 0; i < n; ++i) {
    if (offsets[i] < 0 || offsets[i] > 255) continue;
    ++count[offsets[i]];
    t.single[offsets[i]] = units[i];
  }
  for (int b = 0; b < 256; ++b) {
    const bool unsure = count[b] != 1 || (b > 0 && count[b - 1] != 1) || (b < 255 && count[b + 1] != 1);
    if (unsure) read_byte(cnv, t, b);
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

std::unique_ptr<Table> build(uint32_t codepage, bool per_byte) {
  auto t = std::make_unique<Table>();
  t->codepage = codepage;
  if (codepage == 0) {
    for (int b = 0; b < 256; ++b) t->single[b] = static_cast<char16_t>(b);
    for (int b = 0; b < 256; ++b) t->set_from(static_cast<char16_t>(b), static_cast<uint16_t>(b));
    return t;
  }
  char name[32];
  snprintf(name, sizeof name, "windows-%u", codepage);
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name, &err);
  if (U_FAILURE(err) || cnv == nullptr) return nullptr;
  std::unique_ptr<UConverter, void (*)(UConverter*)> owner(cnv, ucnv_close);
  const UConverterType type = ucnv_getType(cnv);
  if (type == UCNV_UTF8) {
    t->utf8 = true;
    t->max_bytes = 4;
    return t;
  }
  if (ucnv_getMinCharSize(cnv) != 1 || ucnv_getMaxCharSize(cnv) > 2) return nullptr;
  if (type != UCNV_SBCS && type != UCNV_DBCS && type != UCNV_MBCS) return nullptr;
  err = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFallback(cnv, false);
  if (U_FAILURE(err)) return nullptr;
  build_sbcs_or_dbcs(cnv, *t, per_byte);
  // ICU's tables of the IBM-derived pages (932, 437, ...) rotate 0x1A, 0x1C and 0x7F as IBM
  // PCs do; Windows maps every control byte to the control of the same value.
  // (build_from_unicode has left out every unit that ICU writes as a control byte.)
  for (uint16_t b = 0; b < 0x80; ++b) {
    if (!is_control_byte(*t, b)) continue;
    t->single[b] = static_cast<char16_t>(b);
    t->set_from(b, b);
  }
  t->max_bytes = t->dbcs ? 2 : 1;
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
  if (it == known.end()) it = known.emplace(codepage, build(codepage, false)).first;
  return it->second.get();
}

std::unique_ptr<Table> build_table_seam(uint32_t codepage, bool per_byte) { return build(codepage, per_byte); }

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
