// Status codes of the base library: plain ints, 0 for success.
#pragma once

constexpr int BTK_OK = 0;
constexpr int BTK_E_GENERAL = 1;
constexpr int BTK_E_NOT_INITIALIZED = 33;  // a lazy entry that has not run yet; also "no converter"
constexpr int BTK_E_BAD_ARGUMENT = 35;
constexpr int BTK_E_BUFFER_OVERFLOW = 68;
constexpr int BTK_E_OUT_OF_MEMORY = 112;
constexpr int BTK_E_END_OF_FILE = 226;
constexpr int BTK_E_INVALID_CHARACTER = 368;
constexpr int BTK_E_CONVERTER_NOT_OPENED = 371;
