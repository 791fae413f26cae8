// Python 3 as a reference for the conversion tests: its output for a program and arguments, and
// the hex form the tests pass bytes in. An empty answer means python3 could not run (the tests
// fail then: the build requires it).
#pragma once

#include <cstdio>
#include <string>

inline std::string python3_output(const std::string& program, const std::string& args = "") {
  FILE* pipe = popen(("python3 -c '" + program + "' " + args + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) return "";
  return out;
}

inline std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

inline std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}
