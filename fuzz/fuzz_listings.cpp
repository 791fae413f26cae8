// Listings of folders of hostile names (pfa/stdfs/listings): the first byte chooses the mode
// (bit 0 Unicode off, bit 1 details, bit 2 a pattern: the first name), the rest is names
// separated by '/', each cut to 255 bytes, made as empty files in a scratch folder that is the
// root of drive F:. Besides not crashing, with Unicode on: every listed name is one of the
// names made, whole, listed once and addressable again by its full name; every name made of
// plain characters (letters, digits, '-' and '_', five or more, so never a device name) is
// listed when no pattern is given; with details, every size is 0. With Unicode off: no more
// entries than names made, none of 260 bytes or more. Always: the arrays end as they should.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "baselib/unicode/uni_tables.h"
#include "baselib/xar/xar.h"
#include "compat/paths/path_model.h"
#include "fuzz/fuzz_check.h"
#include "pfa/stdfs/listings/pfafs_listing.h"
#include "pfa/stdfs/w32/w32_paths.h"

namespace {

namespace fs = std::filesystem;

// The scratch folder, made once, mapped as F: and removed at exit.
struct Scratch {
  std::string dir;
  Scratch() {
    dir = (fs::temp_directory_path() / "morvik-fuzz-listings-XXXXXX").string();
    DWORD error = 0;
    if (mkdtemp(dir.data()) == nullptr || !compat_path_map_drive('F', dir.c_str(), error)) std::abort();
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
const std::string& scratch() {
  static const Scratch scratch;
  return scratch.dir;
}

bool plain(const std::string& name) {
  if (name.size() < 5) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '_') || c >= 0x80) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& dir = scratch();
  const bool unicode = (data[0] & 1) == 0;
  const int details = (data[0] & 2) != 0 ? 1 : 0;
  const bool with_pattern = (data[0] & 4) != 0;

  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
  std::set<std::string> made;
  std::string pattern;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t at = 0;
  for (bool first = true; at <= text.size(); first = false) {
    size_t end = text.find('/', at);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(at, std::min<size_t>(end - at, 255));
    at = end + 1;
    if (first && with_pattern) {
      pattern = name.substr(0, name.find('\0'));
      continue;
    }
    if (name.empty() || name.find('\0') != std::string::npos || name == "." || name == "..") continue;
    const int fd = ::open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) {
      ::close(fd);
      made.insert(name);
    }
  }

  const unsigned char unicode_before = uni_unicode_disabled;
  uni_unicode_disabled = unicode ? 0 : 1;
  pfafs_listing* listing = pfafs_dir_list_new("F:\\", with_pattern ? pattern.c_str() : nullptr, details);
  FUZZ_CHECK(listing != nullptr);
  const int count = xar_count(&listing->names) - 1;
  FUZZ_CHECK(count >= 0 && xar_count(&listing->attributes) == count + 1);
  FUZZ_CHECK(listing->names[count] == nullptr && listing->attributes[count] == 0);
  FUZZ_CHECK((listing->sizes != nullptr) == (details != 0));
  if (details) FUZZ_CHECK(xar_count(&listing->sizes) == count && xar_count(&listing->times) == count);
  FUZZ_CHECK(count <= static_cast<int>(made.size()));
  std::set<std::string> listed;
  for (int i = 0; i < count; ++i) {
    const std::string name = listing->names[i];
    FUZZ_CHECK(name.size() < 260);
    if (!unicode) continue;
    FUZZ_CHECK(made.count(name) == 1);
    FUZZ_CHECK(listed.insert(name).second);
    FUZZ_CHECK(w32_get_file_attributes(("F:\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES);
    if (details) FUZZ_CHECK(listing->sizes[i] == 0);
  }
  if (unicode && !with_pattern)
    for (const std::string& name : made)
      if (plain(name)) FUZZ_CHECK(listed.count(name) == 1);
  pfafs_dir_list_free(listing);
  uni_unicode_disabled = unicode_before;
  return 0;
}
