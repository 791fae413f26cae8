// The location strings of the two file-system location types: the form a Windows program
// writes ("C:\dir\", "\\host\share\dir\") and the neutral slash form that names the same place
// on any machine ("///C/dir/", "//host/share/dir/"). A text that does not fit the caller's
// buffer is refused whole (1), so composition never yields a cut location.
#include <cstring>

#include "pfa/names/pfa_names.h"
#include "pfa/stdfs/pfafs.h"
#include "pfa/stdfs/pfafs_internal.h"

namespace {

bool arguments_ok(const pfa* p, const char* buffer, const short* length, int capacity) {
  return pfa_is_valid(p) && buffer != nullptr && length != nullptr && *length >= 0 && *length < capacity;
}

// The path in backslash form ("\dir\sub\"), "elem/.." steps removed; its length.
size_t path_text(pfa* p, char* out) {
  int length = 0;
  if (pfa_get_path_text(p, out, &length) != PFA_OK) out[0] = '\0';
  return static_cast<size_t>(length);
}

// The path part of a neutral string, appended to `out`. A relative path whose steps cancel
// ("a/../") is the empty path it comes to, never the root "/".
void add_path_part(pfafsTextOut& out, const pfa* p) {
  const int n = pfafs_component_length(p, PFA_PATH);
  if (pfafs_component_is(p, PFA_PATH, "/")) {
    out.add("/");
    return;
  }
  char path[PFA_NAME_SIZE];
  std::memcpy(path, p->name + p->components[PFA_PATH].start, static_cast<size_t>(n));
  path[n] = '\0';
  pfa_collapse_dotdot(path);
  const size_t k = std::strlen(path);
  if (k == 0) {
    if (!pfafs_component_empty(p, PFA_HOST) || !pfafs_component_empty(p, PFA_DEVICE)) out.add("|");
    return;
  }
  out.add(path, k);
  if (path[k - 1] != '/') out.add("/");
}

}  // namespace

int pfafs_get_location_string(pfa* p, char* buffer, short* length, int capacity) {
  if (!arguments_ok(p, buffer, length, capacity)) return PFA_INVALID;
  char path[PFA_NAME_SIZE];
  const size_t path_length = path_text(p, path);
  const bool host = !pfafs_component_empty(p, PFA_HOST);
  const bool device = !pfafs_component_empty(p, PFA_DEVICE);
  pfafsTextOut out(buffer, length, capacity);
  if (host && !device) {
    if (path[0] == '\\') path[0] = '/';
    out.add_component(p, PFA_HOST);
    out.add(":");
  } else if (host) {
    out.add("\\\\");
    out.add_component(p, PFA_HOST);
    out.add("\\");
    out.add_component(p, PFA_DEVICE);
    out.add("$");
  } else if (pfafs_component_is(p, PFA_DEVICE, "/")) {
    out.add("pfafs:drives");
    return out.finish();
  } else if (device) {
    out.add_component(p, PFA_DEVICE);
    out.add(":");
  }
  out.add(path, path_length);
  return out.finish();
}

int pfafs_get_neutral_location(pfa* p, char* buffer, short* length, int capacity) {
  if (!arguments_ok(p, buffer, length, capacity)) return PFA_INVALID;
  pfafsTextOut out(buffer, length, capacity);
  if (!pfafs_component_empty(p, PFA_HOST)) {
    out.add("/////");
    out.add_component(p, PFA_HOST);
  }
  if (pfafs_component_is(p, PFA_DEVICE, "/")) {
    out.add("pfafs:drives");
    return out.finish();
  }
  if (!pfafs_component_empty(p, PFA_DEVICE)) {
    out.add("///");
    out.add_component(p, PFA_DEVICE);
  }
  add_path_part(out, p);
  return out.finish();
}

int pfafs_unc_get_location_string(pfa* p, char* buffer, short* length, int capacity) {
  if (!arguments_ok(p, buffer, length, capacity)) return PFA_INVALID;
  char path[PFA_NAME_SIZE];
  const size_t path_length = path_text(p, path);
  pfafsTextOut out(buffer, length, capacity);
  // Host and device keep their slashes ("//host", "/share"): written as backslashes.
  const pfa_range& host = p->components[PFA_HOST];
  out.add_backslashed(p->name + host.start, static_cast<size_t>(p->components[PFA_DEVICE].end - host.start));
  out.add(path, path_length);
  return out.finish();
}

int pfafs_unc_get_neutral_location(pfa* p, char* buffer, short* length, int capacity) {
  if (!arguments_ok(p, buffer, length, capacity)) return PFA_INVALID;
  pfafsTextOut out(buffer, length, capacity);
  out.add_component(p, PFA_HOST);
  out.add_component(p, PFA_DEVICE);
  add_path_part(out, p);
  return out.finish();
}

int pfafs_append_path_part(short* length, pfa* p, char* buffer, int capacity) {
  if (!arguments_ok(p, buffer, length, capacity)) return PFA_INVALID;
  pfafsTextOut out(buffer, length, capacity);
  add_path_part(out, p);
  return out.finish();
}
