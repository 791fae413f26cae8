// Test seam of the registry values: the cached highest registered version.
#pragma once

// Forgets the cached number, so that the next register_version_extensions reads it from the
// registry again, as a new process would.
void regval_forget_registered_versions();
