/*
 * Manages the lifetime, copying and comparison of AM_MEDIA_TYPE, a structure that owns a format
 * block in COM task memory and possibly a reference in pUnk. The free functions do the raw work,
 * and CMediaType wraps them so that its destructor releases what it holds. Assignment and
 * construction from another type go through Set, which frees the old contents before it copies.
 * Each copy has its own format block, so two types can be freed independently.
 */
#include "dshow/MediaType.h"

#include <cstring>

#include "com/ComMemory.h"

// Releases what the structure owns but not the structure itself. Both owners are nulled, so a
// second call does nothing; the GUIDs and sample fields keep their values.
void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat != 0 || mt.pbFormat != nullptr) {
    CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
  }
  if (mt.pUnk != nullptr) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

// Only for structures that were themselves allocated as task memory, such as those from
// CreateMediaType. Members and locals need FreeMediaType instead.
void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

// Overwrites the target without freeing it, so anything it owned must have been released
// beforehand.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (target == nullptr || source == nullptr) return E_POINTER;
  *target = *source;
  if (source->cbFormat != 0 && source->pbFormat != nullptr) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
      target->cbFormat = 0;
      // The plain assignment above copied pUnk without adding a reference. Leaving it set would
      // make a later free release a reference that was never taken.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    // A length without a block, or a block without a length, is normalised to no format at all.
    target->cbFormat = 0;
    target->pbFormat = nullptr;
  }
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  if (source == nullptr) return nullptr;
  auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (pmt == nullptr) return nullptr;
  if (FAILED(CopyMediaType(pmt, source))) {
    // Freeing the outer block is enough, because a failed CopyMediaType leaves nothing owned
    // inside it.
    CoTaskMemFree(pmt);
    return nullptr;
  }
  return pmt;
}

namespace {
bool SameFormat(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  if (a.cbFormat != b.cbFormat) return false;
  if (a.cbFormat == 0) return true;
  if (a.pbFormat == nullptr || b.pbFormat == nullptr) return a.pbFormat == b.pbFormat;
  return std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}
}  // namespace

// Compares the three GUIDs and the format bytes. Sample size, the compression flag and pUnk play
// no part.
bool MediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
         SameFormat(a, b);
}

// GUID_NULL in the partial type acts as a wildcard. A partial type with only majortype set matches
// every subtype and format of that major type. Format bytes are compared only if the partial type
// names a formattype and brings a block.
bool MediaTypeMatchesPartial(const AM_MEDIA_TYPE& full, const AM_MEDIA_TYPE& partial) {
  if (partial.majortype != GUID_NULL && partial.majortype != full.majortype) return false;
  if (partial.subtype != GUID_NULL && partial.subtype != full.subtype) return false;
  if (partial.formattype != GUID_NULL) {
    if (partial.formattype != full.formattype) return false;
    if (partial.cbFormat != 0 && !SameFormat(full, partial)) return false;
  }
  return true;
}

bool MediaTypeIsPartial(const AM_MEDIA_TYPE& mt) {
  return mt.majortype == GUID_NULL || mt.subtype == GUID_NULL || mt.formattype == GUID_NULL;
}

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* majorType) {
  InitMediaType();
  if (majorType != nullptr) majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& source) {
  // Set frees the current contents first, so the pointers have to be null before it runs.
  InitMediaType();
  Set(source);
}

CMediaType::CMediaType(const CMediaType& source) : AM_MEDIA_TYPE() {
  InitMediaType();
  Set(source);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& source) {
  if (&source != this) Set(source);
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& source) {
  if (&source != this) Set(source);
  return *this;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& source) {
  if (&source == this) return S_OK;
  FreeMediaType(*this);
  const HRESULT hr = CopyMediaType(this, &source);
  // The old contents are already gone at this point, so failure leaves an empty type and not the
  // former one.
  if (FAILED(hr)) InitMediaType();
  return hr;
}

void CMediaType::SetSampleSize(ULONG size) {
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

// Resizes the block while keeping the old bytes that fit and zeroing the rest: growing from 40 to
// 60 bytes keeps 40 and clears 20. When allocation fails, the old block stays valid. Null is
// returned both for that failure and for a length of zero.
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  if (length == cbFormat && pbFormat != nullptr) return pbFormat;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, length);
  if (pbFormat != nullptr) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return pbFormat;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length) {
  ResetFormatBuffer();
  if (length == 0) return true;
  if (format == nullptr || AllocFormatBuffer(length) == nullptr) return false;
  std::memcpy(pbFormat, format, length);
  return true;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

// Overwrites the pointers without releasing them, so call it only when nothing is owned.
void CMediaType::InitMediaType() {
  majortype = GUID_NULL;
  subtype = GUID_NULL;
  bFixedSizeSamples = TRUE;
  bTemporalCompression = FALSE;
  lSampleSize = 1;
  formattype = GUID_NULL;
  pUnk = nullptr;
  cbFormat = 0;
  pbFormat = nullptr;
}
