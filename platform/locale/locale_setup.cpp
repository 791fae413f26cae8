// The locale table, the extension file and the determination of locale and language (see
// locale_setup.h).
//
// The table is an extensible array that the lookups walk front to back through a cached row
// count; rows are only ever appended (or all dropped by langLoadExtTbl with keep 0), so a
// name or row pointer handed out stays valid until the table next grows.
#include "platform/locale/locale_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "baselib/base/btkenv.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/threadlibsrc/threadlib.h"
#include "baselib/xar/xar.h"
#include "compat/crt/locale.h"
#include "compat/win32/nls.h"
#include "pfa/bridge/pfa_bridge.h"
#include "platform/diag/diag.h"
#include "platform/langtext/langcase.h"
#include "platform/langtext/langfmt.h"
#include "platform/locale/lang_code.h"
#include "platform/locale/locale_internal.h"
#include "platform/locale/locale_seams.h"
#include "platform/messages/msgout.h"

namespace {

constexpr int LOCALE_TABLE_GROWTH = 8;
// "<ZEM_DIRECTORY>\text\zem_i18n.res" is composed in a buffer of this size; a longer path
// cannot name a file the file layer would open, and counts as a missing file.
constexpr int LOCALE_EXT_PATH_SIZE = 264;

const locale_table_row locale_builtin_rows[LOCALE_BUILTIN_ROWS] = {
    {"usascii", ENGLISH, 0},
    {"C", ENGLISH, 1},
    {"japanese", JAPANESE, 1},
    {"french", FRENCH, 1},
    {"german", GERMAN, 1},
    {"russian", RUSSIAN, 1},
    {"ru", RUSSIAN, 0},
    {"italian", ITALIAN, 1},
    {"spanish", SPANISH, 1},
    {"usascii", GENERIC_LANG, 1},
    {"korean", KOREAN, 1},
    {"chinese_tw", CHINESE_TW, 0},
    {"chinese_cn", CHINESE_CN, 0},
    {"usascii", GENERIC_LANG_SB, 1},
    {"hebrew", HEBREW, 1},
    {"greek", GREEK, 1},
    {"turkish", TURKISH, 1},
    {"czech", CZECH, 1},
    {"polish", POLISH, 1},
    {"hungarian", HUNGARIAN, 1},
    {"slovenian", SLOVENIAN, 1},
    {"portuguese", PORTUGUESE, 1},
    {"slovak", SLOVAK, 1},
    {"cht", CHINESE_TW, 1},
    {"chinese-traditional", CHINESE_TW, 0},
    {"chs", CHINESE_CN, 1},
    {"chinese-simplified", CHINESE_CN, 0},
};

locale_table_row* locale_table = nullptr;
int locale_table_rows = 0;
int locale_ext_done = 0;
// What the two name lookups return when nothing matches (two, so that a caller writing into
// one cannot change the other's answer).
char locale_no_code_name[LOCALE_NAME_SIZE];
char locale_no_primary_name[LOCALE_NAME_SIZE];

const char* locale_chosen_name = nullptr;
char locale_name_buffer[LOCALE_NAME_SIZE];
char locale_lang_text[LOCALE_NAME_SIZE];
int locale_force_c = 0;  // nothing sets it

void cache_row_count() { locale_table_rows = xar_count(&locale_table); }

bool append_row(const char* name, int code, int primary) {
  locale_table_row row{};
  std::snprintf(row.name, sizeof row.name, "%s", name);
  row.code = code;
  row.primary = primary;
  return xar_append(&locale_table, 1, &row) != nullptr;
}

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// Copies the word at the front of `rest` (ended by a blank, a tab or the end of the line) into
// `word`, cut at LOCALE_NAME_SIZE - 1 bytes, and moves `rest` past it. False when no word is
// left. `*holds_nul` tells whether the word holds a NUL byte: such a word is no name a
// terminated text could match.
bool next_word(std::string_view& rest, char (&word)[LOCALE_NAME_SIZE], bool* holds_nul) {
  size_t at = 0;
  while (at < rest.size() && is_separator(rest[at])) ++at;
  if (at == rest.size()) return false;
  size_t end = at;
  while (end < rest.size() && !is_separator(rest[end])) ++end;
  const std::string_view whole = rest.substr(at, end - at);
  const size_t length = std::min(whole.size(), static_cast<size_t>(LOCALE_NAME_SIZE - 1));
  std::memcpy(word, whole.data(), length);
  word[length] = '\0';
  *holds_nul = whole.substr(0, length).find('\0') != std::string_view::npos;
  rest.remove_prefix(end);
  return true;
}

// Whether a piece the line reader gave holds the end of its line: a piece that fills the
// reader's buffer without a newline is the start of an over-long line.
bool ends_line(const char* piece, int length) {
  return length < LOCALE_EXT_LINE_SIZE - 1 || std::memchr(piece, '\n', static_cast<size_t>(length)) != nullptr;
}

// Drops the rest of an over-long line, so that its tail is never taken for a line of its own
// (the tail of a long comment would otherwise become an entry).
void skip_rest_of_line(locale_ext_line_reader next_line, void* context) {
  char piece[LOCALE_EXT_LINE_SIZE];
  for (int length; (length = next_line(context, piece, sizeof piece)) > 0;)
    if (ends_line(piece, length)) return;
}

// Whether `line` holds `tag` where its first `opener` stands.
bool tag_at_first(std::string_view line, char opener, std::string_view tag) {
  const size_t at = line.find(opener);
  return at != std::string_view::npos && line.substr(at, tag.size()) == tag;
}

// The sections of the extension file, in the order they are met.
enum class ExtSection { BEFORE_LOCALE, BEFORE_WINDOWS, ENTRIES };

// Whether `text` contains ".UTF" in any case; the locale name may be of any length, so it is
// searched where it stands instead of being copied.
bool names_utf_code_set(const char* text) {
  static constexpr char KEY[] = ".UTF";
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (; *text != '\0'; ++text) {
    size_t i = 0;
    while (KEY[i] != '\0' && upper(text[i]) == KEY[i]) ++i;
    if (KEY[i] == '\0') return true;
  }
  return false;
}

// Hands "LANG=<name>" to the environment through the 64-byte text buffer; false, changing
// nothing, when it does not fit.
bool export_lang(const char* name) {
  constexpr size_t prefix_length = sizeof "LANG=" - 1;
  if (std::strlen(name) >= sizeof locale_lang_text - prefix_length) return false;
  lang_sprintf(locale_lang_text, "LANG=%s", name);
  btk_putenv(locale_lang_text);
  return true;
}

void set_c_locale() {
  crt::setlocale(crt::CRT_LC_ALL, "C");
  lang_set_language(ENGLISH);
}

// ---- file access -------------------------------------------------------------------------------

pfa* ext_open(const char* name) { return pfa_open_name(name, "r", 0); }

pfa* open_ext_file() {
  pfa* file = ext_open(LOCALE_EXT_FILE);
  if (file != nullptr) return file;
  const char* directory = btk_getenv("ZEM_DIRECTORY");
  if (directory == nullptr) return nullptr;
  char path[LOCALE_EXT_PATH_SIZE];
  int length = std::snprintf(path, sizeof path, "%s%c%s%c%s", directory, '\\', "text", '\\', LOCALE_EXT_FILE);
  if (length >= 0 && length < LOCALE_EXT_PATH_SIZE) file = ext_open(path);
  if (file == nullptr) lang_printf("\nlangLoadExtTbl: File \"%s\" could not be opened.\n", LOCALE_EXT_FILE);
  return file;
}

}  // namespace

