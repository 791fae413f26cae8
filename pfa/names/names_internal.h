// What the units of the names share.
#pragma once

// filetype_code_by_ext, remembering the last extension asked on this thread: a parse asks for
// the same extension twice (the split, then the object-type decision), and the table is constant.
int names_code_by_ext(const char* extension);
