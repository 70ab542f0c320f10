/*
 * Checks how the filter base class handles COM identity, graph membership and setup. The first
 * test wraps a filter in a hand-written outer object and follows where references and queries go;
 * the second shows the same rules when the filter stands alone. The others join a filter to a
 * graph double, read the events that arrive in its sink, and ask for registration of a filter that
 * has no setup record. A bare filter without pins serves all of them, so that nothing but the base
 * class is at work.
 */
#include <gtest/gtest.h>

#include "StrictDoubles.h"
#include "TestFilters.h"
#include "dshow/Streams.h"

namespace {

// An outer object that aggregates a filter and keeps its inner unknown.
class COuter : public IUnknown {
 public:
  // Answers IUnknown itself, which makes this object the identity of the whole aggregate. Other
  // interfaces come from the inner object, so inner must be set before one is asked for.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    ++delegated;
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  // Does not delete at zero: the test keeps this object on the stack and reads refs afterwards.
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  IUnknown* inner = nullptr;
  LONG refs = 1;
  int delegated = 0;
};

class CPlainFilter : public CBaseFilter {
 public:
  CPlainFilter(LPUNKNOWN outer)
      : CBaseFilter("plain", outer, &m_lock, testdoubles::CLSID_TestRenderer) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

 private:
  // Constructed after the base class, which receives its address first, so the base constructor
  // may store the pointer but not lock through it.
  CCritSec m_lock;
};

TEST(Aggregation, InterfacesDelegateToTheOuterObject) {
  COuter outer;
  auto* filter = new CPlainFilter(&outer);
  outer.inner = filter->GetInner();
  filter->NonDelegatingAddRef();  // the outer's hold on its inner object

  IBaseFilter* base = nullptr;
  // Asks the filter's own query. The plain QueryInterface would go to the outer object, whose
  // forwarding this step does not want to test yet. The reference returned counts on the outer
  // object, taking refs from 1 to 2.
  ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base)),
            S_OK);
  EXPECT_EQ(outer.refs, 2) << "the reference went to the outer object";

  // QueryInterface through any interface asks the outer object, which shows one identity.
  IUnknown* identity = nullptr;
  ASSERT_EQ(base->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  IPersist* persist = nullptr;
  ASSERT_EQ(base->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
  // One, not two: the outer object answered the IUnknown query above by itself, and just the
  // IPersist query was forwarded.
  EXPECT_EQ(outer.delegated, 1);
  CLSID clsid{};
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, testdoubles::CLSID_TestRenderer);
  persist->Release();
  base->Release();
  EXPECT_EQ(outer.refs, 1);

  const LONG before = CBaseObject::ObjectsActive();
  // The outer count is back at 1, but the inner object lives on its separate count. Releasing the
  // one reference taken at the start destroys it, which the count of active objects shows.
  filter->NonDelegatingRelease();
  EXPECT_EQ(CBaseObject::ObjectsActive(), before - 1)
      << "the inner object went with its last inner reference";
}

TEST(Aggregation, AnObjectWithoutOuterIsItsOwnIdentity) {
  const auto filter = StComRef<CPlainFilter>::Share(new CPlainFilter(nullptr));
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  IMediaFilter* media = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(filter->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&media)), S_OK);
  ASSERT_EQ(media->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, filter->GetInner());
  // Starts as a non-null value, so that the null check proves a failed query clears the pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(filter->QueryInterface(IID_IPin, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  a->Release();
  b->Release();
  media->Release();
}

TEST(BaseFilter, JoiningAGraphKeepsItsSinkAndNotifiesWithTheFilter) {
  testdoubles::StrictGraph graph;
  const auto filter = StComRef<CPlainFilter>::Share(new CPlainFilter(nullptr));
  ASSERT_EQ(filter->JoinFilterGraph(&graph, u"Plain"), S_OK);
  EXPECT_EQ(graph.refs, 0) << "a filter holds no reference on its graph";

  FILTER_INFO info{};
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Plain");
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&graph));
  // QueryFilterInfo hands out the graph with a reference, which the caller must give back.
  info.pGraph->Release();

  EXPECT_EQ(filter->NotifyEvent(EC_COMPLETE, S_OK, 0), S_OK);
  EXPECT_EQ(filter->NotifyEvent(EC_ERRORABORT, E_FAIL, 7), S_OK);
  const auto events = graph.sink.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, EC_COMPLETE);
  // A completion sent with 0 as its second parameter arrives with the filter's IBaseFilter pointer
  // instead. The error event below keeps its 7.
  EXPECT_EQ(events[0].p2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(filter.Get())));
  EXPECT_EQ(events[1].p2, 7);

  ASSERT_EQ(filter->JoinFilterGraph(nullptr, nullptr), S_OK);
  // Leaving the graph also drops the sink: the call reports E_NOTIMPL and the sink still holds two
  // events.
  EXPECT_EQ(filter->NotifyEvent(EC_COMPLETE, S_OK, 0), E_NOTIMPL);
  EXPECT_EQ(graph.sink.Events().size(), 2u);
}

TEST(BaseFilter, SetupWithoutRecordRegistersNothing) {
  const auto filter = StComRef<CPlainFilter>::Share(new CPlainFilter(nullptr));
  IAMovieSetup* setup = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
  EXPECT_EQ(setup->Register(), S_FALSE);
  EXPECT_EQ(setup->Unregister(), S_FALSE);
  setup->Release();
}

}  // namespace
