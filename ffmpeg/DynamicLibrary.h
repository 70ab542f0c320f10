#pragma once
// A library loaded once, on first use, and freed with its object. A failed load is never
// retried by the same object.

#include "win32/WinError.h"
#include "win32/WinTypes.h"

class CDynamicLibrary {
 public:
  CDynamicLibrary() = default;
  CDynamicLibrary(const CDynamicLibrary&) = delete;
  CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;
  virtual ~CDynamicLibrary();

  // Loads the library from the path when no load was tried yet; answers whether it is held.
  virtual bool Load();

  const char* Path() const { return m_path; }
  HMODULE Module() const { return m_module; }
  bool Tried() const { return m_tried != 0; }
  // Why the load failed (a Win32 error), ERROR_SUCCESS when it did not.
  DWORD LoadError() const { return m_loadError; }

 protected:
  // Refuses (answers false, path left empty) a path that does not fit, rather than cut it.
  bool SetPath(const char* path);
  // After this no load is ever tried.
  void GiveUp() { m_tried = 1; }

  char m_path[MAX_PATH] = {};
  HMODULE m_module = nullptr;
  BYTE m_tried = 0;
  DWORD m_loadError = ERROR_SUCCESS;
};
