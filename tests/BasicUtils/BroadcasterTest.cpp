/*
 * Checks the two-sided links between CBroadcaster and CListener: a link appears in the
 * broadcaster's listener list and in the listener's broadcaster list, and removal or the death of
 * either object must clear it on both. CRecorder writes its name into a log owned by the test, so
 * the order and number of deliveries can be compared as a list. The last test covers class ids on
 * CPersistObject subclasses.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BasicUtils/Broadcaster.h"
#include "BasicUtils/PersistObject.h"

namespace {

constexpr LONG kMessage = 1000;

// Records the messages it hears; optionally disconnects itself on kMessage.
class CRecorder : public CListener {
 public:
  CRecorder(std::string name, std::vector<std::string>& log)
      : m_name(std::move(name)), m_log(log) {}

  // Codes other than kMessage must reach the base class: it turns kBroadcastAnnounce into a
  // Respond call and drops the link on kBroadcasterDying.
  bool ListenToMessage(LONG code, void* p, void* q) override {
    if (code != kMessage) return CListener::ListenToMessage(code, p, q);
    m_log.push_back(m_name);
    // The cast is unchecked, so a test that sets leaveOnMessage must pass the broadcaster itself
    // as the first pointer of BroadcastMessage.
    if (leaveOnMessage) static_cast<CBroadcaster*>(p)->RemoveListener(this);
    return true;
  }
  bool Respond(LONG message, CBroadcaster* sender, LONG first, LONG second) override {
    m_log.push_back(m_name + " " + std::to_string(message) + " " + std::to_string(first) + " " +
                    std::to_string(second) + (sender ? "" : " no sender"));
    return true;
  }

  bool leaveOnMessage = false;

 private:
  std::string m_name;
  // Held by reference, so the log is declared before the recorders and outlives them.
  std::vector<std::string>& m_log;
};

TEST(Broadcaster, CallsTheLastConnectedFirstAndAnnouncesRecords) {
  std::vector<std::string> log;
  CBroadcaster b;
  CRecorder x("x", log), y("y", log);
  b.AddListener(&x);
  b.AddListener(&y);
  // A null listener is ignored: the log below holds two names, not three.
  b.AddListener(nullptr);
  EXPECT_TRUE(b.BroadcastMessage(kMessage, &b, nullptr));
  EXPECT_EQ(log, (std::vector<std::string>{"y", "x"}));
  log.clear();
  EXPECT_TRUE(b.Announce(7, -1, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"y 7 -1 2", "x 7 -1 2"}));
}

TEST(Broadcaster, ListenerLeavingDuringBroadcastSkipsAndRepeatsNoOther) {
  // Each position leaves in turn. Delivery runs z, m, a, so leaver 0 goes during the last call and
  // leaver 2 during the first, where a shifted index could skip or repeat a neighbour.
  for (int leaver = 0; leaver < 3; ++leaver) {
    std::vector<std::string> log;
    CBroadcaster b;
    CRecorder a("a", log), m("m", log), z("z", log);
    CRecorder* all[] = {&a, &m, &z};
    for (CRecorder* r : all) b.AddListener(r);
    all[leaver]->leaveOnMessage = true;
    b.BroadcastMessage(kMessage, &b, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"z", "m", "a"})) << leaver;
    EXPECT_EQ(b.Listeners().size(), 2u);
    EXPECT_TRUE(all[leaver]->Broadcasters().empty());
    log.clear();
    b.BroadcastMessage(kMessage, &b, nullptr);
    EXPECT_EQ(log.size(), 2u);
  }
}

TEST(Broadcaster, EitherSideMayBeDestroyedFirst) {
  std::vector<std::string> log;
  auto b1 = std::make_unique<CBroadcaster>();
  CBroadcaster b2;
  auto x = std::make_unique<CRecorder>("x", log);
  auto y = std::make_unique<CRecorder>("y", log);
  b1->AddListener(x.get());
  b1->AddListener(y.get());
  b2.AddListener(x.get());
  b2.AddListener(y.get());

  // The dying broadcaster must take itself out of both listeners, leaving only b2 in their lists.
  b1.reset();
  EXPECT_EQ(x->Broadcasters(), (std::vector<CBroadcaster*>{&b2}));
  EXPECT_EQ(y->Broadcasters(), (std::vector<CBroadcaster*>{&b2}));

  y.reset();
  EXPECT_EQ(b2.Listeners(), (std::vector<CListener*>{x.get()}));
  b2.BroadcastMessage(kMessage, &b2, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"x"}));
  x.reset();  // touches no destroyed broadcaster (the sanitizer run would tell)
  EXPECT_TRUE(b2.Listeners().empty());
}

TEST(Broadcaster, DuplicateLinksAreKeptInStepOnBothSides) {
  std::vector<std::string> log;
  CBroadcaster b;
  CRecorder x("x", log);
  b.AddListener(&x);
  b.AddListener(&x);
  b.BroadcastMessage(kMessage, &b, nullptr);
  EXPECT_EQ(log.size(), 2u);
  // Each call removes one link from both sides, so the counts go from 2 to 1 and then to 0.
  b.RemoveListener(&x);
  EXPECT_EQ(b.Listeners().size(), 1u);
  EXPECT_EQ(x.Broadcasters().size(), 1u);
  b.RemoveListener(&x);
  b.RemoveListener(&x);  // absent: no error
  EXPECT_TRUE(x.Broadcasters().empty());
}

TEST(Listener, BaseBehaviour) {
  CBroadcaster b;
  CListener plain;
  b.AddListener(&plain);
  BroadcastRecord record{5, &b, 1, 2};
  EXPECT_FALSE(plain.ListenToMessage(kMessage, &b, nullptr));
  EXPECT_FALSE(plain.ListenToMessage(kBroadcastAnnounce, &record, nullptr));  // Respond: false
  EXPECT_EQ(plain.Broadcasters().size(), 1u);
  EXPECT_TRUE(plain.ListenToMessage(kBroadcasterDying, &b, nullptr));
  EXPECT_TRUE(plain.Broadcasters().empty());
  // plain no longer knows b and is destroyed before it, so an entry left in b would point to a
  // dead listener.
  b.RemoveListener(&plain);
}

class CItem : public CPersistObject {
 public:
  static constexpr DWORD kId = MakeClassId("mcdt");
  DWORD GetClassId() const override { return kId; }
  bool IsKindOf(DWORD id) const override { return id == kId || CPersistObject::IsKindOf(id); }
};

class CDvdItem : public CItem {
 public:
  static constexpr DWORD kId = MakeClassId("dvdi");
  DWORD GetClassId() const override { return kId; }
  // Tries its own id, then CItem's, then the root's; kId here names the id of the class it is
  // written in.
  bool IsKindOf(DWORD id) const override { return id == kId || CItem::IsKindOf(id); }
};

TEST(PersistObject, ClassIdentity) {
  static_assert(MakeClassId("mcdt") == 0x6D636474u);
  CPersistObject root;
  CDvdItem dvd;
  CItem item;
  EXPECT_EQ(root.GetClassId(), 0u);
  // The root answers id 0 but does not count 0 as a kind.
  EXPECT_FALSE(root.IsKindOf(0));
  EXPECT_TRUE(dvd.IsKindOf(CItem::kId));
  EXPECT_TRUE(dvd.IsKindOf(CDvdItem::kId));
  EXPECT_FALSE(item.IsKindOf(CDvdItem::kId));
  const CPersistObject& asRoot = dvd;
  EXPECT_EQ(asRoot.GetClassId(), CDvdItem::kId);
}

}  // namespace
