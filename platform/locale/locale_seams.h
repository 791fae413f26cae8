// Test seams of the process language and the locale table: tests (and the extension-file fuzz
// target) run the once-per-process determination many times in one process, so they put the
// state back to its start first.
#pragma once

// The language state and the custom-locale decision as at start (language -1, flags 0).
void lang_state_reset();
// The locale table and the extension file's done flag as at start (no table), and no locale
// name chosen.
void locale_table_reset();

// The Japanese flag (1 while the language is JAPANESE) and the locale name the last
// determination chose (null for none).
int lang_japanese_flag();
const char* locale_chosen_name_of_determination();
