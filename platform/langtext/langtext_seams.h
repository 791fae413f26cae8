// Test seams of platform/langtext: what nothing in the system sets, and the once-made decisions
// of the case mapping, which a test that changes the language or the Unicode switch makes again.
#pragma once

// Replaces the extra identifier characters (a zero-terminated list, copied; at most 15 units,
// null empties it) and sets the angle-group switch.
void langtext_seam_set_ident_rules(const char16_t* extra, int angle_groups);
// Forgets the wide-range and narrow-range decisions, as at start.
void langtext_seam_reset_case_ranges();
