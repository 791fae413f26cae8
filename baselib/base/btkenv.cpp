// Environment lookups of the library: the flag and string forms over btk_getenv, and the
// machine-type alias; the rule for a usable ZEM_LANG.
#include "baselib/base/btkenv.h"

#include <cstring>

#include "baselib/srcrtl/btkrtl.h"
#include "baselib/strings/btkstring.h"

bool btk_getenv_flag(const char* name, const char** value) {
  const char* found = btk_getenv(name);
  if (found == nullptr) return false;
  *value = found;
  return true;
}

bool btk_getenv_string(const char* name, btkMBString& value) {
  const char* found = nullptr;
  // ALT_ZMT stands in for the machine type, so that one machine can pose as another.
  if (std::strcmp(name, "ZEM_MACHINE_TYPE") == 0) found = btk_getenv("ALT_ZMT");
  if (found == nullptr) found = btk_getenv(name);
  if (found == nullptr) return false;
  value.Assign(found);
  return true;
}

bool btk_text_is_blank(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
    if (*p > 0x20 && *p < 0x80) return false;
  return true;
}

bool btk_zem_lang_usable(const char* value) {
  return value != nullptr && !btk_text_is_blank(value) && std::strlen(value) <= BTK_ZEM_LANG_MAX;
}
