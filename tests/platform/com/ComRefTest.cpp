/*
 * Checks that the smart reference gives back each reference exactly once, however it was adopted,
 * shared, moved, detached or replaced. A counting object shows the number after every step.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "com/ComRef.h"
#include "com/Unknown.h"

namespace {

// Counts its references and notes when the last one goes.
struct CCounted : IUnknown {
  // Starts at 1 for the creator's reference. Release never deletes, so the object can live on the
  // stack and be examined after its last release.
  ULONG refs = 1;
  bool* gone = nullptr;
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    if (--refs == 0 && gone != nullptr) *gone = true;
    return refs;
  }
};

TEST(ComRef, AdoptsSharesMovesAndReleasesEachReferenceOnce) {
  CCounted object;
  bool gone = false;
  object.gone = &gone;
  {
    StComRef<CCounted> adopted(&object);  // the creation's reference
    EXPECT_EQ(object.refs, 1u);
    StComRef<CCounted> shared = StComRef<CCounted>::Share(&object);
    EXPECT_EQ(object.refs, 2u);
    std::vector<StComRef<CCounted>> held;
    held.push_back(std::move(shared));
    EXPECT_FALSE(shared);
    EXPECT_EQ(object.refs, 2u);
    held.front() = StComRef<CCounted>::Share(&object);  // assignment releases the old one
    EXPECT_EQ(object.refs, 2u);
    // Detach hands the reference to the caller without changing the count. The Release below
    // brings it from 2 to 1, and the end of the block, where adopted goes, to 0.
    CCounted* out = held.front().Detach();
    EXPECT_EQ(out, &object);
    EXPECT_EQ(object.refs, 2u);
    out->Release();
    EXPECT_FALSE(gone);
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(object.refs, 0u);
}

TEST(ComRef, OutReleasesWhatWasHeldBeforeTheCallFillsIt) {
  CCounted first, second;
  StComRef<CCounted> ref(&first);
  // Out empties the reference first; otherwise the call that fills the slot would overwrite a
  // pointer nobody had released.
  CCounted** slot = ref.Out();
  EXPECT_EQ(first.refs, 0u);
  EXPECT_EQ(*slot, nullptr);
  *slot = &second;  // as a call that hands out a reference does
  EXPECT_EQ(ref.Get(), &second);
  ref.OutVoid();
  EXPECT_EQ(second.refs, 0u);
  EXPECT_FALSE(ref);
  StComRef<CCounted> none = StComRef<CCounted>::Share(nullptr);
  EXPECT_FALSE(none);
}

}  // namespace
