/*
 * Keeps the ordered items and stands between them and whoever watches the list. Every item that
 * enters is listened to and every item that leaves is let go, so item messages come in through
 * ListenToMessage and go out again under the list's own code. Changes to the vector end in one
 * broadcast, sent once the new order is in place.
 */
#include "mediadata2/ConversionList.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

CConversionList::CConversionList() = default;

// Items are shared and may outlive the list, so none may keep it as a listener.
CConversionList::~CConversionList() {
  for (const auto& item : m_items) item->RemoveListener(this);
}

CMediaConversionData* CConversionList::GetAt(int index) const {
  return index >= 0 && index < GetCount() ? m_items[static_cast<std::size_t>(index)].get()
                                          : nullptr;
}

int CConversionList::IndexOf(const CMediaConversionData* item) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_items[static_cast<std::size_t>(i)].get() == item) return i;
  return -1;
}

CMediaConversionData* CConversionList::Find(DWORD id) const {
  for (const auto& item : m_items)
    if (item->GetId() == id) return item.get();
  return nullptr;
}

// The spelling is compared first, which also works for files that no longer exist. fs::equivalent
// then catches links and other names of one file; with the error code it answers false instead of
// throwing.
bool CConversionList::Holds(const std::string& path) const {
  std::error_code ec;
  for (const auto& item : m_items) {
    const std::string& other = item->GetInput()->GetPath();
    if (fs::path(other).lexically_normal() == fs::path(path).lexically_normal() ||
        fs::equivalent(other, path, ec))
      return true;
  }
  return false;
}

void CConversionList::Adopt(CMediaConversionData* item) { item->AddListener(this); }

void CConversionList::Release(CMediaConversionData* item) { item->RemoveListener(this); }

CMediaConversionData* CConversionList::Add(const std::string& input) {
  auto item = std::make_shared<CMediaConversionData>(input);
  CMediaConversionData* added = item.get();
  Adopt(added);
  m_items.push_back(std::move(item));
  BroadcastMessage(kConversionListChangedMessage, this, nullptr);
  return added;
}

void CConversionList::Insert(int index, std::shared_ptr<CMediaConversionData> item) {
  if (!item) return;
  // An index past either end is pulled in, so -1 inserts at the front and a large one appends.
  index = std::clamp(index, 0, GetCount());
  Adopt(item.get());
  m_items.insert(m_items.begin() + index, std::move(item));
  BroadcastMessage(kConversionListChangedMessage, this, nullptr);
}

void CConversionList::RemoveAt(std::vector<int> indices) {
  // Sorted, stripped of duplicates and walked from the highest down, so that an erase never shifts
  // an index still to come: {3, 1, 3} erases 3, then 1.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  bool removed = false;
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
    if (*it < 0 || *it >= GetCount()) continue;
    // Kept alive until erased: its dying message must not reach this list.
    std::shared_ptr<CMediaConversionData> item = m_items[static_cast<std::size_t>(*it)];
    Release(item.get());
    m_items.erase(m_items.begin() + *it);
    removed = true;
  }
  if (removed) BroadcastMessage(kConversionListChangedMessage, this, nullptr);
}

void CConversionList::RemoveAll() { SetItems({}); }

void CConversionList::SetItems(CConversionItems items) {
  // All old items are released before the new ones are adopted, so an item found in both sets ends
  // up listened to.
  for (const auto& item : m_items) Release(item.get());
  // Holds the outgoing items until the function returns, after the broadcast, so listeners still
  // looking at one do not find it destroyed.
  CConversionItems old = std::move(m_items);
  m_items = std::move(items);
  for (const auto& item : m_items) Adopt(item.get());
  BroadcastMessage(kConversionListChangedMessage, this, nullptr);
}

bool CConversionList::ListenToMessage(LONG code, void* p, void* q) {
  if (code == kConversionStateMessage || code == kConversionProgressMessage) {
    BroadcastMessage(kConversionItemChangedMessage, p,
                     code == kConversionStateMessage ? p : nullptr);
    return true;
  }
  return CListener::ListenToMessage(code, p, q);
}
