/*
 * Keeps both ends of a broadcaster-listener link in step and carries messages across it.
 * Connecting appends an entry to both lists and disconnecting erases one from both. Announce packs
 * its arguments into a record, which ListenToMessage unpacks for Respond.
 */
#include "BasicUtils/Broadcaster.h"

#include <algorithm>

namespace {

template <typename T>
void EraseLast(std::vector<T*>& list, T* item) {
  auto last = std::find(list.rbegin(), list.rend(), item);
  // A reverse iterator's base() lies one past its element, hence the std::next: for A in {A, B, A}
  // this erases index 2.
  if (last != list.rend()) list.erase(std::next(last).base());
}

}  // namespace

CBroadcaster::~CBroadcaster() { BroadcastMessage(kBroadcasterDying, this, nullptr); }

void CBroadcaster::AddListener(CListener* listener) {
  if (!listener) return;
  m_listeners.push_back(listener);
  listener->m_broadcasters.push_back(this);
}

void CBroadcaster::RemoveListener(CListener* listener) {
  if (!listener) return;
  listener->Forget(this);
  EraseLast(m_listeners, listener);
}

bool CBroadcaster::BroadcastMessage(LONG code, void* p, void* q) {
  // Indexes rather than iterators: a listener may remove itself (or others) meanwhile.
  for (std::size_t i = m_listeners.size(); i > 0;) {
    --i;
    // The list may have shrunk during the previous call, so the index is checked again.
    if (i < m_listeners.size()) m_listeners[i]->ListenToMessage(code, p, q);
  }
  return true;
}

bool CBroadcaster::Announce(LONG message, LONG first, LONG second) {
  // The record lives on this stack frame, so a listener must not keep its address.
  BroadcastRecord record{message, this, first, second};
  return BroadcastMessage(kBroadcastAnnounce, &record, nullptr);
}

CListener::~CListener() {
  while (!m_broadcasters.empty()) m_broadcasters.back()->RemoveListener(this);
}

void CListener::Forget(CBroadcaster* broadcaster) { EraseLast(m_broadcasters, broadcaster); }

bool CListener::ListenToMessage(LONG code, void* p, void* q) {
  (void)q;
  switch (code) {
    case kBroadcasterDying:
      // Only the listener's side is cut: the broadcaster is still walking its own list.
      Forget(static_cast<CBroadcaster*>(p));
      return true;
    case kBroadcastAnnounce: {
      auto* record = static_cast<BroadcastRecord*>(p);
      if (!record) return false;
      return Respond(record->message, record->sender, record->first, record->second);
    }
    default:
      return false;
  }
}

bool CListener::Respond(LONG message, CBroadcaster* sender, LONG first, LONG second) {
  (void)message;
  (void)sender;
  (void)first;
  (void)second;
  return false;
}
