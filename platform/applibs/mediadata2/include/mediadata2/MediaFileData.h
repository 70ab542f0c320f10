#pragma once
// An input file of the conversion list, with what reading it told (read once, when first
// asked).

#include <memory>
#include <string>

#include "BasicUtils/PersistObject.h"
#include "graphengine2/MediaDescription.h"

inline constexpr DWORD kMediaFileClassId = MakeClassId("mfil");

class CMediaFileData : public CPersistObject {
 public:
  explicit CMediaFileData(std::string path);
  ~CMediaFileData() override;

  DWORD GetClassId() const override { return kMediaFileClassId; }
  bool IsKindOf(DWORD classId) const override {
    return classId == kMediaFileClassId || CPersistObject::IsKindOf(classId);
  }

  const std::string& GetPath() const { return m_path; }
  // The file name without its folder.
  std::string GetName() const;
  // What the file holds; null when it cannot be read (GetProblem says why).
  const SMediaDescription* Describe();
  const std::string& GetProblem();
  // Reads the file again when next asked (it may have changed).
  void Forget();

 private:
  std::string m_path;
  bool m_read = false;
  std::unique_ptr<SMediaDescription> m_description;
  std::string m_problem;
};
