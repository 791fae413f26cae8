// Quicksort on the middle element, partitioned from both ends; ranges of nine or fewer elements
// are left to an insertion sort. No element outside the range is read, whatever the comparator
// answers. Only the smaller side of a partition is sorted by recursion, so the stack stays
// logarithmic in n.
#include "baselib/xar/qsort.h"

#include <utility>

namespace {

void insertion_sort(int low, int high, btk_qsort_compare compare, void** array, void* context) {
  for (int k = low + 1; k <= high; ++k) {
    void* moving = array[k];
    int m = k;
    for (; m > low && compare(moving, array[m - 1], context) < 0; --m) array[m] = array[m - 1];
    array[m] = moving;
  }
}

}  // namespace

void btk_qsort(int n, btk_qsort_compare compare, void** array) { btk_qsort_range(0, n - 1, compare, array, nullptr); }

void btk_qsort_range(int low, int high, btk_qsort_compare compare, void** array, void* context) {
  while (high - low >= 9) {
    // The pivot is recognised by its pointer as well, which spares comparing it with itself.
    void* const pivot = array[low + (high - low) / 2];
    int i = low, j = high;
    do {
      // The scans stop at the range's ends too: with a comparator that contradicts itself the
      // pivot, once swapped behind a scan, no longer stops it. A consistent one never gets there.
      while (i < high && array[i] != pivot && compare(array[i], pivot, context) < 0) ++i;
      while (j > low && array[j] != pivot && compare(pivot, array[j], context) < 0) --j;
      if (i <= j) std::swap(array[i++], array[j--]);
    } while (i <= j);
    if (j - low < high - i) {
      if (j > low) btk_qsort_range(low, j, compare, array, context);
      low = i;
    } else {
      if (i < high) btk_qsort_range(i, high, compare, array, context);
      high = j;
    }
  }
  insertion_sort(low, high, compare, array, context);
}
