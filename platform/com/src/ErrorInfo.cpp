/*
 * Keeps one error object per thread and provides the BSTR functions that carry its texts.
 * SetErrorDescription fills a new CErrorInfo and puts it in tErrorInfo; GetErrorInfo hands it out
 * and empties the slot, so an error is read once. TakeErrorDescription does the same for callers
 * that want a plain string. A BSTR points past the start of its malloc block, so it has to be
 * freed with SysFreeString and not with free.
 */
#include "com/ErrorInfo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "com/ComRef.h"
#include "win32/Text.h"

namespace {

// A BSTR's length in bytes sits in the four bytes before its first unit.
constexpr std::size_t kPrefix = sizeof(UINT);

// Written through ICreateErrorInfo and read through IErrorInfo. Both bases bring their own
// IUnknown, so QueryInterface answers IID_IUnknown with the IErrorInfo side each time; callers
// compare that pointer to tell whether two interfaces belong to one object.
class CErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IErrorInfo)
      *ppv = static_cast<IErrorInfo*>(this);
    else if (riid == IID_ICreateErrorInfo)
      *ppv = static_cast<ICreateErrorInfo*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_INVALIDARG;
    *guid = m_guid;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return Copy(m_source, source); }
  HRESULT GetDescription(BSTR* description) override { return Copy(m_description, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return Copy(m_helpFile, helpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (helpContext == nullptr) return E_INVALIDARG;
    *helpContext = m_helpContext;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    m_guid = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return Keep(source, m_source); }
  HRESULT SetDescription(LPOLESTR description) override { return Keep(description, m_description); }
  HRESULT SetHelpFile(LPOLESTR helpFile) override { return Keep(helpFile, m_helpFile); }
  HRESULT SetHelpContext(DWORD helpContext) override {
    m_helpContext = helpContext;
    return S_OK;
  }

 private:
  // Private, so that outside code cannot delete the object and has to go through Release.
  ~CErrorInfo() = default;

  // The caller owns the string and frees it. An unset text comes out as an empty BSTR, so null is
  // left to mean a failed allocation.
  static HRESULT Copy(const std::u16string& text, BSTR* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // Keeps exceptions from crossing the interface. The new text is built before it is assigned, so
  // the old one survives a failure; a null text clears the field.
  static HRESULT Keep(LPCOLESTR text, std::u16string& into) {
    try {
      into = text != nullptr ? std::u16string(text) : std::u16string();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // Starts at 1: that reference belongs to the creator, and CreateErrorInfo passes it on without
  // another AddRef.
  std::atomic<ULONG> m_refs{1};
  GUID m_guid = GUID_NULL;
  std::u16string m_source;
  std::u16string m_description;
  std::u16string m_helpFile;
  DWORD m_helpContext = 0;
};

thread_local StComRef<IErrorInfo> tErrorInfo;

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(WideLength(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Keeps the whole block countable in a UINT. With a 4-byte prefix and 2-byte units the longest
  // text is 2147483644 units, which takes 4 + 4294967288 + 2 = 4294967294 bytes.
  if (length > (std::numeric_limits<UINT>::max() - kPrefix) / sizeof(OLECHAR) - 1) return nullptr;
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const UINT stored = static_cast<UINT>(bytes);
  std::memcpy(block, &stored, kPrefix);
  auto* units = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (text != nullptr)
    std::memcpy(units, text, bytes);
  else
    std::memset(units, 0, bytes);
  // The terminator is not counted in the prefix: "abc" stores 6, fills 4 + 6 + 2 = 12 bytes, and
  // SysStringLen returns 6 / 2 = 3.
  units[length] = 0;
  return units;
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  UINT bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
  return bytes / sizeof(OLECHAR);
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  CErrorInfo* made = new (std::nothrow) CErrorInfo;
  *info = made;
  return made != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  tErrorInfo = StComRef<IErrorInfo>::Share(info);
  return S_OK;
}

// Moves the slot's reference to the caller, who has to release it. A second call gets S_FALSE
// until another error is set.
HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = tErrorInfo.Detach();
  return *info != nullptr ? S_OK : S_FALSE;
}

// Returns hr whatever happens here, so it can stand directly in a return statement. When memory
// runs out, the caller loses the description but not the code.
HRESULT SetErrorDescription(HRESULT hr, std::string_view description, std::string_view source) {
  StComRef<ICreateErrorInfo> made;
  if (FAILED(CreateErrorInfo(made.Out()))) return hr;
  try {
    std::u16string text = WideFromAnsi(description);
    std::u16string from = WideFromAnsi(source);
    made->SetDescription(text.data());
    made->SetSource(from.data());
  } catch (const std::bad_alloc&) {
    return hr;
  }
  StComRef<IErrorInfo> info;
  if (SUCCEEDED(made->QueryInterface(IID_IErrorInfo, info.OutVoid()))) SetErrorInfo(0, info.Get());
  return hr;
}

std::string TakeErrorDescription() {
  StComRef<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return {};
  BSTR text = nullptr;
  if (FAILED(info->GetDescription(&text)) || text == nullptr) return {};
  // The length comes from the prefix, not from a search for the terminator.
  std::string out = AnsiFromWide(std::u16string_view(text, SysStringLen(text)));
  SysFreeString(text);
  return out;
}
