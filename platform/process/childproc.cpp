// Starting detached children. The buffers of the command, the command line, COMSPEC and TMP
// have fixed sizes (see the header); every text is measured before it is copied into one.
#include "platform/process/childproc.h"

#include <cstdarg>
#include <cstring>

#include "baselib/memory/memmgr.h"
#include "baselib/srcrtl/btkrtl.h"
#include "baselib/win32aw/btkwin32.h"
#include "compat/win32/console.h"
#include "compat/win32/handles.h"
#include "compat/win32/process.h"
#include "pfa/bridge/pfa_bridge.h"
#include "platform/diag/diag.h"
#include "platform/langtext/langfmt.h"

namespace {

constexpr size_t COMMAND_SIZE = 2048;
constexpr size_t COMMAND_LINE_SIZE = 2080;
constexpr size_t PATH_SIZE = 260;
constexpr DWORD STARTUP_SIZE = 68;  // the startup record of 32-bit Windows

// A copy of the `n` bytes at `text`, terminated, from the memory manager; null when memory runs out.
char* copy_of(const char* text, size_t n) {
  char* copy = static_cast<char*>(memmgr_getmem(n + 1));
  if (copy != nullptr) {
    std::memcpy(copy, text, n);
    copy[n] = '\0';
  }
  return copy;
}

// "left right" as a new string; null when memory runs out.
char* joined(const char* left, const char* right) {
  size_t a = std::strlen(left);
  size_t b = std::strlen(right);
  char* text = static_cast<char*>(memmgr_getmem(a + b + 2));
  if (text != nullptr) {
    std::memcpy(text, left, a);
    text[a] = ' ';
    std::memcpy(text + a + 1, right, b + 1);
  }
  return text;
}

// The value of the environment variable `name` when it is set and fits a path buffer.
const char* short_variable(const char* name) {
  const char* value = btk_getenv(name);
  return value != nullptr && std::strlen(value) < PATH_SIZE ? value : nullptr;
}

// 1 when the file layer finds `path` writable.
bool writable_directory(const char* path) {
  pfa* p = nullptr;
  if (pfa_alloc_zem_file(&p) != 0) return false;
  bool ok = pfa_set_name_string(p, path) == 0 && pfa_access(p, 2) > 0;
  pfa_free_zem_file(&p);
  return ok;
}

// Appends `text` to `line` (of `size` bytes, holding `used`) as one argument of a Windows
// command line, quoted so that the splitter gives back exactly `text`: backslashes are doubled
// only where a quote follows them. False, with `line` unchanged past `used`, when it does not fit.
bool append_as_one_argument(char* line, size_t size, size_t& used, const char* text) {
  size_t at = used;
  auto put = [&](char c, size_t n) {
    for (; n > 0; --n) {
      if (at + 1 >= size) return false;
      line[at++] = c;
    }
    return true;
  };
  if (!put('"', 1)) return false;
  for (const char* p = text;; ++p) {
    size_t backslashes = 0;
    while (*p == '\\') ++backslashes, ++p;
    if (*p == '\0') {
      if (!put('\\', 2 * backslashes)) return false;
      break;
    }
    if (*p == '"') {
      if (!put('\\', 2 * backslashes + 1) || !put('"', 1)) return false;
    } else if (!put('\\', backslashes) || !put(*p, 1)) {
      return false;
    }
  }
  if (!put('"', 1)) return false;
  line[at] = '\0';
  used = at;
  return true;
}

}  // namespace

int quote_if_needed(const char* text, char** result) {
  if (result == nullptr) return 2;
  size_t n = std::strlen(text);
  // A blank is a space or a tab: either splits an unquoted name into two arguments.
  if (std::strchr(text, '"') == nullptr && std::strpbrk(text, " \t") != nullptr) {
    *result = static_cast<char*>(memmgr_getmem(n + 3));
    if (*result == nullptr) return 2;
    (*result)[0] = '"';
    std::memcpy(*result + 1, text, n);
    (*result)[n + 1] = '"';
    (*result)[n + 2] = '\0';
    return 0;
  }
  *result = lang_strdup(text);
  return *result == nullptr ? 2 : 0;
}

