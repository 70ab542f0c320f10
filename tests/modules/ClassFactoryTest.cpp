// The shared entry points and class factory, driven through a table of test doubles.
#include <gtest/gtest.h>

#include "TestTable.h"
#include "modules/ModuleEntry.h"

namespace {

// Releases what a case still holds, so that every case starts with no live object.
struct ReleaseAll {
  void operator()(IUnknown* unk) const {
    if (unk != nullptr) unk->Release();
  }
};
using Held = std::unique_ptr<IUnknown, ReleaseAll>;

class ClassFactoryTest : public ::testing::Test {
 protected:
  // Clears the script first, then checks that the module counts nothing as alive. If a case leaks
  // an object, a factory or a lock, the next case stops here instead of failing later on a count
  // it did not cause.
  void SetUp() override {
    g_creation = CreationScript{};
    ASSERT_EQ(DllCanUnloadNow(), S_OK) << "a previous case left an object alive";
  }

  // The returned pointer is borrowed: m_factory owns the one reference, so callers must not
  // release it. A second call releases the factory held before, and any pointer from the first
  // call is then stale.
  IClassFactory* Factory(REFCLSID clsid = kTestClass) {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    m_factory.reset(factory);
    return factory;
  }

  // A case that does not reset this itself has it released when the fixture is destroyed, which is
  // before the next case's SetUp asks whether the module can unload.
  Held m_factory;
};

// A stand-in for an aggregating owner: only its identity matters.
struct COuter final : IUnknown {
  // Refuses every interface, so a test fails if creation depends on getting one from the owner.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the object lives on a test's stack: Release must never delete
  // it, however often it is called.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

TEST_F(ClassFactoryTest, GetClassObjectChecksInterfaceThenClass) {
  struct Case {
    CLSID clsid;
    IID iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {kTestClass, IID_IClassFactory, S_OK},
      {kTestClass, IID_IUnknown, S_OK},
      {kInitClass, IID_IClassFactory, S_OK},
      {kOtherClass, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {kTestClass, IID_IPersist, E_NOINTERFACE},
      // The interface is refused before the class is looked up.
      {kOtherClass, IID_IPersist, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // Starts as a non-null junk value, so the null check in the failure branch proves that the
    // call cleared it.
    void* out = reinterpret_cast<void*>(1);
    const HRESULT hr = DllGetClassObject(c.clsid, c.iid, &out);
    EXPECT_EQ(hr, c.expected) << "Got hr " << std::hex << hr;
    if (SUCCEEDED(hr)) {
      ASSERT_NE(out, nullptr);
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(DllGetClassObject(kTestClass, IID_IClassFactory, nullptr), E_POINTER);
  // Each factory handed out in the loop was released there, and the refused requests must not have
  // left a count behind either.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, CreateInstanceResults) {
  using Mode = CreationScript::Mode;
  COuter outer;
  struct Case {
    const char* what;
    Mode mode;
    IUnknown* outer;
    IID iid;
    HRESULT expected;
    // How often the creation function must run. Zero means the request is refused before any
    // object is built, as for an aggregated object asked for anything but IUnknown.
    int calls;
  };
  const Case cases[] = {
      {"plain object", Mode::Object, nullptr, IID_IPersist, S_OK, 1},
      {"aggregated, IUnknown", Mode::Object, &outer, IID_IUnknown, S_OK, 1},
      {"aggregated, other interface", Mode::Object, &outer, IID_IPersist, E_NOINTERFACE, 0},
      {"interface the object lacks", Mode::Object, nullptr, IID_IClassFactory, E_NOINTERFACE, 1},
      {"object with a failure", Mode::ObjectWithFailure, nullptr, IID_IUnknown, E_ABORT, 1},
      {"no object, failure", Mode::NullWithFailure, nullptr, IID_IUnknown, E_ABORT, 1},
      {"no object, no reason", Mode::NullWithSuccess, nullptr, IID_IUnknown, E_OUTOFMEMORY, 1},
      {"constructor throws", Mode::Throws, nullptr, IID_IUnknown, E_OUTOFMEMORY, 1},
  };
  IClassFactory* factory = Factory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counters must start at zero in each row, or the checks on calls and deleted below would
    // add up over the rows.
    g_creation = CreationScript{};
    g_creation.mode = c.mode;
    void* out = reinterpret_cast<void*>(1);
    const HRESULT hr = factory->CreateInstance(c.outer, c.iid, &out);
    EXPECT_EQ(hr, c.expected) << "Got hr " << std::hex << hr;
    EXPECT_EQ(g_creation.calls, c.calls);
    // With no call to the creation function there is no recorded owner to compare.
    if (c.calls > 0) {
      EXPECT_EQ(g_creation.outer, c.outer);
    }
    if (FAILED(hr)) {
      EXPECT_EQ(out, nullptr);
      // Comparing the two counts fits every failing row: nothing built and nothing deleted is as
      // good as one built and one deleted. A row such as "interface the object lacks" gets its
      // object built and must see it destroyed again.
      EXPECT_EQ(g_creation.deleted, g_creation.created) << "a refused object must not leak";
    } else {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(g_creation.deleted, 0);
      static_cast<IUnknown*>(out)->Release();
      EXPECT_EQ(g_creation.deleted, 1) << "the answer must hold the only reference";
    }
  }
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ClassFactoryTest, CanUnloadNowCountsObjectsFactoriesAndLocks) {
  IClassFactory* factory = Factory();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a held factory keeps the module";

  IPersist* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // Three things hold the module up to here: the factory, the object and the lock. They are
  // dropped one at a time, so each S_FALSE below rests on what is left.
  m_factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  object->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "the lock still holds the module";
  EXPECT_EQ(ModuleServerLocks(), 1);

  // The lock belongs to the module, not to the factory that took it, so a newly fetched factory
  // can undo it.
  factory = Factory();
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  // An unbalanced unlock must not leave the count where no lock can bring it back to zero.
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  // The count goes from 1 to 0 and stays at 0 on the second unlock. At -1, a later lock would
  // bring it to 0 and the module would look free while locked.
  EXPECT_EQ(ModuleServerLocks(), 0);
  m_factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, LoadRanTheInitRoutinesAndRecordedTheModule) {
  // SetUp does not touch this record, so the check holds wherever this case falls in the run.
  ASSERT_EQ(g_initCallCount, 1) << "only the entry with a routine, once";
  EXPECT_EQ(g_initCalls[0].loading, TRUE);
  EXPECT_EQ(g_initCalls[0].clsid, kInitClass);
  EXPECT_NE(ModuleInstance(), nullptr);
  EXPECT_GT(ModuleSystemVersionAtAttach().major, 0u);
}

}  // namespace
