// Child processes: a command line started as a detached background process, never waited for.
// The leading words of the command that name an executable file are found and quoted; the
// command may run through the interpreter named by COMSPEC, and the TMP directory may become
// its working directory. Memory comes from the memory manager; file tests go through the file
// layer's handles.
//
// Limits: the formatted command of zem_start_background_process holds at most 2047 bytes, the
// command line with the interpreter 2079, COMSPEC and TMP 259. A longer command is refused
// (nothing starts, the answer is 0), never cut; a longer COMSPEC counts as missing and a longer
// TMP as unusable.
#pragma once

// Formats the command with lang_vsprintf and starts it with run_command_line (no interpreter,
// TMP as working directory). The result of run_command_line; 0 when formatting fails (reported
// through fatal_error), the format is null or the command is too long.
int zem_start_background_process(const char* format, ...);

// Starts `command` as a detached process. With `use_interpreter`, through "COMSPEC -c command"
// (COMSPEC names a Linux interpreter, which takes "-c" on every Windows version the process
// reports) with the process's standard handles; with
// `use_tmp_directory`, in TMP when TMP is set and writable. Non-zero when the process was
// created; 0 for a null command, a missing COMSPEC, an unusable standard handle, a command too
// long, or a failed creation. Nothing is printed.
int run_command_line(const char* command, int use_interpreter, int use_tmp_directory);

// Quotes the program part of `command`: when the command has blanks and no double quote, the
// shortest run of leading words (joined by single blanks) that names an executable file is put
// in double quotes (when it holds a blank) and the rest follows after a blank. *result is a new
// string from memmgr_getmem that the caller frees (null when memory runs out). 1 when such a
// run was found or no quoting is needed, 0 when none names an executable file (the result is
// then an unchanged copy) or memory runs out.
int quote_command_program(const char* command, char** result);

// A new copy of `text` in *result: "\"text\"" when it has a blank (a space or a tab) and no
// double quote, else unchanged. 0 on success; 2 when `result` is null or memory runs out.
int quote_if_needed(const char* text, char** result);

// 1 when `path` names a file, not a directory, that the file layer finds executable; else 0.
int is_executable_path(const char* path);
