// What CreateProcess (process.cpp) does with its text, for the code that checks it from outside
// the unit. Not for use outside compat and its checks.
#pragma once

#include <string>
#include <vector>

// Reads an environment block: "NAME=value" entries each ended by a 0, the block by a second 0;
// UTF-16 units when `unicode`, else UTF-8 bytes. Appends the entries, in UTF-8, to `entries`.
// False when an entry is not valid text.
bool compat_read_environment_block(const void* block, bool unicode, std::vector<std::string>& entries);
