// The locale table and the determination of the process locale and language.
//
// The locale table maps locale names to language codes: 27 built-in rows (the runtime's
// language words, "C", "cht", ...), then the rows of the language extension file
// "zem_i18n.res", which maps Windows language identifiers ("0x0411") to language names. It is
// built on first use and read from the file at most once per process. Each language has at
// most one primary row, whose name is what the determination exports as LANG for it.
//
// The determination runs once per process: the locale name comes from ZEM_LANG, else LANG,
// else the user's Windows language id looked up in the table; the name sets the language and
// the runtime library's locale (falling back to "C" and ENGLISH for a name neither knows,
// unless ALLOW_UNSUPPORTED_LOCALE is set), and the numeric category always ends as "C".
//
// State (process-wide, unlocked: it is settled while the process runs single-threaded): the
// table and its cached row count, the extension file's done flag, the chosen locale name and
// two 64-byte buffers (a primary locale name, the "LANG=" text handed to the environment).
#pragma once

// One row of the locale table.
struct locale_table_row {
  char name[64];
  int code;     // language code (lang_code.h)
  int primary;  // 1 for the row whose name is exported as LANG for its language
};

inline constexpr int LOCALE_NAME_SIZE = 64;
inline constexpr int LOCALE_BUILTIN_ROWS = 27;
// The extension file's name, and its folder under ZEM_DIRECTORY.
inline constexpr const char LOCALE_EXT_FILE[] = "zem_i18n.res";

// Builds the locale table (built-in rows, then the extension file) and returns its row count.
// A second call prints "lang_locale_init: The locale table is already initialized!" and
// returns the count unchanged.
int lang_locale_init();

// Appends the extension file's rows, read once per process (keep 0 first empties the table).
// The file is "zem_i18n.res" in the current directory, else under ZEM_DIRECTORY in
// "text"; 0 after reading (or after finding it read already), -1 when no file can be opened
// (printed only when ZEM_DIRECTORY is set).
int langLoadExtTbl(int keep);

// The language code of the first row whose name matches `name` ignoring case; -1 for none,
// -2 for a null, empty or blank name (only bytes up to 0x20 or from 0x80).
int locale_find_name(const char* name);
// The name of the first row of language `code`, or an empty name.
const char* locale_find_code(int code);
// The name of the first primary row of language `code`, or an empty name.
const char* locale_primary_name(int code);

// The table's cached row count and one row, for callers that list it (null out of range).
int locale_table_count();
const locale_table_row* locale_table_row_at(int index);

// Determines locale and language (see above). Returns the table's answer for the locale
// name: its language code, -1 (unknown) or -2 (blank); 0 when no name was found.
int lang_determine_locale();

// The locale name to use: ZEM_LANG (exported as LANG=<value>), else LANG, else the primary
// locale name of the user's Windows language (exported likewise); null when none applies.
// A ZEM_LANG that is blank, or too long for the 64-byte "LANG=" text (btk_zem_lang_usable, the
// rule the Unicode start-up shares), is refused with the warning "WANRNING: ZEM_LANG=<value>
// is an invalid setting." and the next source decides.
const char* lang_locale_from_env();
