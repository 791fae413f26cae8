// Public entries of the runtime-library dispatch table used so far.
//
// TEMPORARY STAND-IN: these call the Microsoft-shaped runtime of compat directly. The dispatch
// table with its lazy cells and fills replaces this file.
#pragma once

char* btk_getenv(const char* name);
int btk_putenv(const char* text);
