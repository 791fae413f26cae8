// Test seams of the location-type registry. Only the file layer and its tests include this.
#pragma once

// Forgets every registration: all rows zero-filled again, no type being registered.
void pfaloc_reset_registry();
