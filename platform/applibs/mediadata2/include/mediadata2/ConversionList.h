#pragma once
// The ordered items of a conversion. Owns them (shared, so that an undo step can hold removed
// items and give the same ones back). Broadcasts kConversionListChangedMessage after items
// were added, removed or reordered, and passes on each item's own messages as
// kConversionItemChangedMessage (p: the item; q: non-null when its state changed, null for
// progress).

#include <memory>
#include <string>
#include <vector>

#include "BasicUtils/Broadcaster.h"
#include "mediadata2/MediaConversionData.h"

inline constexpr LONG kConversionListChangedMessage = MakeClassId("clCh");
inline constexpr LONG kConversionItemChangedMessage = MakeClassId("clIt");

using CConversionItems = std::vector<std::shared_ptr<CMediaConversionData>>;

class CConversionList : public CBroadcaster, public CListener {
 public:
  CConversionList();
  ~CConversionList() override;

  int GetCount() const { return static_cast<int>(m_items.size()); }
  // Null out of range.
  CMediaConversionData* GetAt(int index) const;
  int IndexOf(const CMediaConversionData* item) const;  // -1 when absent
  CMediaConversionData* Find(DWORD id) const;
  // Whether an item already converts `path` (the same file by any name).
  bool Holds(const std::string& path) const;

  CMediaConversionData* Add(const std::string& input);
  void Insert(int index, std::shared_ptr<CMediaConversionData> item);
  // Indices in any order; out-of-range ones are ignored.
  void RemoveAt(std::vector<int> indices);
  void RemoveAll();
  const CConversionItems& GetItems() const { return m_items; }
  void SetItems(CConversionItems items);

  bool ListenToMessage(LONG code, void* p, void* q) override;

 private:
  void Adopt(CMediaConversionData* item);
  void Release(CMediaConversionData* item);
  CConversionItems m_items;
};