int is_executable_path(const char* path) {
  pfa* p = nullptr;
  if (pfa_alloc_zem_file(&p) != 0) return 0;
  int answer = 0;
  if (pfa_set_name_string(p, path) == 0 && !pfa_is_directory(p)) {
    pfa_set_obj_type(p, -6);
    answer = pfa_access(p, 1) > 0 ? 1 : 0;
  }
  pfa_free_zem_file(&p);
  return answer;
}

int quote_command_program(const char* command, char** result) {
  *result = nullptr;
  if (std::strchr(command, ' ') == nullptr || std::strchr(command, '"') != nullptr) {
    *result = lang_strdup(command);
    return *result != nullptr;
  }
  // The candidates are the command up to each blank, then the whole command: the words joined
  // by single blanks, one more word at each step.
  for (size_t end = 0;; ++end) {
    if (command[end] != ' ' && command[end] != '\0') continue;
    char* candidate = copy_of(command, end);
    if (candidate == nullptr) return 0;
    bool found = is_executable_path(candidate) != 0;
    if (found) {
      char* quoted = nullptr;
      int status = quote_if_needed(candidate, &quoted);
      memmgr_freemem(candidate);
      if (status != 0) return 0;
      if (command[end] == '\0') {
        *result = quoted;
      } else {
        *result = joined(quoted, command + end + 1);
        memmgr_freemem(quoted);
      }
      return *result != nullptr;
    }
    memmgr_freemem(candidate);
    if (command[end] == '\0') break;
  }
  *result = lang_strdup(command);
  return 0;
}

int run_command_line(const char* command, int use_interpreter, int use_tmp_directory) {
  if (command == nullptr) return 0;
  char* quoted = nullptr;
  quote_command_program(command, &quoted);
  if (quoted == nullptr) return 0;

  char line[COMMAND_LINE_SIZE];
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = STARTUP_SIZE;
  bool allocated_console = false;
  bool ready = true;
  if (use_interpreter) {
    const char* interpreter = short_variable("COMSPEC");
    // The interpreter is a Linux program: it takes the command after "-c", whatever Windows
    // version the process reports (a shell has no environment-size switch to give it), and as
    // one argument, since a shell runs only the argument after "-c" (cmd takes the rest of its
    // line).
    size_t used = 0;
    if (interpreter != nullptr && std::strlen(interpreter) + 4 < sizeof line) {
      std::strcpy(line, interpreter);
      std::strcat(line, " -c ");
      used = std::strlen(line);
    }
    if (used == 0 || !append_as_one_argument(line, sizeof line, used, quoted)) {
      ready = false;
    } else {
      allocated_console = AllocConsole() != FALSE;
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
      startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
      if (startup.hStdInput == INVALID_HANDLE_VALUE || startup.hStdOutput == INVALID_HANDLE_VALUE ||
          startup.hStdError == INVALID_HANDLE_VALUE)
        ready = false;
    }
  } else if (std::strlen(quoted) >= sizeof line) {
    ready = false;
  } else {
    std::strcpy(line, quoted);
  }
  memmgr_freemem(quoted);

  BOOL created = FALSE;
  if (ready) {
    const char* directory = nullptr;
    if (use_tmp_directory) {
      const char* tmp = short_variable("TMP");
      if (tmp != nullptr && writable_directory(tmp)) directory = tmp;
    }
    PROCESS_INFORMATION info{};
    created = btk_CreateProcess(nullptr, line, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, directory,
                                &startup, &info);
    if (created) {
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
    }
  }
  if (allocated_console) FreeConsole();
  return created ? 1 : 0;
}

int zem_start_background_process(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const char* text = lang_vsprintf(nullptr, format, args);
  va_end(args);
  if (text == nullptr) {
    fatal_error("zem_start_background_process", "bad format %s", format);
    return 0;
  }
  char command[COMMAND_SIZE];
  size_t n = std::strlen(text);
  if (n >= sizeof command) return 0;
  std::memcpy(command, text, n + 1);
  return run_command_line(command, 0, 1);
}
