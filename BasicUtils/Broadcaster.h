#pragma once
// Numeric messages from a broadcaster to the listeners connected to it. Each side lists the
// other, so either may be destroyed first. Nothing here locks: owners serialise connecting,
// broadcasting and destruction; ListenToMessage runs on the broadcasting thread.

#include <vector>

#include "win32/WinTypes.h"

class CBroadcaster;
class CListener;

// Broadcast codes with a fixed meaning; every other code is agreed between a broadcaster's
// owner and its listeners.
inline constexpr LONG kBroadcasterDying = 0;   // p: the broadcaster being destroyed
inline constexpr LONG kBroadcastAnnounce = 1;  // p: a BroadcastRecord, q: null

struct BroadcastRecord {
  LONG message;
  CBroadcaster* sender;
  LONG first;
  LONG second;
};

class CBroadcaster {
 public:
  CBroadcaster() = default;
  CBroadcaster(const CBroadcaster&) = delete;
  CBroadcaster& operator=(const CBroadcaster&) = delete;
  // Tells every listener to forget this broadcaster (code 0); listeners are not deleted.
  virtual ~CBroadcaster();

  // No duplicate check: a listener added twice hears every message twice.
  void AddListener(CListener* listener);
  // Takes out the last occurrence on both sides; an absent link is no error.
  void RemoveListener(CListener* listener);
  // Calls the listeners from the last connected to the first, so that one may disconnect
  // itself while it is called. The listeners' answers are ignored.
  bool BroadcastMessage(LONG code, void* p, void* q);
  bool Announce(LONG message, LONG first, LONG second);

  const std::vector<CListener*>& Listeners() const { return m_listeners; }

 private:
  friend class CListener;
  std::vector<CListener*> m_listeners;
};

class CListener {
 public:
  CListener() = default;
  CListener(const CListener&) = delete;
  CListener& operator=(const CListener&) = delete;
  // Disconnects from every broadcaster, the last connected first.
  virtual ~CListener();

  // Code 0 forgets the broadcaster p; code 1 passes the record to Respond; any other code
  // answers false. Overrides handle their own codes and pass the rest here.
  virtual bool ListenToMessage(LONG code, void* p, void* q);
  virtual bool Respond(LONG message, CBroadcaster* sender, LONG first, LONG second);

  const std::vector<CBroadcaster*>& Broadcasters() const { return m_broadcasters; }

 private:
  friend class CBroadcaster;
  void Forget(CBroadcaster* broadcaster);

  std::vector<CBroadcaster*> m_broadcasters;
};
