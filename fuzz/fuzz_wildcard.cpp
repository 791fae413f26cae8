// The wildcard matcher of the file layer's listings (compat/fs/listing.cpp). The input is UTF-16 units: the
// pattern up to the first 0 unit, the name after it. Besides not crashing: a pattern without
// wildcards matches the name it spells, in any case; "*" and "*.*" match every name.
#include <string>

#include "compat/fs/fs_internal.h"
#include "fuzz/fuzz_check.h"

namespace {

char16_t ascii_upper(char16_t u) { return u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - 0x20) : u; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  const size_t split = units.find(u'\0');
  const std::u16string pattern = units.substr(0, split);
  const std::u16string name = split == std::u16string::npos ? pattern : units.substr(split + 1);

  const auto name_matches = compat_fs_name_matches;
  name_matches(pattern, name);
  FUZZ_CHECK(name_matches(u"*", name));
  FUZZ_CHECK(name_matches(u"*.*", name));
  if (name.find_first_of(u"*?") == std::u16string::npos) {
    FUZZ_CHECK(name_matches(name, name));
    std::u16string upper;
    for (char16_t u : name) upper.push_back(ascii_upper(u));
    FUZZ_CHECK(name_matches(upper, name));
  }
  return 0;
}
