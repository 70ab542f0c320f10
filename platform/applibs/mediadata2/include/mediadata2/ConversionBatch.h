#pragma once
// A batch of conversions: the list of items, as an object panels can show.

#include "BasicUtils/PersistObject.h"
#include "mediadata2/ConversionList.h"

inline constexpr DWORD kConversionBatchClassId = MakeClassId("cbat");

class CConversionBatch : public CPersistObject {
 public:
  CConversionBatch();
  ~CConversionBatch() override;

  DWORD GetClassId() const override { return kConversionBatchClassId; }
  bool IsKindOf(DWORD classId) const override {
    return classId == kConversionBatchClassId || CPersistObject::IsKindOf(classId);
  }

  CConversionList* GetConversionList() { return &m_list; }
  const CConversionList* GetConversionList() const { return &m_list; }

 private:
  CConversionList m_list;
};
