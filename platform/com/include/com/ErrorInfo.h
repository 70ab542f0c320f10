#pragma once
// Error information: how a COM object gives a failed call its reason. The object that fails a
// call makes an error object (CreateErrorInfo, then the ICreateErrorInfo setters), hands it to
// the calling thread (SetErrorInfo) and returns the failure; the caller that got the failure
// takes it (GetErrorInfo), which leaves the thread without one. Each thread has its own; what a
// thread still holds goes with it.
//
// Texts are BSTRs: wide texts with their length before them, made with SysAllocString and freed
// with SysFreeString by whoever receives them.

#include <string>
#include <string_view>

#include "com/Unknown.h"
#include "win32/Guid.h"
#include "win32/WinTypes.h"

using BSTR = OLECHAR*;

// Null for a null text; SysAllocStringLen copies `length` units (or leaves them zero when
// `text` is null) and terminates them.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

inline constexpr IID IID_IErrorInfo = MakeGuid("1cf2b120-547d-101b-8e65-08002b2bd119");
inline constexpr IID IID_ICreateErrorInfo = MakeGuid("22f03340-547d-101b-8e65-08002b2bd119");

struct IErrorInfo : IUnknown {
  // The interface that failed the call; GUID_NULL when not given.
  virtual HRESULT GetGUID(GUID* guid) = 0;
  // Who failed it (a class name), the sentence for a person, a help file and context.
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

// A new, empty error object with one reference; it also answers IErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Replaces the calling thread's error object (null clears it); the thread takes a reference.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the calling thread's error object to the caller and clears it: S_OK, or S_FALSE with a
// null object when the thread has none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

// For our own objects: sets an error object with `description` (in the system code page) and
// `source` for the calling thread, and answers `hr`, so a failing method ends with
// `return SetErrorDescription(E_FAIL, "...")`.
HRESULT SetErrorDescription(HRESULT hr, std::string_view description, std::string_view source = {});
// Takes the calling thread's error object and answers its description in the system code page;
// empty when the thread has none.
std::string TakeErrorDescription();
