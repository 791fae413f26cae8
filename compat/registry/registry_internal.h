// The store's text form (registry_store.cpp), for the code that checks it from outside the
// unit: the reader of a store file and its writer. Not for use outside compat and its checks.
#pragma once

#include <string>

#include "compat/registry/registry.h"

// Reads the text of a store file into `root`. False when the text is not a store in the form
// registry.h records (the file is then corrupt); `root` is then unspecified.
bool compat_reg_store_parse(const std::string& text, compat_reg_key& root);
// The text of a store file holding `root`.
std::string compat_reg_store_serialize(const compat_reg_key& root);
