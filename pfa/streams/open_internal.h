// What the units of opening and closing share. Only pfa/streams and its tests include this.
#pragma once

#include "pfa/handle/pfa_handle.h"

// Gives the listing that the directory pfa `p` holds of the directory cache (PFA_F_LISTING_CACHED)
// back to the row of `path`: p's handle is emptied, the flag cleared, and the row's pfa is no
// longer marked lent. A row that cannot be found is reported.
void pfa_give_back_listing(pfa* p, const char* path);
