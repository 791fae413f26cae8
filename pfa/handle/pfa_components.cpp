// The component primitives: the only code that changes the name text and its six ranges, so
// the ranges always tile the text and the text never passes 259 bytes. A change that does not
// fit is refused with nothing changed.
#include <cstring>

#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"

namespace {

// Used by every primitive that takes a component index, so an index outside 0..5 is refused before
// any range is read.
bool component_index(int i) { return i >= 0 && i < PFA_COMPONENT_COUNT; }

// By the tiling rule the last component ends where the text ends, so its end is the text's whole
// length and no strlen is needed.
int text_length(const pfa* p) { return p->components[PFA_PRIVATE].end; }

// Components 0 to 2 together.
int location_length(const pfa* p) { return p->components[PFA_PATH].end - p->components[PFA_HOST].start; }

// 'A' to 'Z' gain 0x20; every other byte is kept (multibyte characters included).
void lower_ascii(char* text, int start, int end) {
  // Only bytes in [start, end) are touched, so a caller can lower-case just the part it appended.
  for (int k = start; k < end; ++k)
    if (text[k] >= 'A' && text[k] <= 'Z') text[k] = static_cast<char>(text[k] + 0x20);
}

}  // namespace

int pfa_splice_text(char* dst, short* dst_length, int position, int count, const char* source,
                    int source_length, int source_start, int source_end, int capacity) {
  if (dst == nullptr) return 0;
  // A null or negative dst_length means the length is measured with strlen.
  const int have = dst_length != nullptr && *dst_length >= 0 ? *dst_length : static_cast<int>(std::strlen(dst));
  const int source_total = source == nullptr ? 0 : source_length < 0 ? static_cast<int>(std::strlen(source)) : source_length;
  const int from = source_start < 0 ? 0 : source_start;
  const int to = source_end < 0 ? source_total : source_end;
  if (from > source_total || to > source_total || from > to) return 0;
  // Comparing count with have - position, rather than adding position and count, keeps the test
  // free of overflow. For example, "abcdef" (have 6) with position 2, count 1 and source "XY"
  // passes; insert is 2 and result is 7.
  if (position < 0 || position > have || count < 0 || count > have - position) return 0;
  const int insert = to - from;
  const int result = have - count + insert;
  if (result > capacity - 1) return 0;
  // The tail moves only when it is there and the lengths differ: a name is mostly built from the
  // front, each part set where the text ends.
  const int tail = have - position - count;
  // In that example the 3-byte tail "def" moves from offset 3 to offset 4. memmove is used because
  // the two ranges overlap.
  if (tail > 0 && insert != count) std::memmove(dst + position + insert, dst + position + count, static_cast<size_t>(tail));
  // Then "XY" is written at offset 2, giving "abXYdef". memmove also allows the source to lie
  // inside dst.
  if (insert > 0) std::memmove(dst + position, source + from, static_cast<size_t>(insert));
  dst[result] = '\0';
  if (dst_length != nullptr) *dst_length = static_cast<short>(result);
  return 1;
}

// The return is 0 on success and 1 on refusal, the opposite of pfa_splice_text. Because the splice
// works on the copy `grown`, *length changes only when the append succeeds.
int pfa_append_text(short* length, const char* text, char* buffer) {
  if (length == nullptr || text == nullptr || buffer == nullptr) return 1;
  short grown = *length;
  if (!pfa_splice_text(buffer, &grown, grown, 0, text, -1, 0, -1, PFA_NAME_SIZE)) return 1;
  *length = grown;
  return 0;
}

void pfa_shift_component_ranges(pfa* p, int delta, int i) {
  if (p == nullptr || !component_index(i)) return;
  // The start of component i stays where it is and only its end moves. Every later component moves
  // by delta in full, so the ranges still tile the text.
  p->components[i].end = static_cast<int16_t>(p->components[i].end + delta);
  for (int k = i + 1; k < PFA_COMPONENT_COUNT; ++k) {
    p->components[k].start = static_cast<int16_t>(p->components[k].start + delta);
    p->components[k].end = static_cast<int16_t>(p->components[k].end + delta);
  }
  p->flags &= ~PFA_F_CASE_FINAL;
}

