// Test seams of the registry: where the store files live, and what the registry holds open.
// Nothing in the production tool calls these.
#pragma once

#include <cstddef>
#include <string>

// The folder that holds the store files in place of <config>/morvik; null goes back to the
// user's folder. Either way the process forgets what it had read (and which damage it has
// reported), so the next call reads the files again, as a new process would.
void compat_registry_set_store_dir(const char* dir);
// The folder in use.
std::string compat_registry_store_dir();
// Keys open through handles of the registry.
size_t compat_registry_open_key_count();
// Store files written and flushed to the disk before their rename, since the process started.
size_t compat_registry_files_flushed();
