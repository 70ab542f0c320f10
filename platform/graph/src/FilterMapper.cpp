/*
 * Turns filter registrations into registry keys and reads them back. The IFilterMapper2 form of
 * RegisterFilter packs merit and pins into one binary record and stores it beside a few plain
 * values; ListRegisteredFilters walks the same keys and unpacks the record, so EncodeFilterData
 * and DecodeFilterData must change together. The IFilterMapper methods write a separate key layout
 * that the listing does not read. Two static class factories, registered with COM during static
 * initialisation, lead to CreateFilterMapper and CreateFilterGraph.
 */
#include "graph/FilterMapper.h"

#include <atomic>
#include <cstring>
#include <span>

#include "com/Activation.h"
#include "com/ComRef.h"
#include "com/Registry.h"
#include "graph/FilterGraph.h"
#include "win32/Text.h"

namespace {

// ERROR_SUCCESS becomes S_OK, and ERROR_FILE_NOT_FOUND, which is 2, becomes 0x80070002.
HRESULT FromWin32(LONG error) { return HRESULT_FROM_WIN32(static_cast<DWORD>(error)); }

// A null category stands for the legacy filter category. The path is relative to
// HKEY_CLASSES_ROOT.
std::string CategoryKey(const CLSID* category) {
  return "CLSID\\" + GuidToRegistryText(category ? *category : CLSID_LegacyAmFilterCategory) +
         "\\Instance";
}

// Without an instance name the filter's own GUID names the key. Unregistering must pass the same
// instance as registering did, or it looks for a different key.
std::string InstanceName(LPCOLESTR instance, REFCLSID filter) {
  if (instance != nullptr && *instance != 0) return AnsiFromWide(std::u16string_view(instance));
  return GuidToRegistryText(filter);
}

// FilterData: our own little-endian record of merit and pins.
//   "QFD1", merit, pin count; per pin: flags, instances, type count, name length, name bytes,
//   then per type the major and minor GUIDs (16 bytes each, in memory order).
class CFilterDataWriter {
 public:
  // Written byte by byte, lowest first, so the record does not depend on the machine's byte order:
  // 0x31444651 is stored as 51 46 44 31, which reads "QFD1".
  void U32(DWORD v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  // A null pointer is stored as GUID_NULL, so the field always takes its 16 bytes.
  void Guid(const CLSID* g) {
    const GUID v = g ? *g : GUID_NULL;
    const BYTE* p = reinterpret_cast<const BYTE*>(&v);
    m_bytes.insert(m_bytes.end(), p, p + sizeof(GUID));
  }
  void Text(const std::string& s) {
    U32(static_cast<DWORD>(s.size()));
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
  }
  const std::vector<BYTE>& Bytes() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

// Each read checks what is left before it touches the bytes. The position never passes the end, so
// the subtraction in those checks cannot wrap. After a failed read the caller should give up,
// because Text may already have consumed its length field.
class CFilterDataReader {
 public:
  explicit CFilterDataReader(std::span<const BYTE> bytes) : m_bytes(bytes) {}
  bool U32(DWORD& v) {
    if (m_bytes.size() - m_pos < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= DWORD(m_bytes[m_pos + i]) << (8 * i);
    m_pos += 4;
    return true;
  }
  bool Guid(CLSID& g) {
    if (m_bytes.size() - m_pos < sizeof(GUID)) return false;
    std::memcpy(&g, m_bytes.data() + m_pos, sizeof(GUID));
    m_pos += sizeof(GUID);
    return true;
  }
  bool Text(std::string& s) {
    DWORD n = 0;
    // The length comes from the registry, so it is compared with the bytes left before any text is
    // copied.
    if (!U32(n) || m_bytes.size() - m_pos < n) return false;
    s.assign(reinterpret_cast<const char*>(m_bytes.data() + m_pos), n);
    m_pos += n;
    return true;
  }

 private:
  std::span<const BYTE> m_bytes;
  std::size_t m_pos = 0;
};

// Folds the separate yes/no fields of a version 1 pin into the flag bits that version 2 pins
// already use, so the record has one form for both.
DWORD FlagsOf(const REGFILTERPINS& pin) {
  return (pin.bZero ? REG_PINFLAG_B_ZERO : 0) | (pin.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
         (pin.bMany ? REG_PINFLAG_B_MANY : 0) | (pin.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
}

// Accepts both layouts of REGFILTER2, where dwVersion tells which member of the union is valid.
// The output is assigned only on success.
bool EncodeFilterData(const REGFILTER2& rf, std::vector<BYTE>& out) {
  if (rf.dwVersion != 1 && rf.dwVersion != 2) return false;
  CFilterDataWriter w;
  w.U32(0x31444651);  // "QFD1"
  w.U32(rf.dwMerit);
  const ULONG count = rf.dwVersion == 1 ? rf.cPins : rf.cPins2;
  // A count without an array is refused, while a filter with no pins may leave the array null.
  if (count > 0 && (rf.dwVersion == 1 ? rf.rgPins == nullptr : rf.rgPins2 == nullptr)) return false;
  w.U32(count);
  for (ULONG i = 0; i < count; ++i) {
    if (rf.dwVersion == 1) {
      const REGFILTERPINS& pin = rf.rgPins[i];
      w.U32(FlagsOf(pin));
      // Version 1 pins carry no instance count, so one is recorded.
      w.U32(1);
      w.U32(pin.nMediaTypes);
      w.Text(pin.strName ? AnsiFromWide(std::u16string_view(pin.strName)) : std::string());
      for (UINT t = 0; t < pin.nMediaTypes; ++t) {
        // A null type array still yields one pair of GUIDs per announced type, because the decoder
        // reads as many pairs as the count says.
        w.Guid(pin.lpMediaType ? pin.lpMediaType[t].clsMajorType : nullptr);
        w.Guid(pin.lpMediaType ? pin.lpMediaType[t].clsMinorType : nullptr);
      }
    } else {
      const REGFILTERPINS2& pin = rf.rgPins2[i];
      w.U32(pin.dwFlags);
      w.U32(pin.cInstances);
      w.U32(pin.nMediaTypes);
      // REGFILTERPINS2 has no pin name, but the length field must be present to keep the layout
      // the same.
      w.Text(std::string());
      for (UINT t = 0; t < pin.nMediaTypes; ++t) {
        w.Guid(pin.lpMediaType ? pin.lpMediaType[t].clsMajorType : nullptr);
        w.Guid(pin.lpMediaType ? pin.lpMediaType[t].clsMinorType : nullptr);
      }
    }
  }
  // One version 1 pin named "Input" with a single type takes 65 bytes: 12 for the header, 16 for
  // the pin's four numbers, 5 for the name and 32 for the two GUIDs.
  out = w.Bytes();
  return true;
}

// Reads the fields in exactly the order EncodeFilterData writes them. On failure the filter may
// already hold a merit and some pins, so callers should decode into a scratch object. Bytes after
// the last pin are ignored.
bool DecodeFilterData(std::span<const BYTE> bytes, RegisteredFilter& f) {
  CFilterDataReader r(bytes);
  DWORD magic = 0, count = 0;
  if (!r.U32(magic) || magic != 0x31444651 || !r.U32(f.merit) || !r.U32(count)) return false;
  // Bounds the work a damaged count can cause; the type count of each pin has the same limit.
  if (count > 1024) return false;
  for (DWORD i = 0; i < count; ++i) {
    RegisteredPin pin;
    DWORD types = 0;
    if (!r.U32(pin.flags) || !r.U32(pin.instances) || !r.U32(types) || !r.Text(pin.name) ||
        types > 1024)
      return false;
    for (DWORD t = 0; t < types; ++t) {
      RegisteredPinType type{};
      if (!r.Guid(type.major) || !r.Guid(type.minor)) return false;
      pin.types.push_back(type);
    }
    f.pins.push_back(std::move(pin));
  }
  return true;
}

// The size of a REG_SZ value includes the terminating null, so "AB" is stored as three bytes. A
// null name sets the key's default value.
LONG SetText(HKEY key, LPCSTR name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
}

LONG SetNumber(HKEY key, LPCSTR name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value);
}

// Asks for the size first and then for the data. A value that is missing, is not REG_SZ, or has
// grown between the two calls gives false and leaves the output untouched.
bool QueryText(HKEY key, LPCSTR name, std::string& out) {
  DWORD size = 0, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  std::string buffer(size, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS)
    return false;
  // Copying through c_str drops the stored terminator, which would otherwise count as part of the
  // string.
  out.assign(buffer.c_str());
  return true;
}

// Both interfaces share one reference count. IUnknown is answered through the IFilterMapper2 base
// whichever interface is asked, since COM clients compare that pointer to tell objects apart.
class CFilterMapper final : public IFilterMapper2, public IFilterMapper {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFilterMapper2) {
      *ppv = static_cast<IFilterMapper2*>(this);
    } else if (riid == IID_IFilterMapper) {
      *ppv = static_cast<IFilterMapper*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

  // IFilterMapper2
  HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override {
    // Each step runs only if the one before succeeded, and the first error is returned. A key
    // created before a later failure is not removed.
    HKEY key = nullptr;
    const std::string path = "CLSID\\" + GuidToRegistryText(category);
    LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                             &key, nullptr);
    if (r == ERROR_SUCCESS)
      r = SetText(key, "FriendlyName",
                  description ? AnsiFromWide(std::u16string_view(description)) : "");
    if (r == ERROR_SUCCESS) r = SetNumber(key, "Merit", merit);
    if (key) RegCloseKey(key);
    return FromWin32(r);
  }

  // Removes the instance key with everything below it. An instance that was never registered gives
  // a failure code.
  HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override {
    const std::string path = CategoryKey(category) + "\\" + InstanceName(instance, filter);
    return FromWin32(RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str()));
  }

  HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                         LPCOLESTR instance, const REGFILTER2* rf) override {
    // No moniker is made; a caller that passes a pointer gets null back even on success.
    if (moniker) *moniker = nullptr;
    if (name == nullptr || rf == nullptr) return E_POINTER;
    std::vector<BYTE> data;
    // The record is built before the key is created, so a bad description leaves nothing behind in
    // the registry.
    if (!EncodeFilterData(*rf, data)) return E_INVALIDARG;
    const std::string path = CategoryKey(category) + "\\" + InstanceName(instance, filter);
    HKEY key = nullptr;
    LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                             &key, nullptr);
    if (r == ERROR_SUCCESS)
      r = SetText(key, "FriendlyName", AnsiFromWide(std::u16string_view(name)));
    if (r == ERROR_SUCCESS) r = SetText(key, "CLSID", GuidToRegistryText(filter));
    // The merit is stored twice, here and inside FilterData. ListRegisteredFilters uses the copy
    // in the record, so the two must be kept equal.
    if (r == ERROR_SUCCESS) r = SetNumber(key, "Merit", rf->dwMerit);
    if (r == ERROR_SUCCESS)
      r = RegSetValueExA(key, "FilterData", 0, REG_BINARY, data.data(),
                         static_cast<DWORD>(data.size()));
    if (key) RegCloseKey(key);
    return FromWin32(r);
  }

