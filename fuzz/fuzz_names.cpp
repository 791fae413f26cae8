// Names of the file layer: any text parsed into a pfa (with the standard file system registered
// as the first allocation registers it), composed, and parsed again.
//
// Checked besides crashes: the record stays valid and its ranges tile the text after every
// parse, failed ones included; a parsed name composes, within the 259 bytes of a name; a host
// or device word of the standard file system holds nothing that ends a word when a name is read
// (the claim refuses such a word); and a composed name is a fixed point from the second round
// on: parsing the composition of a parse and composing again gives the same text, once the
// rounds that only drop a directory's type are done.
//
// Host names are never looked up: the resolver is the tests' seam answering "not found" for
// every host, so that an input naming a host costs no time on the network and every run of an
// input answers the same.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <strings.h>

#include "compat/winsock/winsock_seams.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_pfa.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"

namespace {

// Whether p holds no colon and its location words are plain words. Composition writes no
// quoting: a colon kept in any part, or a host or device word that holds a separator or a '$',
// is written back in a form that reads differently, so the fixed point is checked only for
// plain names. The standard file system's claim takes no word with a separator, a colon or a
// bar; the share type's words keep their slashes ("//host", "/share").
bool plain_location(const pfa* p) {
  const pfa_range& device = p->components[PFA_DEVICE];
  if (device.end - device.start == 1 && p->name[device.start] == '/') return true;  // the drive list
  if (p->loc_type == PfaStdFilesystem)
    for (int k = p->components[PFA_HOST].start; k < device.end; ++k)
      FUZZ_CHECK(std::strchr("/\\:|", p->name[k]) == nullptr);
  for (int k = p->components[PFA_HOST].start; k < device.end; ++k)
    if (std::strchr("/\\$|", p->name[k]) != nullptr) return false;
  return std::strchr(p->name, ':') == nullptr;
}

// Parses text into p and composes it into out; false when either is refused.
bool round(pfa* p, const char* text, char* out, int hint) {
  int r = pfa_set_from_string(p, nullptr, text, hint);
  fuzz_check_tiles(p);
  if (r != 0) return false;
  r = pfa_get_full_name(p, out);
  FUZZ_CHECK(r == 0);
  if (r == 0) FUZZ_CHECK(std::strlen(out) < static_cast<size_t>(PFA_NAME_SIZE));
  return r == 0;
}

// Whether p is a directory with a type, which its composition drops.
bool drops_type(const pfa* p) {
  const pfa_range& type = p->components[PFA_TYPE];
  return p->obj_type == PFA_OBJ_DIRECTORY && type.end > type.start;
}

// Every host is unknown (WSAHOST_NOT_FOUND).
int no_hosts(const char*, std::string&, std::vector<std::string>&) { return 11001; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  compat_winsock_set_resolver(no_hosts);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 400) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  int hint = text.size() % 2 ? 0 : 1;  // both ways of reading the last element, no file-system test
  pfa* p = nullptr;
  FUZZ_CHECK(pfa_alloc_zem_file(&p) == 0);
  // A directory is composed without its type, and a name ending in the directory extension is
  // a directory of the name before it ("a.dir.dir" is the directory a.dir, composed ".\a.dir";
  // "a.dir.dir.3" is a.dir of version 3, composed ".\a.dir.3"): each round drops one such
  // extension, so a name ending in several takes a round for each.
  // Apart from those rounds, a directory without a location (".\a") is composed in a form that
  // parses as a plain name, which then composes the same from there on: the other rounds reach
  // the fixed point within a few steps. Every round dropping a type shortens the text, so the
  // rounds are bounded by its length.
  char text_a[PFA_NAME_SIZE], text_b[PFA_NAME_SIZE];
  char* last = text_a;
  char* next = text_b;
  if (round(p, text.c_str(), last, hint) && plain_location(p)) {
    int settling = 0;
    for (int i = 0; i < PFA_NAME_SIZE; ++i) {
      if (!round(p, last, next, 0) || !plain_location(p)) break;
      if (std::strcmp(last, next) == 0) break;
      if (!drops_type(p) || std::strlen(next) >= std::strlen(last)) FUZZ_CHECK(++settling < 4);
      std::swap(last, next);
      FUZZ_CHECK(i < PFA_NAME_SIZE - 1);
    }
  }
  FUZZ_CHECK(pfa_free_zem_file(&p) == 0);
  return 0;
}
