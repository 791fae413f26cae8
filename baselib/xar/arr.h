// Insertion and deletion inside a plain array that its caller sizes and counts: the elements
// behind the place shift, and the caller's count follows. Misuse ends the process through the
// memory manager's fatal report.
#pragma once

// Opens n elements at `position` (0 to *count), copied from `source` or zeroed when it is null,
// and raises *count by n; returns the first of them. The storage must already hold *count + n
// elements, and `source` must not lie in the part that moves.
void* arr_insert(void* base, int element_size, int* count, int position, int n, const void* source);

// Removes n elements at `position`, copying them first to `destination` when it is not null,
// and lowers *count by n; returns the element now at `position`. The vacated tail keeps its
// old bytes.
void* arr_delete(void* base, int element_size, int* count, int position, int n, void* destination);