int locale_ext_read_line(void* context, char* line, int size) {
  // The file layer ends a converted line after a NUL byte too; the line goes on to its newline
  // (or to the end of the room or of the file).
  int total = 0;
  while (total < size - 1) {
    int count = 0;
    if (pfa_read_file(&count, static_cast<pfa*>(context), size - total, line + total, '\n') != 0 || count <= 0) break;
    total += count;
    if (line[total - 1] != '\0') break;
  }
  return total;
}

// ---- the table ---------------------------------------------------------------------------------

int lang_locale_init() {
  if (locale_table != nullptr) {
    msg_printf("lang_locale_init: The locale table is already initialized!\n");
    return locale_table_rows;
  }
  locale_table = static_cast<locale_table_row*>(xar_create(0, sizeof(locale_table_row), LOCALE_TABLE_GROWTH));
  if (locale_table == nullptr) {
    dbg_order_debug("lang_locale_init:", "Mem alloc failed for locale_table!");
    return 0;
  }
  xar_append(&locale_table, LOCALE_BUILTIN_ROWS, locale_builtin_rows);
  langLoadExtTbl(1);
  cache_row_count();
  return locale_table_rows;
}

int locale_ext_parse(locale_ext_line_reader next_line, void* context) {
  int appended = 0;
  ExtSection section = ExtSection::BEFORE_LOCALE;
  char piece[LOCALE_EXT_LINE_SIZE];
  // The line is the bytes the reader counted, up to its first newline: a NUL byte is one of
  // them like any other, never the line's end.
  for (int length; (length = next_line(context, piece, sizeof piece)) > 0;) {
    if (!ends_line(piece, length)) skip_rest_of_line(next_line, context);
    std::string_view line(piece, static_cast<size_t>(length));
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line[0] == '!') continue;
    if (section == ExtSection::BEFORE_LOCALE) {
      if (tag_at_first(line, '[', "[LOCALE]")) section = ExtSection::BEFORE_WINDOWS;
      continue;
    }
    if (section == ExtSection::BEFORE_WINDOWS) {
      if (tag_at_first(line, '{', "{WINDOWS}")) {
        section = ExtSection::ENTRIES;
        continue;
      }
      if (line.find_first_of("[]") != std::string_view::npos) break;
      continue;
    }
    if (line.find_first_of("[]{}") != std::string_view::npos) break;
    char language[LOCALE_NAME_SIZE];
    char locale[LOCALE_NAME_SIZE];
    bool language_nul = false;
    bool locale_nul = false;
    std::string_view rest = line;
    if (!next_word(rest, language, &language_nul) || !next_word(rest, locale, &locale_nul)) continue;
    int code = language_nul ? LANG_UNKNOWN : lang_code_from_name(language);
    if (code == LANG_UNKNOWN) {
      lang_printf("Unrecognized language \"%s\" in %s.\n", language, LOCALE_EXT_FILE);
      continue;
    }
    // A locale name holding a NUL byte is no name a lookup could match: cut at the NUL it would
    // name another locale, so the entry is dropped.
    if (locale_nul) continue;
    if (append_row(locale, code, 0)) ++appended;
  }
  cache_row_count();
  return appended;
}

