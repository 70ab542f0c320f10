#pragma once
// Short-lived strings from one ring of scratch memory per module. Nothing is freed: a block
// stays intact until later allocations have gone once around the ring, so callers copy
// what they keep.

#include <cstddef>

#include "win32/WinTypes.h"

inline constexpr std::size_t kScratchRingSize = 131072;

// Zeroes the ring and starts again at its beginning; modules call it when they start.
void ScratchInit();

// n zeroed bytes; a request that does not fit before the end of the ring starts again at its
// beginning. Null for a request larger than the whole ring.
void* ScratchAlloc(std::size_t n);
// A copy of the text; null for null (or for a text the ring cannot hold).
char* ScratchCopy(const char* text);
// A zeroed block of n + 2 bytes holding at most the first n characters; null for null.
char* ScratchCopyN(const char* text, std::size_t n);
// The text in UTF-16 with its terminator, on a WCHAR boundary; null for null, for text that
// does not convert, and when the result with its terminator exceeds 65 535 units (the count
// is held in 16 bits).
WCHAR* ScratchToWide(const char* text);

// Five zeroed bytes holding the 32-bit code (in memory order) and a terminator.
char* BoxInt(DWORD code);
// The 32-bit value at p (any alignment), or 0 for null.
DWORD UnboxInt(const void* p);
