// Panels in the sections of a container: who is shown, the size the container asks for, and a
// panel whose object goes away.
#include <gtest/gtest.h>

#include <QLabel>

#include "platform/mfc/GuiTest.h"
#include "uikit/ContainerPanel.h"
#include "uikit/ExpandPanel.h"
#include "uikit/Panel.h"
#include "uikit/PanelMessages.h"
#include "uikit/WindowsUtils.h"

namespace {

// Lets a test announce a change of the object without changing anything in it.
class CThing : public CPersistObject {
 public:
  void Change() { BroadcastMessage(MakeClassId("thCh"), this, nullptr); }
};

// A panel whose height depends on its number of rows and which records what it was last asked to
// show, null included.
class CTextPanel : public CPanel {
 public:
  explicit CTextPanel(int rows = 1) : m_rows(rows) {}
  int shown = 0;
  CPersistObject* last = nullptr;

 protected:
  void OnBuild() override {
    for (int i = 0; i < m_rows; ++i) SetText(AddTextRow("Row:"), "text");
  }
  void OnShowObject(CPersistObject* object) override {
    ++shown;
    last = object;
  }

 private:
  int m_rows;
};

class CLayouts : public CListener {
 public:
  // For this message p points to the rectangle the container asks for. It is copied, so a test can
  // look at it later.
  bool ListenToMessage(LONG code, void* p, void* q) override {
    if (code != kLayoutChangedMessage) return CListener::ListenToMessage(code, p, q);
    last = *static_cast<const RECT*>(p);
    ++count;
    return true;
  }
  CRect last;
  int count = 0;
};

class Panels : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        owner.Create(nullptr, "Owner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 500), nullptr, 0));
    ASSERT_TRUE(container.CreateContainer(&owner));
    container.AddListener(&layouts);
    ASSERT_TRUE(container.AddPanel(&first, "First:", &a));
    // The child panel joins the first section, which then has 1 + 4 rows against 2 in the second.
    // The tests rely on the first being the taller one.
    a.AttachChildPanel(&b);
    ASSERT_TRUE(container.AddPanel(&second, "Second:", &c));
  }
  void TearDown() override { owner.DestroyWindow(); }

  CWnd owner;
  CContainerPanel container;
  CExpandPanel first, second;
  CTextPanel a{1}, b{4}, c{2};
  CLayouts layouts;
};

TEST_F(Panels, SectionsStandSideBySideAndTheContainerAsksForTheTallest) {
  container.Arrange();
  EXPECT_EQ(layouts.last.Width(), 800) << "as wide as its parent";
  const int both = layouts.last.Height();
  EXPECT_GT(both, 0);
  EXPECT_EQ(first.GetCaption(), "First:");
  EXPECT_EQ(first.GetPanels(), (std::vector<CPanel*>{&a, &b}));
  // The container only asks for a size; its owner has to give it. The test plays that part here.
  container.MoveWindow(0, 0, layouts.last.Width(), layouts.last.Height());
  owner.ShowWindow(SW_SHOW);
  Pump();
  CRect one, two;
  first.GetWindowRect(&one);
  second.GetWindowRect(&two);
  // With whole numbers this means one.right <= two.left: the sections may touch but not overlap.
  EXPECT_LT(one.right, two.left + 1);
  EXPECT_EQ(one.top, two.top);
  // Folding the taller section leaves the other's height.
  first.SetExpanded(false);
  // No Arrange is called here: folding a section makes the container ask for a new size by itself.
  EXPECT_LT(layouts.last.Height(), both);
  first.SetExpanded(true);
  EXPECT_EQ(layouts.last.Height(), both);
}

TEST_F(Panels, AutoShownPanelsShowOnlyWithAnObjectAndForgetOneThatGoes) {
  b.SetAutoShow(true);
  container.Arrange();
  // With b hidden, the first section has one row and the second sets the height with two. Showing
  // b makes it five, so the height must grow.
  const int without = layouts.last.Height();
  EXPECT_TRUE(b.GetWidget()->isHidden());
  auto thing = std::make_unique<CThing>();
  b.SetObject(thing.get());
  EXPECT_FALSE(b.GetWidget()->isHidden());
  EXPECT_GT(layouts.last.Height(), without);
  const int shown = b.shown;
  // The panel follows the object it was given, so the broadcast alone makes it show the object
  // again.
  thing->Change();
  EXPECT_EQ(b.shown, shown + 1) << "a change of the object shows it again";
  // The object dies while the panel still points to it. The panel must drop the pointer, show null
  // and hide.
  thing.reset();
  EXPECT_EQ(b.GetObject(), nullptr);
  EXPECT_EQ(b.last, nullptr);
  EXPECT_TRUE(b.GetWidget()->isHidden());
}

TEST_F(Panels, WhileLiveArrangingIsOffRequestsWaitAndArrangeOnce) {
  b.SetAutoShow(true);
  c.SetAutoShow(true);
  CThing thing;
  const int before = layouts.count;
  container.SetLiveArrange(false);
  b.SetObject(&thing);
  c.SetObject(&thing);
  // Both panels have become visible by now, yet no layout message has gone out. Turning live
  // arranging on again sends one for the two together.
  EXPECT_EQ(layouts.count, before);
  container.SetLiveArrange(true);
  EXPECT_EQ(layouts.count, before + 1);
  // The object is local and dies before the fixture's panels, so they let go of it first.
  b.SetObject(nullptr);
  c.SetObject(nullptr);
}

TEST_F(Panels, AReplacementTakesThePlaceholdersPlaceAndId) {
  CWnd placeholder;
  ASSERT_TRUE(placeholder.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 300, 610, 360),
                                 &owner, 1003));
  // The container takes over the placeholder's rectangle, id and place in the owner, and the
  // placeholder's window is destroyed.
  ASSERT_TRUE(UWindowsUtils::ReplaceWindow(&placeholder, &container));
  EXPECT_EQ(placeholder.GetSafeHwnd(), nullptr);
  EXPECT_EQ(container.GetDlgCtrlID(), 1003u);
  EXPECT_EQ(owner.GetDlgItem(1003), &container);
  CRect place;
  container.GetWindowRect(&place);
  // GetWindowRect gives screen coordinates, while the placeholder was placed in the owner's.
  owner.ScreenToClient(&place);
  EXPECT_EQ(place, CRect(10, 300, 610, 360));
  // The placeholder has no window any more, so there is nothing left to replace.
  EXPECT_FALSE(UWindowsUtils::ReplaceWindow(&placeholder, &container));
}

}  // namespace
