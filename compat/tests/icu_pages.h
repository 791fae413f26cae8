// The Windows code pages ICU has a converter for, for tests that go through every one of them.
#pragma once

#include <strings.h>

#include <unicode/ucnv.h>

#include <cstdint>
#include <cstdlib>
#include <set>

namespace compat_test {

// Every NNNN for which ICU knows a converter by the name "windows-NNNN" (as a name or alias).
inline std::set<uint32_t> icu_windows_pages() {
  std::set<uint32_t> pages;
  auto note = [&pages](const char* name) {
    if (name == nullptr || strncasecmp(name, "windows-", 8) != 0) return;
    char* end = nullptr;
    const unsigned long n = std::strtoul(name + 8, &end, 10);
    if (end != name + 8 && *end == '\0') pages.insert(static_cast<uint32_t>(n));
  };
  for (int32_t i = 0, count = ucnv_countAvailable(); i < count; ++i) {
    const char* name = ucnv_getAvailableName(i);
    note(name);
    UErrorCode err = U_ZERO_ERROR;
    for (uint16_t a = 0, aliases = ucnv_countAliases(name, &err); U_SUCCESS(err) && a < aliases; ++a)
      note(ucnv_getAlias(name, a, &err));
  }
  return pages;
}

}  // namespace compat_test
