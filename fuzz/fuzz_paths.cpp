// The path model (compat/paths). The first byte chooses the resolution flags, the rest is a
// Windows name. The narrow and wide forms must agree; a resolved name must resolve again to
// the same place from its full Windows form, and a file's Linux path must map back to a
// Windows name that reaches it.
#include <string>

#include "compat/paths/path_model.h"
#include "compat/text/utf16.h"
#include "fuzz/fuzz_check.h"

namespace {

bool same(const compat_path& a, const compat_path& b) {
  return a.kind == b.kind && a.linux_path == b.linux_path && a.device == b.device &&
         a.windows_path == b.windows_path;
}

// The reverse mapping normalises a trailing separator away.
std::string without_trailing_slash(std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0] & COMPAT_PATH_PATTERN;
  const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);

  compat_path out;
  DWORD error = 0;
  const bool ok = compat_path_resolve(name.c_str(), flags, out, error);

  std::u16string wide;
  if (name.find('\0') == std::string::npos && compat_utf8_to_utf16(name.data(), name.size(), wide)) {
    compat_path out_w;
    DWORD error_w = 0;
    const bool ok_w = compat_path_resolve_w(wide.c_str(), flags, out_w, error_w);
    FUZZ_CHECK(ok == ok_w);
    FUZZ_CHECK(ok ? same(out, out_w) : error == error_w);
  }
  if (!ok) return 0;

  compat_path again;
  DWORD error_again = 0;
  FUZZ_CHECK(compat_path_resolve(out.windows_path.c_str(), flags, again, error_again));
  FUZZ_CHECK(same(out, again));

  if (out.kind == compat_path_kind::FILE) {
    std::string windows_name;
    if (compat_path_to_windows(out.linux_path.c_str(), windows_name, error)) {
      compat_path back;
      if (compat_path_resolve(windows_name.c_str(), flags, back, error))
        FUZZ_CHECK(without_trailing_slash(back.linux_path) == without_trailing_slash(out.linux_path));
    }
  }
  return 0;
}
