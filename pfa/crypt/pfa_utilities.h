// Small services of the file layer beside the encrypted copy: the byte move that answers its
// destination. The date conversion and the search of an int array, which the platform layer
// calls too, are declared in pfa/bridge/pfa_bridge.h.
#pragma once

// Copies `count` bytes from `source` to `destination`, which may overlap; nothing for a count
// of 0 or less. Answers `destination`.
void* pfa_move_bytes(void* destination, const void* source, int count);
