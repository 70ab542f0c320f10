/*
 * Exercises a filter graph through its COM interfaces, with stream sources and renderers from the
 * test doubles standing at its two ends. The tests add filters under names, join an output pin to
 * an input pin, and then check what the graph reports about names, media types and seeking.
 * Reference counts are part of what is checked: interfaces handed out by the graph are released by
 * hand, and filters held in an StComRef outlive their removal.
 */
#include <gtest/gtest.h>

#include "GraphFixture.h"
#include "StrictDoubles.h"
#include "TestFilters.h"

namespace {

using testdoubles::CTestRenderer;
using testdoubles::CTestSource;
using testdoubles::CTestStream;
using testdoubles::VideoType;

class Graph : public testdoubles::GraphFixture {};

TEST_F(Graph, AnswersItsInterfacesAndRefusesAggregation) {
  IUnknown* outer = graph;
  // Starts as a non-null value so the check below proves that the refused call cleared it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateFilterGraph(outer, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  const IID answered[] = {IID_IFilterGraph,  IID_IGraphBuilder, IID_IMediaControl,  IID_IMediaEvent,
                          IID_IMediaEventEx, IID_IMediaSeeking, IID_IMediaEventSink};
  // COM identity: asking any interface of an object for IUnknown must give the same pointer, so
  // this one is the yardstick for the seven interfaces in the list.
  IUnknown* identity = nullptr;
  graph->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  for (const IID& iid : answered) {
    IUnknown* itf = nullptr;
    ASSERT_EQ(graph->QueryInterface(iid, reinterpret_cast<void**>(&itf)), S_OK);
    IUnknown* back = nullptr;
    itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back));
    EXPECT_EQ(back, identity);
    back->Release();
    itf->Release();
  }
  identity->Release();
}

