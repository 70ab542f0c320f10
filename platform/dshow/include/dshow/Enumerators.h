#pragma once
// Enumerators of a filter's pins and of a pin's proposed media types. Each holds a reference
// on what it enumerates and notices when the set changed (VFW_E_ENUM_OUT_OF_SYNC; Reset
// resynchronises).

#include <atomic>

#include "dshow/Interfaces.h"

class CBaseFilter;
class CBasePin;

class CEnumPins final : public IEnumPins {
 public:
  explicit CEnumPins(CBaseFilter* filter, const CEnumPins* copyFrom = nullptr);
  ~CEnumPins();
  CEnumPins(const CEnumPins&) = delete;
  CEnumPins& operator=(const CEnumPins&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cPins) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** ppEnum) override;

 private:
  CBaseFilter* m_pFilter;  // holds a reference
  int m_Position = 0;
  LONG m_Version;
  std::atomic<LONG> m_cRef{1};
};

class CEnumMediaTypes final : public IEnumMediaTypes {
 public:
  explicit CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* copyFrom = nullptr);
  ~CEnumMediaTypes();
  CEnumMediaTypes(const CEnumMediaTypes&) = delete;
  CEnumMediaTypes& operator=(const CEnumMediaTypes&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cMediaTypes) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** ppEnum) override;

 private:
  CBasePin* m_pPin;  // holds a reference
  int m_Position = 0;
  LONG m_Version;
  std::atomic<LONG> m_cRef{1};
};
