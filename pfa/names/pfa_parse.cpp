// Parsing a text into a pfa: expansion of $NAME and ~, the claim of the location, the split into
// name, type, version and private part, and the decision of the object type.
#include <cstring>

#include "baselib/srcrtl/btkrtl.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/filetypes.h"
#include "pfa/names/names_internal.h"
#include "pfa/names/pathutil.h"
#include "pfa/names/pfa_names.h"
#include "pfa/services/pfa_services.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/versions/pfa_versions.h"
#include "platform/diag/diag.h"
#include "platform/langtext/langcase.h"
#include "platform/langtext/langconv.h"

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Whether the name has characters beyond its identifier prefix: 1 yes, 0 no, -1 when it does not
// convert to UTF-16. ASCII text widens to the units of its bytes, whatever the conversion, so its
// prefix is measured as it stands.
int beyond_identifier(const char* name) {
  int units = 0;
  for (; name[units] != '\0'; ++units) {
    if (static_cast<unsigned char>(name[units]) >= 0x80 || units >= PFA_NAME_SIZE - 1) {
      char16_t wide[PFA_NAME_SIZE];
      if (local_to_wide(wide, name) == nullptr) return -1;
      units = 0;
      while (wide[units] != 0) ++units;
      return lang_ident_length(wide) < units ? 1 : 0;
    }
  }
  return lang_ident_length_ascii(name) < units ? 1 : 0;
}

// The object type that the extension's code gives a parsed name of `name` (length n) with the
// type text `type` (length t).
int decide_object_type(pfa* p, int code, const char* name, int n, const char* type, int t, int case_check) {
  if (code == -2 || code == -1 || n == 0) return PFA_OBJ_FILE;
  // Only a name that ends with '>' can be an instance name.
  if (name[n - 1] == '>' && filetype_has_instances(code)) {
    char inner[PFA_NAME_SIZE], outer[PFA_NAME_SIZE];
    if (split_angle_name(name, inner, outer) == 0 && outer[0] != '\0') {
      p->flags |= PFA_F_INSTANCE;
      return code;
    }
  }
  int maximum = filetype_max_name_length(code);
  if (filetype_allows_any_name(code)) return n < PFA_NAME_THRESHOLD || n < maximum ? code : PFA_OBJ_FILE;
  if (case_check && !filetype_keeps_case(code)) {
    for (int i = 0; i < n; ++i)
      if (is_upper(name[i])) return PFA_OBJ_FILE;
    for (int i = 0; i < t; ++i)
      if (is_upper(type[i])) return PFA_OBJ_FILE;
  }
  if (n >= PFA_NAME_THRESHOLD && n >= maximum) return PFA_OBJ_FILE;
  return beyond_identifier(name) == 1 ? PFA_OBJ_FILE : code;
}

}  // namespace

int pfa_expand_env(const char* text, char* out) {
  if (text == nullptr || out == nullptr) return 0;
  size_t length = std::strlen(text);
  if (length >= static_cast<size_t>(PFA_NAME_SIZE)) return 0;
  std::memcpy(out, text, length + 1);
  size_t running = length;
  size_t from = 0;
  for (;;) {
    char* dollar = std::strchr(out + from, '$');
    if (dollar == nullptr) return 1;
    char* name = dollar + 1;
    size_t name_length = std::strcspn(name, "/\\.]");
    bool terminated = name[name_length] != '\0';
    const char* value = nullptr;
    if (name_length > 0) {
      char variable[PFA_NAME_SIZE];
      std::memcpy(variable, name, name_length);
      variable[name_length] = '\0';
      value = btk_getenv(variable);
    }
    if (value == nullptr) {
      if (!terminated) return 1;
      from = static_cast<size_t>(name + name_length - out);
      continue;
    }
    size_t value_length = std::strlen(value);
    running = running + value_length - name_length;
    if (running >= static_cast<size_t>(PFA_NAME_SIZE)) return 0;
    size_t before = static_cast<size_t>(dollar - out);
    char* rest = name + name_length;
    std::memmove(out + before + value_length, rest, std::strlen(rest) + 1);
    std::memcpy(out + before, value, value_length);
    if (!terminated) return 1;
    from = before + value_length;
  }
}

