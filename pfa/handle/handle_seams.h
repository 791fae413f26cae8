// Test seams of the pfa handle: the list of location-type registrations that the first
// allocation of the process runs, and a way to run the first-allocation set-up again.
// Only the file layer and its tests include this header.
#pragma once

using pfa_loc_registration = void (*)();

// Replaces the registration list (null and 0: the production list); returns nothing. Takes
// effect at the next first-allocation set-up.
void pfa_handle_set_registrations(const pfa_loc_registration* list, int count);
// Makes the next allocation run the first-allocation set-up again.
void pfa_handle_rearm_first_allocation();

// Turns the allocation ledger on (entry count 0, nothing recorded) or off (-1), forgetting what
// it held; the number of records it counts as live.
void pfa_handle_set_ledger(int on);
int pfa_handle_ledger_live();
