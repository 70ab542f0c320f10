// The registry the compression and export families register with.

#include "ComponentRegistry.h"

#include <gtest/gtest.h>

namespace {

using qtml::CComponentInstance;
using qtml::CComponentRegistry;

// Checks how components are found by description and how their instances open and close. The
// factories hand each new object over as a unique_ptr, so this counter shows when the registry
// creates and destroys them. One instance class does the counting, the other refuses to open. The
// exact counts rely on each test closing what it opened.
int gLiveInstances = 0;

class CCountingInstance : public CComponentInstance {
 public:
  CCountingInstance() { ++gLiveInstances; }
  ~CCountingInstance() override { --gLiveInstances; }
};

class CRefusingInstance : public CComponentInstance {
 public:
  OSErr Open() override { return paramErr; }
};

std::unique_ptr<CComponentInstance> MakeCounting() { return std::make_unique<CCountingInstance>(); }
std::unique_ptr<CComponentInstance> MakeRefusing() { return std::make_unique<CRefusingInstance>(); }

TEST(ComponentRegistry, FindsByTypeSubtypeManufacturerAndMaskedFlags) {
  CComponentRegistry registry;
  Component mov =
      registry.Register({QTFourCC("spit"), QTFourCC("MooV"), 0, 0x8000, 0}, "mov", MakeCounting);
  Component aiff = registry.Register(
      {QTFourCC("spit"), QTFourCC("AIFF"), QTFourCC("soun"), 0x8000, 0}, "aiff", MakeCounting);
  Component noProcs =
      registry.Register({QTFourCC("spit"), QTFourCC("MooV"), 0, 0, 0}, "mov2", MakeCounting);
  Component imag =
      registry.Register({QTFourCC("scdi"), QTFourCC("imag"), 0, 0, 0}, "imag", MakeCounting);

  // A description lists type, subtype, manufacturer, flags and flag mask. Zero in the first three
  // matches anything, and flags are compared only in the bits of the mask. With flags 0 and mask
  // 0x8000, mov drops out because it has that bit, and noProcs is found; with mask 0 both match,
  // and mov comes first as the earlier registration.
  struct Case {
    ComponentDescription looking;
    Component first;
    std::int32_t count;
  } cases[] = {
      {{QTFourCC("spit"), QTFourCC("MooV"), 0, 0x8000, 0x8000}, mov, 1},
      {{QTFourCC("spit"), QTFourCC("MooV"), 0, 0, 0}, mov, 2},
      {{QTFourCC("spit"), QTFourCC("MooV"), 0, 0, 0x8000}, noProcs, 1},
      {{QTFourCC("spit"), QTFourCC("AIFF"), QTFourCC("soun"), 0x8000, 0x8000}, aiff, 1},
      {{QTFourCC("spit"), QTFourCC("AIFF"), QTFourCC("appl"), 0, 0}, nullptr, 0},
      {{QTFourCC("spit"), 0, 0, 0, 0}, mov, 3},
      {{0, 0, 0, 0, 0}, mov, 4},
      {{QTFourCC("scdi"), QTFourCC("soun"), 0, 0, 0}, nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registry.FindNext(nullptr, c.looking), c.first);
    EXPECT_EQ(registry.Count(c.looking), c.count);
  }
  ComponentDescription anyMov{QTFourCC("spit"), QTFourCC("MooV"), 0, 0, 0};
  // The search goes on after the component given: aiff lies between but has another subtype, so
  // noProcs is next, and null ends the walk.
  EXPECT_EQ(registry.FindNext(mov, anyMov), noProcs);
  EXPECT_EQ(registry.FindNext(noProcs, anyMov), nullptr);
  ComponentDescription described{};
  std::string name;
  ASSERT_TRUE(registry.Describe(imag, &described, &name));
  EXPECT_EQ(described.componentSubType, QTFourCC("imag"));
  EXPECT_EQ(name, "imag");
}

TEST(ComponentRegistry, InstancesOpenAndCloseOnce) {
  CComponentRegistry registry;
  Component c =
      registry.Register({QTFourCC("scdi"), QTFourCC("imag"), 0, 0, 0}, "imag", MakeCounting);
  Component refusing =
      registry.Register({QTFourCC("scdi"), QTFourCC("soun"), 0, 0, 0}, "soun", MakeRefusing);
  ComponentInstance a = registry.Open(c);
  ComponentInstance b = registry.Open(c);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(gLiveInstances, 2);
  EXPECT_NE(dynamic_cast<CCountingInstance*>(registry.Instance(a)), nullptr);
  EXPECT_EQ(registry.Close(a), noErr);
  // A closed instance stays unknown to the registry, so a second close is refused and the counter
  // does not fall again.
  EXPECT_EQ(registry.Close(a), invalidComponentID);
  EXPECT_EQ(registry.Instance(a), nullptr);
  EXPECT_EQ(gLiveInstances, 1);
  // Open on the instance returns paramErr, and the caller gets null in place of an instance.
  EXPECT_EQ(registry.Open(refusing), nullptr);
  CComponentRegistry other;
  EXPECT_EQ(other.Open(c), nullptr) << "a component of another registry";
  EXPECT_EQ(registry.Close(b), noErr);
  EXPECT_EQ(gLiveInstances, 0);
}

}  // namespace
