// Command-line splitting and environment blocks (compat/win32/process). The whole input is a
// command line: split, quoted again by the rules a caller would use, and split again, it must
// give the same arguments. It is also read as an environment block, narrow and wide (closed
// with its two terminators): what reads must read the same when written back in either form.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/text/utf16.h"
#include "compat/win32/process.h"
#include "compat/win32/process_internal.h"
#include "fuzz/fuzz_check.h"

namespace {

// The program name: plain when it has no blank and does not start with a quote; quoted when
// it holds no quote; otherwise it cannot be written (false).
bool quote_program(const std::string& arg, std::string& out) {
  const bool blank = arg.find_first_of(" \t") != std::string::npos;
  if (!arg.empty() && !blank && arg[0] != '"') {
    out += arg;
    return true;
  }
  if (arg.find('"') != std::string::npos) return false;
  out += '"' + arg + '"';
  return true;
}

// Any other argument, always in quotes: backslashes before a quote or the closing quote doubled,
// a quote escaped.
void quote_argument(const std::string& arg, std::string& out) {
  out += '"';
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, '\\');
  out += '"';
}

void check_command_line(const std::string& line) {
  const std::vector<std::string> args = compat_split_command_line(line);
  if (args.empty()) {
    FUZZ_CHECK(line.find_first_not_of(" \t") == std::string::npos);
    return;
  }
  std::string again;
  if (!quote_program(args[0], again)) return;
  for (size_t i = 1; i < args.size(); ++i) {
    again += ' ';
    quote_argument(args[i], again);
  }
  FUZZ_CHECK(compat_split_command_line(again) == args);
}

template <class Unit>
std::vector<Unit> block_of(const std::vector<std::basic_string<Unit>>& entries) {
  std::vector<Unit> block;
  for (const auto& e : entries) {
    block.insert(block.end(), e.begin(), e.end());
    block.push_back(0);
  }
  block.push_back(0);
  if (entries.empty()) block.push_back(0);
  return block;
}

void check_entries(const std::vector<std::string>& entries) {
  for (const std::string& e : entries) FUZZ_CHECK(!e.empty() && e.find('\0') == std::string::npos);
  std::vector<std::string> again;
  FUZZ_CHECK(compat_read_environment_block(block_of(entries).data(), false, again));
  FUZZ_CHECK(again == entries);
  std::vector<std::u16string> wide;
  for (const std::string& e : entries) {
    wide.emplace_back();
    FUZZ_CHECK(compat_utf8_to_utf16(e.data(), e.size(), wide.back()));
  }
  again.clear();
  FUZZ_CHECK(compat_read_environment_block(block_of(wide).data(), true, again));
  FUZZ_CHECK(again == entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_command_line(std::string(reinterpret_cast<const char*>(data), size));

  // The bytes as a narrow block, in a buffer that ends with the block's two terminators.
  std::unique_ptr<char[]> narrow(new char[size + 2]);
  std::memcpy(narrow.get(), data, size);
  narrow[size] = narrow[size + 1] = 0;
  std::vector<std::string> entries;
  if (compat_read_environment_block(narrow.get(), false, entries)) check_entries(entries);

  const size_t count = size / 2;
  std::unique_ptr<char16_t[]> wide(new char16_t[count + 2]);
  for (size_t i = 0; i < count; ++i) wide[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  wide[count] = wide[count + 1] = 0;
  entries.clear();
  if (compat_read_environment_block(wide.get(), true, entries)) check_entries(entries);
  return 0;
}
