// Process helpers that compat's runtime and Windows layers share (the streams unit's command
// pipes, CreateProcess, the temporary-name rules): private to compat, never included above it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "compat/paths/path_model.h"

// Resolves a name taken from the environment (PATH entries, COMSPEC, TMP, TEMP): a Windows
// name, except that one rooted without a drive is read on C:.
bool compat_resolve_env_name(const char* value, compat_path& out, DWORD& error);

// The directories of a search list as PATH holds it: ';' separates, and so does ':' unless it
// is the colon of a drive letter at the start of an entry, so that Windows and Linux values
// both work. Empty entries are dropped.
std::vector<std::string> compat_split_search_list(const char* list);
// For the streams unit: the Linux path of the command interpreter, false when there is none.
bool compat_command_interpreter(std::string& linux_path);
// Starts INTERPRETER -c command in the current directory with the child's descriptor
// child_fd (0 or 1) taken from parent_fd. Returns the child's id, or -1 with errno set.
pid_t compat_start_command(const char* command, int child_fd, int parent_fd);
// The exit code of a status from waitpid, 128 + N for a child killed by signal N.
int compat_exit_code(int wait_status);
