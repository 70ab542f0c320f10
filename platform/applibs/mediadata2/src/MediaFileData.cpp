/*
 * Reads a media file's description on first request and keeps the result, or the problem text,
 * until Forget; GetProblem triggers the same read, so the order of calls does not matter.
 */
#include "mediadata2/MediaFileData.h"

#include <filesystem>

CMediaFileData::CMediaFileData(std::string path) : m_path(std::move(path)) {}

CMediaFileData::~CMediaFileData() = default;

std::string CMediaFileData::GetName() const {
  return std::filesystem::path(m_path).filename().string();
}

const SMediaDescription* CMediaFileData::Describe() {
  if (!m_read) {
    // Set before the read, so a failed file is not tried again until Forget.
    m_read = true;
    auto description = std::make_unique<SMediaDescription>();
    if (DescribeMediaFile(m_path, *description, m_problem)) m_description = std::move(description);
  }
  return m_description.get();
}

const std::string& CMediaFileData::GetProblem() {
  Describe();
  return m_problem;
}

void CMediaFileData::Forget() {
  m_read = false;
  m_description.reset();
  m_problem.clear();
}
