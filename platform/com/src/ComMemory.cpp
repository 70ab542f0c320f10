/*
 * Backs the task allocator with malloc and free; a request for zero bytes gets one, so null means
 * failure.
 */
#include "com/ComMemory.h"

#include <cstdlib>

LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(LPVOID p) { std::free(p); }
