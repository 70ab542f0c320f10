/*
 * Filters out unusable tags and stores the rest under the list's lock.
 */
#include "exportfilter/ExportTags.h"

HRESULT CExportTags::SetTag(const char* name, const char* value) {
  if (name == nullptr || value == nullptr || name[0] == '\0') return S_OK;
  CCriticalSectionLock lock(m_lock, true);
  Set(name, value);
  return S_OK;
}
