/*
 * Limits glibc's malloc arenas and returns their free memory on request.
 */
#include "converter/Heap.h"

#include <malloc.h>

void UHeap::BoundArenas(int count) {
  if (count > 0) mallopt(M_ARENA_MAX, count);
}

void UHeap::Trim() {
  if (sTrim) malloc_trim(0);
}
