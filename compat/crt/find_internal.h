// The wildcard matcher of the find functions (find.cpp), for the code that checks it from
// outside the unit. Not for use outside compat and its checks.
#pragma once

#include <string>

namespace crt::find_internal {

// True when `name` (one file name, UTF-16) matches `pattern` (the last component of a search
// name) by FindFirstFile's rules, without case: see files.h.
bool name_matches(const std::u16string& pattern, const std::u16string& name);

}  // namespace crt::find_internal
