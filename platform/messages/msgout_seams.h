// Test seam of the console messages: forgets the remembered platform answer, so that a test
// (in a child of a process that asked already) can ask again under another version seam.
#pragma once

void msgout_forget_platform();
