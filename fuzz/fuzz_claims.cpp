// The claims of the location types: any text offered to every registered type's
// PfaClaimLocation (as the first allocation of a process registers them), with and without a
// consumed count, and then the location strings of what was claimed.
//
// Checked besides crashes: every answer is 0 or 9; the record stays valid and its ranges tile
// the text; a claim reports a consumed count within the text, after which no separator is left
// (the name part) unless the claim took the whole name; host and device do not depend on whether
// a count was asked for; the location and neutral strings either fit or are refused with the
// buffer as it was. Where Windows' own drive split is defined alike (a drive letter and a colon,
// "\\host\share"), the registry's choice is Windows' split, found here from the text alone as
// ntpath.splitdrive finds it.
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_pfa.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"

namespace {

std::string component(const pfa* p, int i) {
  return std::string(p->name + p->components[i].start, static_cast<size_t>(p->components[i].end - p->components[i].start));
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A location string into a buffer that already holds a prefix: it fits, or the buffer is as it
// was.
void check_string(pfa* p, int method) {
  pfa_loc_fn fn = nullptr;
  if (pfaloc_get_func_low(method, PLM_CALL_FPPS, p->loc_type, &fn) != 1) return;
  auto call = reinterpret_cast<plm_function_t<PLM_CALL_FPPS>>(fn);
  for (int capacity : {PFA_NAME_SIZE, 16}) {
    char buffer[PFA_NAME_SIZE + 8];
    std::memset(buffer, '#', sizeof buffer);
    std::memcpy(buffer, "ab", 3);
    short length = 2;
    const int r = call(p, buffer, &length, capacity);
    FUZZ_CHECK(r == 0 || r == 1);
    FUZZ_CHECK(length >= 2 && length < capacity);
    FUZZ_CHECK(std::strlen(buffer) == static_cast<size_t>(length));
    if (r == 1) FUZZ_CHECK(length == 2 && std::strcmp(buffer, "ab") == 0);
    for (size_t k = static_cast<size_t>(capacity); k < sizeof buffer; ++k) FUZZ_CHECK(buffer[k] == '#');
  }
}

// Windows' drive split where it is unambiguous: "X:rest" with no other colon gives the drive X;
// "\\host\share[\rest]" (plain words, either separator after the first two) gives the host and
// the share.
struct WindowsSplit {
  enum { NONE, DRIVE, SHARE } kind = NONE;
  std::string host, share;
  char drive = 0;
};

WindowsSplit windows_split(const std::string& text) {
  WindowsSplit split;
  // A name the record can hold: a closing ".." is kept as "../", one byte more.
  if (text.size() + 1 >= static_cast<size_t>(PFA_NAME_SIZE)) return split;
  const bool letter = text.size() >= 2 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if (letter && text[1] == ':' && text.find(':', 2) == std::string::npos) {
    split.kind = WindowsSplit::DRIVE;
    split.drive = text[0];
    return split;
  }
  // Both leading separators of one kind: the claim's own rule, narrower than Windows' here.
  if (text.size() < 3 || !is_separator(text[0]) || text[1] != text[0] || text.find(':') != std::string::npos)
    return split;
  if (text[0] == '/' && text[1] == '/' && text[2] == '/') return split;
  // The record keeps "//host" and "/share", which must read back through 32-byte strings.
  size_t at = 2;
  auto word = [&](std::string& out, size_t slashes) {
    while (at < text.size() && !is_separator(text[at])) out += text[at++];
    return !out.empty() && slashes + out.size() < 32;
  };
  if (!word(split.host, 2) || at == text.size()) return split;
  ++at;
  if (!word(split.share, 1)) return split;
  split.kind = WindowsSplit::SHARE;
  return split;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 400) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  const char* colon = std::strchr(text.c_str(), ':');
  pfa* p = nullptr;
  pfa* whole = nullptr;
  FUZZ_CHECK(pfa_alloc_zem_file(&p) == 0);
  FUZZ_CHECK(pfa_alloc_zem_file(&whole) == 0);
  for (int type = PFA_LOC_TYPE_COUNT - 1; type >= 1; --type) {
    pfa_loc_fn fn = nullptr;
    if (pfaloc_get_func_low(PfaClaimLocation, PLM_CALL_FPPP, type, &fn) != 1) continue;
    auto claim = reinterpret_cast<plm_function_t<PLM_CALL_FPPP>>(fn);
    for (pfa* record : {p, whole}) {
      pfa* fresh = record;
      FUZZ_CHECK(pfa_recycle_zem_file(&fresh) == 0);
      record->loc_type = type;
    }
    short consumed = -1;
    const int r = claim(p, const_cast<char*>(text.c_str()), const_cast<char*>(colon), &consumed);
    const int r_whole = claim(whole, const_cast<char*>(text.c_str()), const_cast<char*>(colon), nullptr);
    FUZZ_CHECK(r == 0 || r == 9);
    fuzz_check_tiles(p);
    fuzz_check_tiles(whole);
    // Without a count the whole tail is the path: near the length limit one of the two may not fit.
    FUZZ_CHECK(r == r_whole || text.size() + 1 >= static_cast<size_t>(PFA_NAME_SIZE));
    if (r != 0) continue;
    FUZZ_CHECK(consumed >= 0 && static_cast<size_t>(consumed) <= text.size());
    if (r_whole == 0) {
      FUZZ_CHECK(component(p, PFA_HOST) == component(whole, PFA_HOST));
      FUZZ_CHECK(component(p, PFA_DEVICE) == component(whole, PFA_DEVICE));
    }
    const std::string rest = text.substr(static_cast<size_t>(consumed));
    FUZZ_CHECK(rest.find_first_of("/\\") == std::string::npos);
    for (int method : {PfaGetLocationString, PfaGetNeutralLocation}) check_string(p, method);
    check_string(whole, PfaGetLocationString);
  }

  // The registry's choice against Windows' split.
  const WindowsSplit split = windows_split(text);
  pfa* fresh = p;
  FUZZ_CHECK(pfa_recycle_zem_file(&fresh) == 0);
  short consumed = 0;
  const int r = pfa_claim_location(-1, p, text.c_str(), &consumed);
  fuzz_check_tiles(p);
  if (split.kind == WindowsSplit::DRIVE) {
    FUZZ_CHECK(r == 0 && p->loc_type == PfaStdFilesystem);
    FUZZ_CHECK(component(p, PFA_HOST).empty() && component(p, PFA_DEVICE) == std::string(1, split.drive));
  } else if (split.kind == WindowsSplit::SHARE) {
    FUZZ_CHECK(r == 0 && p->loc_type == PfaUNC);
    FUZZ_CHECK(component(p, PFA_HOST) == "//" + split.host && component(p, PFA_DEVICE) == "/" + split.share);
  }
  FUZZ_CHECK(pfa_free_zem_file(&p) == 0);
  FUZZ_CHECK(pfa_free_zem_file(&whole) == 0);
  return 0;
}
