// The file-layer service the message front ends call before the file layer has it (see the
// block of platform/langtext in pfa/bridge/pfa_bridge.h).
//
// TEMPORARY STAND-IN: the real path_set_separators belongs to the file-type module, which adds
// the table of file types, the directory test and the other path helpers around it.
#include "pfa/bridge/pfa_bridge.h"

void path_set_separators(char* text, int style) {
  if (text == nullptr || (style != 3 && style != 4)) return;
  const char to = style == 3 ? '/' : '\\';
  const char other = style == 3 ? '\\' : '/';
  for (char* p = text; *p != 0; ++p) {
    if (*p == other || *p == '|') *p = to;
  }
}
