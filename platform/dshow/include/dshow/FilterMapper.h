/*
 * Declares the data and the two COM interfaces through which filters are registered and looked up.
 * With IFilterMapper2 a caller describes a filter and its pins in one REGFILTER2 and passes it in
 * a single call; with IFilterMapper it builds the same picture from separate calls for filter, pin
 * and pin type. The two interfaces are unrelated by inheritance, so a pointer to one must not be
 * cast to the other.
 */
#pragma once
// The filter mapper's interfaces: where self-registration lists a module's filters with name,
// merit and pins. Only declarations; the mapper itself lives with the registry.

#include "com/Unknown.h"
#include "dshow/Setup.h"
#include "dshow/Uuids.h"
#include "win32/WinTypes.h"

struct IMoniker;
struct IEnumMoniker;
struct IEnumRegFilters;

struct REGPINMEDIUM {
  CLSID clsMedium;
  DWORD dw1;
  DWORD dw2;
};

// Separate bits, combined in REGFILTERPINS2::dwFlags: an output pin that may have many instances
// is 0x8 | 0x4 = 0xC. They carry what IFilterMapper::RegisterPin takes as four BOOLs.
inline constexpr DWORD REG_PINFLAG_B_ZERO = 0x1;
inline constexpr DWORD REG_PINFLAG_B_RENDERER = 0x2;
inline constexpr DWORD REG_PINFLAG_B_MANY = 0x4;
inline constexpr DWORD REG_PINFLAG_B_OUTPUT = 0x8;

struct REGFILTERPINS2 {
  DWORD dwFlags;
  UINT cInstances;
  // Element count of lpMediaType; nMediums does the same for lpMedium. The arrays have no
  // terminator, so count and pointer must be changed together.
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
  UINT nMediums;
  const REGPINMEDIUM* lpMedium;
  const CLSID* clsPinCategory;
};

// dwVersion 1 uses cPins/rgPins, version 2 cPins2/rgPins2.
struct REGFILTER2 {
  DWORD dwVersion;
  DWORD dwMerit;
  // Both views share storage, and REGFILTERPINS2 has a layout of its own. If dwVersion does not
  // match the view that was filled, the reader walks the pin array with the wrong element type.
  union {
    struct {
      ULONG cPins;
      const REGFILTERPINS* rgPins;
    };
    struct {
      ULONG cPins2;
      const REGFILTERPINS2* rgPins2;
    };
  };
};

struct IFilterMapper2 : IUnknown {
  virtual HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                 LPCWSTR Description) = 0;
  // The category and instance must name the same entry that RegisterFilter made.
  virtual HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                   REFCLSID Filter) = 0;
  virtual HRESULT RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                 const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                 const REGFILTER2* prf2) = 0;
  // The type arrays hold GUID pairs, major type then subtype, and the counts are in pairs:
  // cInputTypes = 3 means six GUIDs at pInputTypes.
  virtual HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch,
                                      DWORD dwMerit, BOOL bInputNeeded, DWORD cInputTypes,
                                      const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                      const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded,
                                      DWORD cOutputTypes, const GUID* pOutputTypes,
                                      const REGPINMEDIUM* pMedOut,
                                      const CLSID* pPinCategoryOut) = 0;

 protected:
  ~IFilterMapper2() = default;
};

struct IFilterMapper : IUnknown {
  virtual HRESULT RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) = 0;
  virtual HRESULT RegisterFilterInstance(CLSID clsid, LPCWSTR Name, CLSID* MRId) = 0;
  // The pin is tied to its filter by CLSID and name, so the filter is registered first;
  // RegisterPinType then refers to the pin by the same two values.
  virtual HRESULT RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero,
                              BOOL bMany, CLSID ConnectsToFilter, LPCWSTR ConnectsToPin) = 0;
  virtual HRESULT RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType,
                                  CLSID clsSubType) = 0;
  virtual HRESULT UnregisterFilter(CLSID Filter) = 0;
  virtual HRESULT UnregisterFilterInstance(CLSID MRId) = 0;
  virtual HRESULT UnregisterPin(CLSID Filter, LPCWSTR Name) = 0;
  virtual HRESULT EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit, BOOL bInputNeeded,
                                      CLSID clsInMaj, CLSID clsInSub, BOOL bRender,
                                      BOOL bOututNeeded, CLSID clsOutMaj, CLSID clsOutSub) = 0;

 protected:
  ~IFilterMapper() = default;
};
