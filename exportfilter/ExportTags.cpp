/*
 * Stores a tag under the list's lock, after the optional fit has had its chance to shorten a copy
 * of the value.
 */
#include "exportfilter/ExportTags.h"

#include "com/ErrorInfo.h"

HRESULT CExportTags::SetTag(const char* name, const char* value) {
  if (name == nullptr || value == nullptr || name[0] == '\0') return S_OK;
  std::string kept = value;
  const std::string why = m_fit ? m_fit(name, kept) : std::string();
  CCriticalSectionLock lock(m_lock, true);
  Set(name, kept.c_str());
  return why.empty() ? S_OK : SetErrorDescription(S_FALSE, why);
}