  HRESULT EnumMatchingFilters(IEnumMoniker** e, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                              const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                              const REGPINMEDIUM*, const CLSID*) override {
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }

  // IFilterMapper: the older form keeps filters under HKEY_CLASSES_ROOT\Filter and their pins
  // under the class identifier's own key.
  HRESULT RegisterFilter(CLSID clsid, LPCWSTR name, DWORD merit) override {
    if (name == nullptr) return E_POINTER;
    HKEY key = nullptr;
    std::string path = "Filter\\" + GuidToRegistryText(clsid);
    LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                             &key, nullptr);
    // The null value name puts the filter's name in the key's default value.
    if (r == ERROR_SUCCESS) r = SetText(key, nullptr, AnsiFromWide(std::u16string_view(name)));
    if (key) RegCloseKey(key);
    // Cleared so that the second close below does not act on the handle just closed when the
    // second key is never opened.
    key = nullptr;
    path = "CLSID\\" + GuidToRegistryText(clsid);
    if (r == ERROR_SUCCESS)
      r = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                          nullptr);
    if (r == ERROR_SUCCESS) r = SetNumber(key, "Merit", merit);
    if (key) RegCloseKey(key);
    return FromWin32(r);
  }
  HRESULT RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override { return E_NOTIMPL; }
  HRESULT RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                      CLSID, LPCWSTR) override {
    if (name == nullptr) return E_POINTER;
    HKEY key = nullptr;
    // The pin's name is part of the key path, so registering the same name again overwrites the
    // earlier values.
    const std::string path = PinKey(filter, name);
    LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                             &key, nullptr);
    if (r == ERROR_SUCCESS) r = SetNumber(key, "IsRendered", rendered ? 1 : 0);
    if (r == ERROR_SUCCESS) r = SetNumber(key, "Direction", output ? 1 : 0);
    if (r == ERROR_SUCCESS) r = SetNumber(key, "AllowedZero", zero ? 1 : 0);
    if (r == ERROR_SUCCESS) r = SetNumber(key, "AllowedMany", many ? 1 : 0);
    if (key) RegCloseKey(key);
    return FromWin32(r);
  }
  HRESULT RegisterPinType(CLSID filter, LPCWSTR name, CLSID major, CLSID minor) override {
    if (name == nullptr) return E_POINTER;
    // The type is recorded by the path alone, with no values. Missing parent keys are created
    // along the way, so RegisterPin need not have been called first.
    const std::string path = PinKey(filter, name) + "\\Types\\" + GuidToRegistryText(major) + "\\" +
                             GuidToRegistryText(minor);
    HKEY key = nullptr;
    const LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                   nullptr, &key, nullptr);
    if (key) RegCloseKey(key);
    return FromWin32(r);
  }
  HRESULT UnregisterFilter(CLSID filter) override {
    const std::string path = "Filter\\" + GuidToRegistryText(filter);
    const LONG r = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
    const std::string pins = "CLSID\\" + GuidToRegistryText(filter) + "\\Pins";
    // Only the Pins subtree goes, because the class identifier's key is also where COM keeps the
    // class's own registration. The result is ignored, since a filter may have registered no pins;
    // the returned code is that of the Filter key.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, pins.c_str());
    return FromWin32(r);
  }
  HRESULT UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }
  HRESULT UnregisterPin(CLSID filter, LPCWSTR name) override {
    if (name == nullptr) return E_POINTER;
    return FromWin32(RegDeleteTreeA(HKEY_CLASSES_ROOT, PinKey(filter, name).c_str()));
  }
  HRESULT EnumMatchingFilters(IEnumRegFilters** e, DWORD, BOOL, CLSID, CLSID, BOOL, BOOL, CLSID,
                              CLSID) override {
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Private, so that the object can end only through Release.
  ~CFilterMapper() = default;
  // The name serves as a single path element and must not contain a backslash, which would split
  // it into nested keys.
  static std::string PinKey(REFCLSID filter, LPCWSTR name) {
    return "CLSID\\" + GuidToRegistryText(filter) + "\\Pins\\" +
           AnsiFromWide(std::u16string_view(name));
  }
  std::atomic<ULONG> m_refs{1};
};