TEST_F(Graph, FiltersAreNamedFoundListedAndRemoved) {
  const auto a = StComRef<CTestRenderer>::Share(new CTestRenderer("a", nullptr));
  const auto b = StComRef<CTestRenderer>::Share(new CTestRenderer("b", nullptr));
  const auto c = StComRef<CTestRenderer>::Share(new CTestRenderer("c", nullptr));
  EXPECT_EQ(graph->AddFilter(a.Get(), u"Render"), S_OK);
  // A name already taken is still a success: b is added, but under a changed name, here "Render
  // 0001".
  EXPECT_EQ(graph->AddFilter(b.Get(), u"Render"), VFW_S_DUPLICATE_NAME);
  EXPECT_EQ(graph->AddFilter(c.Get(), nullptr), S_OK);
  // The same error family covers a filter that is already in the graph, even though the name
  // "Again" is free.
  EXPECT_EQ(graph->AddFilter(a.Get(), u"Again"), VFW_E_DUPLICATE_NAME);
  EXPECT_EQ(std::u16string(b->FilterName()), u"Render 0001");

  IBaseFilter* found = nullptr;
  ASSERT_EQ(graph->FindFilterByName(u"Render 0001", &found), S_OK);
  EXPECT_EQ(found, b.Get());
  found->Release();
  EXPECT_EQ(graph->FindFilterByName(u"Missing", &found), VFW_E_NOT_FOUND);

  IEnumFilters* list = nullptr;
  ASSERT_EQ(graph->EnumFilters(&list), S_OK);
  IBaseFilter* got[4] = {};
  ULONG fetched = 0;
  // Asking for four when three are left gives S_FALSE with fetched at 3, a partial success. The
  // filters returned carry references, which the loop below gives back.
  EXPECT_EQ(list->Next(4, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 3u);
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
  list->Release();

  EXPECT_EQ(graph->RemoveFilter(b.Get()), S_OK);
  // b can still be questioned after its removal because the local StComRef keeps it alive.
  EXPECT_EQ(b->GetFilterGraph(), nullptr);
  EXPECT_EQ(graph->RemoveFilter(b.Get()), VFW_E_NOT_FOUND);
}

TEST_F(Graph, ConnectDirectNegotiatesAndChecksItsPins) {
  const auto source = StComRef<CTestSource>::Share(new CTestSource("source", nullptr));
  CTestStream* out =
      source->AddStream(u"Out", {VideoType(MEDIASUBTYPE_RGB24), VideoType(MEDIASUBTYPE_YUY2)});
  const auto renderer = StComRef<CTestRenderer>::Share(new CTestRenderer("renderer", nullptr));
  const auto outsider = StComRef<CTestRenderer>::Share(new CTestRenderer("outsider", nullptr));
  Add(source.Get(), u"Source");
  Add(renderer.Get(), u"Renderer");

  // The output pin goes first and the input pin second; swapping them is refused before any type
  // is tried.
  EXPECT_EQ(graph->ConnectDirect(renderer->Input(), out, nullptr), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(graph->ConnectDirect(out, outsider->Input(), nullptr), VFW_E_NOT_FOUND)
      << "both filters must be in the graph";

  // The source offers RGB24 first and YUY2 second, while the renderer now takes only YUY2. An
  // explicit RGB24 therefore fails with no fallback to another type, and a null type lets the
  // negotiation move on to the second offer.
  renderer->Input()->m_accept = {VideoType(MEDIASUBTYPE_YUY2)};
  const CMediaType rgb = VideoType(MEDIASUBTYPE_RGB24);
  EXPECT_EQ(graph->ConnectDirect(out, renderer->Input(), &rgb), VFW_E_TYPE_NOT_ACCEPTED);
  ASSERT_EQ(graph->ConnectDirect(out, renderer->Input(), nullptr), S_OK);
  EXPECT_EQ(renderer->Input()->CurrentMediaType().subtype, MEDIASUBTYPE_YUY2);

  // Reconnecting must end with the pins joined again and the same type agreed.
  ASSERT_EQ(graph->Reconnect(out), S_OK);
  EXPECT_TRUE(out->IsConnected());
  EXPECT_EQ(renderer->Input()->CurrentMediaType().subtype, MEDIASUBTYPE_YUY2);

  // Removing a filter breaks its connections on both sides.
  EXPECT_EQ(graph->RemoveFilter(renderer.Get()), S_OK);
  EXPECT_FALSE(out->IsConnected());
  EXPECT_FALSE(renderer->Input()->IsConnected());
}

TEST_F(Graph, ReleasingTheGraphFreesConnectedFilters) {
  // The fixture's graph already exists and is part of this count, which is why the final count is
  // one lower.
  const LONG before = CBaseObject::ObjectsActive();
  {
    // Plain pointers on purpose: the test holds no references of its own, so releasing the graph
    // has to free both filters. An StComRef here would keep them alive and spoil the count.
    auto* source = new CTestSource("source", nullptr);
    CTestStream* out = source->AddStream(u"Out", {VideoType(MEDIASUBTYPE_RGB24)});
    auto* renderer = new CTestRenderer("renderer", nullptr);
    Add(source, u"Source");
    Add(renderer, u"Renderer");
    Connect(out, renderer->Input());
  }
  EXPECT_GT(CBaseObject::ObjectsActive(), before);
  ReleaseGraph();
  EXPECT_EQ(CBaseObject::ObjectsActive(), before - 1)
      << "filters, pins and allocators all gone with the graph";
}

TEST_F(Graph, SeekingGoesToEveryRenderer) {
  const auto source = StComRef<CTestSource>::Share(new CTestSource("source", nullptr));
  CTestStream* video = source->AddStream(u"Video", {VideoType(MEDIASUBTYPE_RGB24)});
  CTestStream* audio = source->AddStream(u"Audio", {VideoType(MEDIASUBTYPE_RGB24)});
  const auto r1 = StComRef<CTestRenderer>::Share(new CTestRenderer("r1", nullptr));
  const auto r2 = StComRef<CTestRenderer>::Share(new CTestRenderer("r2", nullptr));
  // Lets seeking calls made on the graph travel through the renderers to s1 and s2 on the streams
  // above them.
  r1->m_seekThrough = r2->m_seekThrough = true;
  testdoubles::StrictSeeking s1, s2;
  video->SetSeeking(&s1);
  audio->SetSeeking(&s2);
  Add(source.Get(), u"Source");
  Add(r1.Get(), u"R1");
  Add(r2.Get(), u"R2");
  Connect(video, r1->Input());
  Connect(audio, r2->Input());

  s1.allowDuration = s2.allowDuration = true;
  s1.duration = 40000000;
  s2.duration = 41000000;
  LONGLONG duration = 0;
  // The graph merges the two answers by taking the larger: 40000000 and 41000000 give 41000000.
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 41000000) << "the longest stream";

  s1.allowCurrent = s2.allowCurrent = true;
  s1.current = 20000000;
  s2.current = 19000000;
  LONGLONG current = 0;
  // Positions merge the other way, by the smaller: 20000000 and 19000000 give 19000000.
  ASSERT_EQ(seeking->GetCurrentPosition(&current), S_OK);
  EXPECT_EQ(current, 19000000) << "the slowest stream";

  s1.allowSetPositions = s2.allowSetPositions = true;
  LONGLONG to = 10000000;
  ASSERT_EQ(
      seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
      S_OK);
  // One call on the graph reaches both streams exactly once.
  EXPECT_EQ(s1.setPositionsCalls, 1);
  EXPECT_EQ(s2.setPositionsCalls, 1);
  EXPECT_EQ(s1.setCurrent, 10000000);

  s1.allowCapabilities = s2.allowCapabilities = true;
  s1.capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
  s2.capabilities = AM_SEEKING_CanGetDuration;
  DWORD caps = 0;
  // Capabilities merge as a bitwise AND: absolute seeking is missing from s2, so only the duration
  // flag survives.
  ASSERT_EQ(seeking->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, AM_SEEKING_CanGetDuration) << "what every renderer can do";
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
}

TEST_F(Graph, WithoutRenderersSeekingIsNotAvailable) {
  LONGLONG duration = 0;
  // With no filters added there is nobody to pass the question to.
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);
  LONG code = 0;
  // The zero timeout makes this return at once; the error comes from the graph not running, not
  // from time running out.
  EXPECT_EQ(events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE) << "nothing runs";
}

}  // namespace
