// What the units of the names share.
#pragma once

// filetype_code_by_ext, remembering the last extension asked on this thread: a parse asks for
// the same extension twice (the split, then the object-type decision), and the table is constant.
int names_code_by_ext(const char* extension);

// Removes the "elem/.." steps of `text` (length bytes, NUL-terminated) after its first `prefix`
// bytes, the location, which no step removes; answers the length left. A run of separators is
// no element: the ".." of "a//.." removes a, and the separators after a removed ".." go with
// it ("a/..//x" is "x", never the rooted "/x"). A ".." after a ".." stays, and so does one at
// the root -- right after the prefix, or after nothing but separators -- which sets *at_root.
// *removed (when not null) tells whether a step was removed.
int names_remove_dotdot(char* text, int length, int prefix, bool* at_root, bool* removed);