int pfa_set_component(int i, pfa* p, const char* text, int length, int drop_attached) {
  if (p == nullptr || text == nullptr || !component_index(i)) return PFA_BAD_ARGUMENT;
  const int new_length = length < 0 ? static_cast<int>(std::strlen(text)) : length;
  const pfa_range old = p->components[i];
  // This case returns before the attached data is considered, so clearing a component that is
  // already empty keeps the attached data.
  if (new_length == 0 && old.start == old.end) return 0;
  const int total = text_length(p);
  // The size is checked before the attached data is dropped. For example, with a total of 250, a
  // 5-byte old component and 15 new bytes, 260 is over 259: the call is refused and the record is
  // left unchanged.
  if (total - (old.end - old.start) + new_length > PFA_NAME_SIZE - 1) return PFA_BAD_ARGUMENT;
  if (drop_attached && p->attached != nullptr) {
    // The location type's PfaFree runs first, while the list still exists; the list is freed after
    // it.
    pfaloc_call_F(p, PfaFree);
    extdata_free_list(&p->attached);
  }
  short have = static_cast<short>(total);
  if (!pfa_splice_text(p->name, &have, old.start, old.end - old.start, text, new_length, 0, new_length,
                       PFA_NAME_SIZE))
    return PFA_BAD_ARGUMENT;
  // For example, replacing 3 bytes with 5 gives a delta of +2, which moves the end of i and every
  // later range by 2.
  pfa_shift_component_ranges(p, new_length - (old.end - old.start), i);
  return 0;
}

int pfa_set_component_str(const char* text, pfa* p, int i) { return pfa_set_component(i, p, text, -1, 1); }

int pfa_component_length(const pfa* p, int i) {
  if (!pfa_is_valid(p) || !component_index(i)) return 0;
  return p->components[i].end - p->components[i].start;
}

int pfa_component_nonempty(const pfa* p, int i) { return pfa_component_length(p, i) > 0 ? 1 : 0; }

int pfa_component_first_char(int i, const pfa* p, char* out) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (pfa_component_length(p, i) == 0) return PFA_NOTHING;
  if (out != nullptr) *out = p->name[p->components[i].start];
  return 0;
}

int pfa_component_last_char(int i, const pfa* p, char* out) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (pfa_component_length(p, i) == 0) return PFA_NOTHING;
  if (out != nullptr) *out = p->name[p->components[i].end - 1];
  return 0;
}

int pfa_get_component(const pfa* p, int i, char* out, int size) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (out == nullptr || size <= 0) return PFA_FAILURE;
  const int n = pfa_component_length(p, i);
  // A component that does not fit is refused before anything is written, so out is unchanged.
  if (n > size - 1) return PFA_FAILURE;
  if (n > 0) std::memcpy(out, p->name + p->components[i].start, static_cast<size_t>(n));
  out[n] = '\0';
  return 0;
}

int pfa_append_component(const pfa* p, int i, int capacity, char* buffer, short* length) {
  if (!pfa_is_valid(p) || buffer == nullptr || length == nullptr) return PFA_INVALID;
  const int n = pfa_component_length(p, i);
  // An empty component returns here and leaves buffer and *length untouched.
  if (n == 0) return 0;
  // A source length of -1 makes the splice measure the name with strlen. The component's range
  // then selects the bytes to append.
  if (!pfa_splice_text(buffer, length, *length, 0, p->name, -1, p->components[i].start,
                       p->components[i].end, capacity))
    return PFA_FAILURE;
  return 0;
}

int pfa_append_component_case(char* buffer, int i, short* length, const pfa* p, int lower) {
  // The length is taken before appending, so only the new bytes are lower-cased. When the append
  // fails, nothing is lowered.
  const int before = length != nullptr ? *length : 0;
  const int status = pfa_append_component(p, i, PFA_NAME_SIZE, buffer, length);
  if (status == 0 && lower) lower_ascii(buffer, before, *length);
  return status;
}

