/*
 * Finds SetDllDirectoryA in the system module on first use and passes calls on to it, answering 0
 * when it cannot be found.
 */
#include "ffmpeg/Kernel32Library.h"

CKernel32Library::CKernel32Library() { SetPath("Kernel32.dll"); }

bool CKernel32Library::Load() {
  if (!CDynamicLibrary::Load()) return false;
  if (!m_setDllDirectory)
    m_setDllDirectory =
        reinterpret_cast<PFN_SetDllDirectoryA>(GetProcAddress(m_module, "SetDllDirectoryA"));
  return m_setDllDirectory != nullptr;
}

BOOL CKernel32Library::SetDllDirectory(const char* folder) {
  if (!Load()) return 0;
  return m_setDllDirectory(folder);
}
