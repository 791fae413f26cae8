// Sorting of arrays of pointers with a comparator that takes a context. The order of equal
// elements is not kept.
#pragma once

// Negative when `a` goes before `b`.
using btk_qsort_compare = int (*)(const void* a, const void* b, void* context);

// Sorts the n pointers of `array`; the comparator gets a null context.
void btk_qsort(int n, btk_qsort_compare compare, void** array);
// Sorts array[low] to array[high], both included.
void btk_qsort_range(int low, int high, btk_qsort_compare compare, void** array, void* context);
