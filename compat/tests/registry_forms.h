// The registry store's text forms spelled out for the tests, from the checksums the store's
// documentation names (FNV-1a of 32 and 64 bits), independently of the store's own writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace registry_forms {

inline std::string hex(uint64_t v, int digits) {
  char text[24];
  snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(v));
  return text;
}

inline uint32_t fnv32(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

inline uint64_t fnv64(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A store file of the current form: its first line, the key and value lines, the end line.
inline std::string store(const std::string& lines, uint64_t generation) {
  std::string text = "morvik-registry 3 " + std::to_string(generation) + "\n" + lines;
  return text + "end " + hex(fnv64(text), 16) + "\n";
}

// The first line of a log of the current form, continuing the file of `generation`.
inline std::string log_header(uint64_t generation) {
  std::string head = "morvik-registry-log 2 " + hex(generation, 16);
  return head + " " + hex(fnv32(head), 8) + "\n";
}

// A record of the current form holding `lines`.
inline std::string record(const std::string& lines) {
  std::string head = "r " + std::to_string(lines.size()) + " " + hex(fnv32(lines), 8);
  return head + " " + hex(fnv32(head), 8) + "\n" + lines;
}

// The older log form: its first line names the file's text by its hash; a record ends with
// its checksum line.
inline std::string old_log_header(const std::string& file_text) {
  return "morvik-registry-log 1 " + hex(fnv64(file_text), 16) + "\n";
}
inline std::string old_record(const std::string& lines) { return lines + "e " + hex(fnv32(lines), 8) + "\n"; }

}  // namespace registry_forms
