// The attribute read of the directory test.
//
// TEMPORARY STAND-IN: until the file layer's wide-path wrappers exist (pfa/stdfs, the only pfa
// module that is to call the compat file functions), the directory test reads attributes here.
// The real wrapper converts through the language layer and keeps the directory cache informed;
// path_is_directory then calls it and this file goes.
#pragma once

inline constexpr unsigned PFA_INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr unsigned PFA_FILE_ATTRIBUTE_DIRECTORY = 0x10u;

// The attributes of `path` (internal encoding) as GetFileAttributesW gives them, or
// PFA_INVALID_FILE_ATTRIBUTES when the path cannot be converted or read.
unsigned pfa_get_file_attributes_standin(const char* path);