int pfa_expand_home(const char* text, char* out) {
  if (text == nullptr || out == nullptr) return 0;
  size_t length = std::strlen(text);
  if (length >= static_cast<size_t>(PFA_NAME_SIZE)) return 0;
  if (text[0] != '~') {
    std::memmove(out, text, length + 1);
    return 1;
  }
  if (text[1] != '\0' && text[1] != '/' && text[1] != '\\') return 0;
  char rest[PFA_NAME_SIZE];
  std::memcpy(rest, text[1] == '\0' ? text + 1 : text + 2, std::strlen(text[1] == '\0' ? text + 1 : text + 2) + 1);
  pfa home;
  pfa_init_fresh(&home);
  int ok = pfa_home_dir(&home) == PFA_OK && pfa_get_full_name(&home, out) == PFA_OK;
  pfa_clear(&home);
  if (!ok) {
    out[0] = '\0';
    return 0;
  }
  size_t n = std::strlen(out), r = std::strlen(rest);
  if (n + r >= static_cast<size_t>(PFA_NAME_SIZE)) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out + n, rest, r + 1);
  return 1;
}

namespace {

// pfa_parse_name of a valid record that is not open and holds nothing to release (cleared, or
// fresh), for a text of text_length bytes, less than PFA_NAME_SIZE.
int parse_cleared(pfa* p, int location_type, const char* text, size_t text_length, int case_check, int hint) {
  char work[PFA_NAME_SIZE];
  std::memcpy(work, text, text_length + 1);

  p->magic = PFA_MAGIC;
  p->name[0] = '\0';
  for (pfa_range& r : p->components) r = {0, 0};
  p->obj_type = PFA_OBJ_UNKNOWN;
  p->version = 0;

  short consumed = 0;
  if (location_type != NoLocation) {
    int r = pfa_claim_location(location_type, p, work, &consumed);
    if (r != PFA_OK) return r;
  }
  const char* rest = work + consumed;
  int rest_length = static_cast<int>(text_length) - consumed;
  if (rest_length <= 0) return pfa_set_obj_type_low(PFA_OBJ_DIRECTORY, p);

  int name_end = rest_length, type_start = -1, private_start = -1;
  int version = 0, object = PFA_OBJ_FILE;
  if (rest[0] != '.' && hint != 1) {
    // The private part follows the last '|' (more than one is reported); the last two dots
    // before the first '|' end the name and the type.
    int bar = -1, last_dot = -1, previous_dot = -1;
    const char* end = rest + rest_length;
    const auto* first_bar = static_cast<const char*>(std::memchr(rest, '|', static_cast<size_t>(rest_length)));
    for (const char* b = first_bar; b != nullptr; b = static_cast<const char*>(std::memchr(b + 1, '|', static_cast<size_t>(end - b - 1)))) {
      if (bar >= 0) dbg_err_crash("pfa_parse_PRIVATE_in_ctpfa", "not expecting two");
      bar = static_cast<int>(b - rest);
    }
    for (int i = (first_bar != nullptr ? static_cast<int>(first_bar - rest) : rest_length) - 1; i >= 0; --i) {
      if (rest[i] != '.') continue;
      if (last_dot >= 0) {
        previous_dot = i;
        break;
      }
      last_dot = i;
    }
    int main_end = rest_length;
    if (bar >= 0 && bar + 1 < rest_length) {
      private_start = bar + 1;
      main_end = bar;
    } else if (last_dot >= 0 && last_dot + 1 < rest_length &&
               (version = pfa_parse_short(rest + last_dot + 1)) != 0) {
      main_end = last_dot;
      last_dot = previous_dot;
    }
    name_end = main_end;
    int code = -2;
    if (last_dot >= 0 && last_dot + 1 < main_end) {
      type_start = last_dot + 1;
      name_end = last_dot;
      char type[PFA_NAME_SIZE];
      std::memcpy(type, rest + type_start, main_end - type_start);
      type[main_end - type_start] = '\0';
      code = names_code_by_ext(type);
    }
    char name[PFA_NAME_SIZE];
    std::memcpy(name, rest, name_end);
    name[name_end] = '\0';
    object = decide_object_type(p, code, name, name_end, type_start >= 0 ? rest + type_start : "",
                                type_start >= 0 ? main_end - type_start : 0, case_check);
    if (type_start >= 0) {
      int r = pfa_set_component(PFA_TYPE, p, rest + type_start, main_end - type_start, 0);
      if (r != PFA_OK) return r;
    }
  }
  int r = pfa_set_component(PFA_NAME, p, rest, name_end, 0);
  if (r != PFA_OK) return r;
  if (private_start >= 0) {
    r = pfa_set_component(PFA_PRIVATE, p, rest + private_start, rest_length - private_start, 0);
    if (r != PFA_OK) return r;
  } else {
    p->version = static_cast<int16_t>(version);
  }
  p->obj_type = object;
  return PFA_OK;
}

}  // namespace