// The class objects live as long as the library; their references are not counted.
class CBuiltinFactory final : public IClassFactory {
 public:
  using Create = HRESULT (*)(LPUNKNOWN outer, REFIID riid, void** ppv);
  explicit CBuiltinFactory(Create create) : m_create(create) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The constant answers never reach zero, so a caller does not take the static object for a
  // destroyed one.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    // Refusing an outer object and clearing the result pointer are left to the create function.
    return m_create(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  Create m_create;
};

// Both factories must stay above gRegistered: static objects in one source file are initialised in
// order, and the registration below hands out their addresses.
CBuiltinFactory gMapperFactory(CreateFilterMapper);
CBuiltinFactory gGraphFactory(CreateFilterGraph);

// Exists for its side effect at load time. The mapper's factory serves two class identifiers
// because one object answers both interfaces. The registrations are never revoked, so each call
// may overwrite the cookie.
[[maybe_unused]] const bool gRegistered = [] {
  DWORD cookie = 0;
  CoRegisterClassObject(CLSID_FilterMapper2, &gMapperFactory, CLSCTX_INPROC_SERVER,
                        REGCLS_MULTIPLEUSE, &cookie);
  CoRegisterClassObject(CLSID_FilterMapper, &gMapperFactory, CLSCTX_INPROC_SERVER,
                        REGCLS_MULTIPLEUSE, &cookie);
  CoRegisterClassObject(CLSID_FilterGraph, &gGraphFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                        &cookie);
  return true;
}();

}  // namespace

