#pragma once
// IUnknown and IClassFactory. Interfaces are plain abstract classes with COM's slot order;
// every module is built by the same compiler, so their vtables agree across dlopen'd modules.

#include "win32/Guid.h"
#include "win32/WinError.h"
#include "win32/WinTypes.h"

inline constexpr IID IID_IUnknown = MakeGuid("00000000-0000-0000-c000-000000000046");
inline constexpr IID IID_IClassFactory = MakeGuid("00000001-0000-0000-c000-000000000046");

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