int pfa_copy_component(pfa* dst, int i, const pfa* src) {
  if (!pfa_is_valid(dst) || !pfa_is_valid(src)) return PFA_INVALID;
  if (!component_index(i)) return PFA_BAD_ARGUMENT;
  // A buffer of PFA_NAME_SIZE always holds any single component. The length is passed explicitly
  // so the text is not measured again.
  char text[PFA_NAME_SIZE];
  pfa_get_component(src, i, text, sizeof text);
  return pfa_set_component(i, dst, text, pfa_component_length(src, i), 1);
}

int pfa_replace_location(pfa* dst, const pfa* src) {
  if (!pfa_is_valid(dst) || !pfa_is_valid(src)) return PFA_INVALID;
  // Emptying dst here would also empty src before it could be read.
  if (dst == src) return 0;
  // Checked whole before anything changes: a location cut short would name another place (a
  // path dropped from "C:\dir\" leaves the drive-relative "C:"). Emptied first, the location
  // then grows only to what was checked.
  if (text_length(dst) - location_length(dst) + location_length(src) > PFA_NAME_SIZE - 1) return PFA_TOO_LONG;
  // Each emptying passes drop_attached. The first one that changes text runs PfaFree and frees the
  // list; later ones find the list already null.
  for (int i = PFA_PATH; i >= PFA_HOST; --i) pfa_set_component(i, dst, "", 0, 1);
  // Host, device and path are copied in order. Each lands where the one before it ends, and all of
  // them fit because of the check made above.
  for (int i = PFA_HOST; i <= PFA_PATH; ++i) pfa_copy_component(dst, i, src);
  dst->loc_type = src->loc_type;
  return 0;
}

int pfa_copy_location(pfa* dst, const pfa* src) {
  if (!pfa_is_valid(dst) || !pfa_is_valid(src)) return PFA_INVALID;
  // An open record keeps its location; it is refused here with PFA_FAILURE.
  if ((dst->flags & PFA_F_OPEN) != 0) return PFA_FAILURE;
  return pfa_replace_location(dst, src);
}

int pfa_has_location(int* location_type, const pfa* p) {
  const bool valid = pfa_is_valid(p);
  // *location_type is written even for an invalid record, which gets 0.
  if (location_type != nullptr) *location_type = valid ? p->loc_type : 0;
  if (!valid) return 0;
  // Because the components tile the text, host start to path end covers all three location
  // components.
  return p->components[PFA_PATH].end > p->components[PFA_HOST].start ? 1 : 0;
}

int pfa_split_last_slash(int end, int start, short* element_start, short* element_end, const char* text) {
  if (text == nullptr || end <= start) return 0;
  int stop = end;
  // A trailing slash is skipped. For example, "a/b/" over [0, 4) stops at 3, finds the '/' at 1,
  // and returns 1 with the range [2, 3), which is "b". A lone "/" returns 0.
  if (text[stop - 1] == '/') --stop;
  int begin = start;
  for (int k = stop - 1; k >= start; --k)
    if (text[k] == '/') {
      begin = k + 1;
      break;
    }
  if (element_start != nullptr) *element_start = static_cast<short>(begin);
  if (element_end != nullptr) *element_end = static_cast<short>(stop);
  return begin < stop ? 1 : 0;
}

int pfa_get_location_indexes(pfa* p, int* path, int* host, int* device) {
  const struct {
    int method;
    int* out;
  } asks[] = {{PfaPathIdx, path}, {PfaHostIdx, host}, {PfaDeviceIdx, device}};
  for (const auto& ask : asks) {
    if (ask.out == nullptr) continue;
    const int answer = pfaloc_call_F(p, ask.method);
    *ask.out = answer >= 0 && answer <= PFA_PATH ? answer : -1;
  }
  // Each non-null output is asked for before validity is checked. The status reflects only whether
  // p is valid.
  return pfa_is_valid(p) ? 0 : PFA_INVALID;
}
