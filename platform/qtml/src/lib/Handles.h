#pragma once
// Relocatable memory blocks. A Handle points at the block's master pointer; the library
// knows every live handle, so a foreign or disposed handle is refused instead of read.

#include "qtml/QTTypes.h"

#include <cstdint>
#include <span>

namespace qtml {

Handle HandleNew(Size size, bool clear);
void HandleDispose(Handle h);
bool HandleIsValid(Handle h);
Size HandleSize(Handle h);  // -1 for an invalid handle
OSErr HandleResize(Handle h, Size size);
void HandleLock(Handle h);
void HandleUnlock(Handle h);

// The handle's bytes; empty for an invalid handle (check HandleIsValid to tell apart).
std::span<std::uint8_t> HandleBytes(Handle h);
// A new handle holding a copy of the bytes; null when memory runs out.
Handle HandleFromBytes(std::span<const std::uint8_t> bytes);
// Replaces the handle's contents with the bytes.
OSErr HandleAssign(Handle h, std::span<const std::uint8_t> bytes);

// The result of the last memory call on this thread.
OSErr LastMemError();
void SetMemError(OSErr err);

}  // namespace qtml
