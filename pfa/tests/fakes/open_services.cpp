// Test-only fakes of the neighbours that opening, closing and the version scans call and that
// are not merged yet: the per-drive rows. The pfa services are the real ones.
#include <cstring>

#include "pfa/handle/pfa_attached.h"
#include "pfa/handle/pfa_internal.h"
#include "pfa/loc/pfaloc.h"
#include "pfa/names/pfa_names.h"
#include "pfa/streams/open_pending.h"
#include "pfa/streams/pfa_open.h"
#include "pfa/tests/fakes/open_fakes.h"

namespace open_fakes {
std::vector<std::string> noted_changes;
int cache_debug = 0;
int drive_types[26];

void reset() {
  noted_changes.clear();
  cache_debug = 0;
  for (int& type : drive_types) type = 0;
  drive_types['C' - 'A'] = 3;
}

}  // namespace open_fakes

nt_drive_row* nt_drive_info(char letter) {
  static nt_drive_row rows[26];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z' || open_fakes::drive_types[letter - 'A'] == 0) return nullptr;
  nt_drive_row& row = rows[letter - 'A'];
  row.info.letter = letter;
  row.info.drive_type = open_fakes::drive_types[letter - 'A'];
  return &row;
}
