// The Microsoft runtime's environment functions, over the process environment.
// As on Windows, names match without regard to case ("Path" finds PATH); `_putenv` copies its
// text, "NAME=value" sets and "NAME=" removes the variable. Whatever name case the last
// `_putenv` used is the case the variable keeps.
#pragma once

namespace crt {

// The value of `name`, or null when it is not set. The pointer is valid until the variable is
// next changed.
char* getenv(const char* name);

// "NAME=value": sets NAME; "NAME=": removes it. Returns 0, or -1 with errno EINVAL when the
// text is null, has no '=' or an empty name.
int _putenv(const char* text);

}  // namespace crt
