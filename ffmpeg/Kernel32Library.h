#pragma once
// The system's own module, for SetDllDirectoryA, which it may lack.

#include "ffmpeg/DynamicLibrary.h"
#include "win32/Library.h"

class CKernel32Library : public CDynamicLibrary {
 public:
  CKernel32Library();

  // The base load, then the lookup of SetDllDirectoryA; answers whether the entry is known.
  bool Load() override;

  // The entry's result, or 0 when the system has no such entry.
  BOOL SetDllDirectory(const char* folder);

 private:
  PFN_SetDllDirectoryA m_setDllDirectory = nullptr;
};