int langLoadExtTbl(int keep) {
  pfa* file = open_ext_file();
  if (file == nullptr) return -1;
  if (locale_table == nullptr) lang_locale_init();
  if (keep == 0 && locale_table != nullptr) xar_resize(&locale_table, 0);
  if (!locale_ext_done && locale_table != nullptr) locale_ext_parse(locale_ext_read_line, file);
  cache_row_count();
  pfa_dispose(&file);
  locale_ext_done = 1;
  return 0;
}

void locale_table_reset() {
  xar_free(&locale_table);
  locale_table_rows = 0;
  locale_ext_done = 0;
  locale_chosen_name = nullptr;
}

const char* locale_chosen_name_of_determination() { return locale_chosen_name; }

int locale_find_name(const char* name) {
  if (name == nullptr || btk_text_is_blank(name)) return -2;
  if (locale_table == nullptr) lang_locale_init();
  for (int i = 0; i < locale_table_rows; ++i)
    if (btk_stricmp(locale_table[i].name, name) == 0) return locale_table[i].code;
  return -1;
}

const char* locale_find_code(int code) {
  if (locale_table == nullptr) lang_locale_init();
  for (int i = 0; i < locale_table_rows; ++i)
    if (locale_table[i].code == code) return locale_table[i].name;
  return locale_no_code_name;
}

const char* locale_primary_name(int code) {
  if (locale_table == nullptr) lang_locale_init();
  for (int i = 0; i < locale_table_rows; ++i)
    if (locale_table[i].code == code && locale_table[i].primary) return locale_table[i].name;
  return locale_no_primary_name;
}

int locale_table_count() {
  if (locale_table == nullptr) lang_locale_init();
  return locale_table_rows;
}

const locale_table_row* locale_table_row_at(int index) {
  if (index < 0 || index >= locale_table_count()) return nullptr;
  return &locale_table[index];
}

// ---- the determination -------------------------------------------------------------------------

const char* lang_locale_from_env() {
  if (const char* value = btk_getenv("ZEM_LANG"); value != nullptr) {
    // A value too long for the "LANG=" text is refused as a blank one is: exported cut, it
    // would name another locale than the one chosen. The Unicode start-up applies the same
    // rule, so LANG is still the user's own when it decides.
    if (!btk_zem_lang_usable(value) || !export_lang(value)) {
      lang_printf("WANRNING: ZEM_LANG=%s is an invalid setting.\n", value);
    } else {
      return value;
    }
  }
  if (const char* value = btk_getenv("LANG"); value != nullptr) return value;
  std::snprintf(locale_name_buffer, sizeof locale_name_buffer, "0x%.4x", static_cast<unsigned>(GetUserDefaultLangID()));
  int code = locale_find_name(locale_name_buffer);
  if (code < 0) return nullptr;
  std::snprintf(locale_name_buffer, sizeof locale_name_buffer, "%s", locale_primary_name(code));
  export_lang(locale_name_buffer);
  return locale_name_buffer;
}

int lang_determine_locale() {
  // The language is set before anything else: reading the extension file asks for it.
  lang_set_language(ENGLISH);
  char default_name[LOCALE_NAME_SIZE];
  lang_to_upper(locale_find_code(ENGLISH), default_name);

  int found = 0;
  const char* name = lang_locale_from_env();
  AbortIfInMTSafeSet("_locale_determined_");
  locale_chosen_name = name;
  if (name == nullptr) {
    if (!dbg_debug_id_unset()) lang_printf("\nWARNING: LANG environment is not set. Using default (%s).\n", default_name);
  } else {
    if (names_utf_code_set(name)) set_c_locale();
    found = locale_find_name(name);
    bool allow_unsupported = btk_getenv("ALLOW_UNSUPPORTED_LOCALE") != nullptr;
    if (found == -1) {
      if (crt::setlocale(crt::CRT_LC_ALL, name) != nullptr || allow_unsupported)
        lang_set_language(lang_custom_locale_code());
      else
        set_c_locale();
    } else if (found == -2 || locale_force_c) {
      set_c_locale();
    } else {
      lang_set_language(found);
      if (crt::setlocale(crt::CRT_LC_ALL, name) == nullptr && !allow_unsupported) set_c_locale();
    }
  }
  crt::setlocale(crt::CRT_LC_NUMERIC, "C");
  return found;
}