int pfa_parse_name(pfa* p, int location_type, const char* text, int /*copy*/, int case_check, int hint) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (p->flags & PFA_F_OPEN) return PFA_IS_OPEN;  // the stream and its OS file would be lost
  if (text == nullptr) return PFA_BAD_ARGUMENT;
  size_t text_length = std::strlen(text);
  if (text_length >= static_cast<size_t>(PFA_NAME_SIZE)) return PFA_BAD_ARGUMENT;
  pfa_clear(p);
  return parse_cleared(p, location_type, text, text_length, case_check, hint);
}

int pfa_parse_name_ex(pfa* p, int location_type, const char* text, int case_check, int hint) {
  if (text == nullptr) return PFA_BAD_ARGUMENT;
  return pfa_parse_name(p, location_type, text, 1, case_check, hint);
}

int pfa_finish_parse(pfa* p, int hint, int kept) {
  if (!pfa_is_valid(p) || p->obj_type != PFA_OBJ_UNKNOWN) return PFA_INVALID;
  char name[PFA_NAME_SIZE];
  pfa_get_component(p, PFA_NAME, name, sizeof name);
  int any_name = name[0] == '.' || beyond_identifier(name) != 0 ? 1 : 0;
  pfa_obj_type_from_ext(p, static_cast<int>(std::strlen(name)), any_name);
  if (kept != PFA_OBJ_UNKNOWN && kept != p->obj_type) p->obj_type = kept;
  if (hint != 0 && pfa_is_local_host(p) == 1 &&
      (hint == 1 || pfaloc_call_F(p, PfaIsFolder) == PFA_FOLDER))
    return pfa_set_obj_type_low(PFA_OBJ_DIRECTORY, p);
  return PFA_OK;
}

namespace {

// The parse of pfa_set_from_string into `made`, a fresh record: expansion, parse, resolution
// against the base, object type. *joined tells whether the name was joined onto the base.
int parse_resolved(pfa* made, pfa* base, const char* text, size_t length, int hint, bool* joined) {
  int r;
  if (text[0] != '~' && std::memchr(text, '$', length) == nullptr) {
    // Nothing to expand: both expansions would hand the text on as it stands.
    r = parse_cleared(made, -1, text, length, 0, hint);
  } else {
    char expanded[PFA_NAME_SIZE], homed[PFA_NAME_SIZE];
    if (!pfa_expand_env(text, expanded)) return PFA_BAD_ARGUMENT;
    if (!pfa_expand_home(expanded, homed)) return PFA_BAD_ARGUMENT;
    r = parse_cleared(made, -1, homed, std::strlen(homed), 0, hint);
  }
  if (r != PFA_OK) return r;
  int type = 0;
  // The base is asked first: without one (most callers) the absolute test is never needed.
  if (pfa_is_valid(base) && pfa_has_location(&type, base) && !pfa_is_absolute(made) && !pfafs_is_drive_relative(made)) {
    *joined = true;
    if (base->obj_type == PFA_OBJ_DIRECTORY) {
      r = pfa_resolve_relative(made, base, made);
    } else {
      pfa parent;
      pfa_init_fresh(&parent);
      r = pfa_make_parent(base, &parent);
      if (r == PFA_OK) r = pfa_resolve_relative(made, &parent, made);
      pfa_clear(&parent);
    }
    if (r != PFA_OK) return r;
  }
  if (made->obj_type == PFA_OBJ_DIRECTORY && made->components[PFA_NAME].start == made->components[PFA_NAME].end)
    return PFA_OK;
  int kept = made->obj_type;
  made->obj_type = PFA_OBJ_UNKNOWN;
  return pfa_finish_parse(made, hint, kept);
}

}  // namespace

int pfa_set_from_string(pfa* p, pfa* base, const char* text, int hint) {
  if (!pfa_is_valid(p)) return PFA_INVALID;
  if (p == pfa_cur_dir_record || text == nullptr) return PFA_BAD_ARGUMENT;
  const size_t length = std::strlen(text);
  if (length >= static_cast<size_t>(PFA_NAME_SIZE)) return PFA_BAD_ARGUMENT;
  if (p->flags & PFA_F_OPEN) return PFA_IS_OPEN;  // the stream and its OS file would be lost
  // A text too long once composed is refused as a text too long (9); one made too long by the
  // join, as a join is (4).
  int too_long = PFA_BAD_ARGUMENT;
  return names_change_on_copy(p, nullptr, too_long, [base, text, length, hint, &too_long](pfa* made) {
    bool joined = false;
    const int r = parse_resolved(made, base, text, length, hint, &joined);
    if (joined) too_long = PFA_TOO_LONG;
    return r;
  });
}

int pfa_set_name_string(pfa* p, const char* text) { return pfa_set_from_string(p, nullptr, text, -1); }