HRESULT CreateFilterMapper(LPUNKNOWN outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // The new object starts with one reference, which this local owns. QueryInterface adds the
  // caller's, and the local's is dropped on return, so an unsupported interface destroys the
  // mapper.
  const StComRef<IFilterMapper2> mapper(new (std::nothrow) CFilterMapper);
  if (!mapper) return E_OUTOFMEMORY;
  return mapper->QueryInterface(riid, ppv);
}

HRESULT ListRegisteredFilters(REFCLSID category, std::vector<RegisteredFilter>& filters) {
  filters.clear();
  HKEY instances = nullptr;
  const std::string path = CategoryKey(&category);
  const LONG r = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &instances);
  // A category without an Instance key has no filters, which is an empty list and not an error.
  if (r == ERROR_FILE_NOT_FOUND) return S_OK;
  if (r != ERROR_SUCCESS) return FromWin32(r);
  for (DWORD index = 0;; ++index) {
    char name[MAX_PATH];
    // Reset on every round, because the call replaces it with the length of the name it returned.
    DWORD size = sizeof name;
    if (RegEnumKeyExA(instances, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    HKEY key = nullptr;
    // An instance that cannot be opened is skipped so that the rest are still listed.
    if (RegOpenKeyExA(instances, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    RegisteredFilter f;
    std::string clsid;
    // An instance without a CLSID value stays in the list with GUID_NULL.
    if (QueryText(key, "CLSID", clsid)) ParseGuid(clsid.c_str(), f.clsid);
    QueryText(key, "FriendlyName", f.name);
    DWORD type = 0, dataSize = 0;
    if (RegQueryValueExA(key, "FilterData", nullptr, &type, nullptr, &dataSize) == ERROR_SUCCESS &&
        type == REG_BINARY) {
      std::vector<BYTE> data(dataSize);
      if (RegQueryValueExA(key, "FilterData", nullptr, &type, data.data(), &dataSize) ==
          ERROR_SUCCESS) {
        // Decoding goes into a separate object, so a record that breaks off halfway leaves no
        // partial pins in the result. Merit is taken from the record only and stays 0 when it
        // cannot be decoded.
        RegisteredFilter decoded;
        // The span uses the size from the second query, which may be smaller than the buffer.
        if (DecodeFilterData(std::span<const BYTE>(data.data(), dataSize), decoded)) {
          f.merit = decoded.merit;
          f.pins = std::move(decoded.pins);
        }
      }
    }
    RegCloseKey(key);
    filters.push_back(std::move(f));
  }
  RegCloseKey(instances);
  return S_OK;
}
