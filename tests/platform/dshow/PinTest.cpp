/*
 * Checks pins and filters working together: connection, enumerators, state changes and streaming.
 * A source double's output pin proposes its media types in order to a renderer double's input pin,
 * which accepts or refuses them, and both then share one allocator. Filters must be stopped while
 * connections change, so the tests stop them before they disconnect. The streaming tests push a
 * sample straight into the input pin and read completions and errors from the sink of a graph
 * double.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StrictDoubles.h"
#include "TestFilters.h"
#include "com/ComMemory.h"
#include "dshow/Streams.h"

namespace {

using testdoubles::CTestRenderer;
using testdoubles::CTestSource;
using testdoubles::CTestStream;
using testdoubles::VideoType;

// Keeps the subtypes in order, so that one comparison checks both which types were tried and in
// what sequence.
std::vector<GUID> Subtypes(const std::vector<CMediaType>& types) {
  std::vector<GUID> out;
  for (const auto& t : types) out.push_back(t.subtype);
  return out;
}

// One source stream with three types and one renderer, left unconnected. Each test chooses what
// the input accepts and makes the connection itself.
class Connection : public ::testing::Test {
 protected:
  Connection()
      : source(StComRef<CTestSource>::Share(new CTestSource("source", nullptr))),
        renderer(StComRef<CTestRenderer>::Share(new CTestRenderer("renderer", nullptr))) {
    stream = source->AddStream(u"Out", {VideoType(MEDIASUBTYPE_RGB24), VideoType(MEDIASUBTYPE_YUY2),
                                        VideoType(MEDIASUBTYPE_I420)});
  }
  // Disconnect acts on one pin, so both ends are called. A test must leave the filters stopped, or
  // these calls are refused.
  ~Connection() override {
    stream->Disconnect();
    renderer->Input()->Disconnect();
  }
  StComRef<CTestSource> source;
  StComRef<CTestRenderer> renderer;
  CTestStream* stream;
};

TEST_F(Connection, OutputProposesInOrderAndTheInputDecides) {
  // Accepts just the last type on offer, which forces the output to go through all three.
  renderer->Input()->m_accept = {VideoType(MEDIASUBTYPE_I420)};
  ASSERT_EQ(stream->Connect(renderer->Input(), nullptr), S_OK);

  const std::vector<GUID> order = {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_I420};
  EXPECT_EQ(Subtypes(stream->Checked()), order)
      << "the output checks each of its types before proposing it";
  EXPECT_EQ(Subtypes(renderer->Input()->m_checked), order);

  // Both sides hold the agreed type and know each other.
  EXPECT_EQ(stream->CurrentMediaType().subtype, MEDIASUBTYPE_I420);
  EXPECT_EQ(renderer->Input()->CurrentMediaType().subtype, MEDIASUBTYPE_I420);
  IPin* peer = nullptr;
  ASSERT_EQ(renderer->Input()->ConnectedTo(&peer), S_OK);
  EXPECT_EQ(peer, static_cast<IPin*>(stream));
  // ConnectedTo returns the peer with a reference. ConnectionMediaType below likewise returns a
  // copy whose format block the caller must free.
  peer->Release();
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(renderer->Input()->ConnectionMediaType(&mt), S_OK);
  EXPECT_TRUE(MediaTypesEqual(mt, VideoType(MEDIASUBTYPE_I420)));
  FreeMediaType(mt);

  // One allocator, the input's, sized by the output.
  ASSERT_NE(stream->Allocator(), nullptr);
  EXPECT_EQ(stream->Allocator(), renderer->Input()->Allocator());
  ALLOCATOR_PROPERTIES props{};
  ASSERT_EQ(stream->Allocator()->GetProperties(&props), S_OK);
  EXPECT_EQ(props.cBuffers, 2);
  EXPECT_EQ(props.cbBuffer, 64);
}

TEST_F(Connection, AGivenTypeIsTheOnlyOneTried) {
  const CMediaType wanted = VideoType(MEDIASUBTYPE_YUY2);
  ASSERT_EQ(stream->Connect(renderer->Input(), &wanted), S_OK);
  // The list of accepted types is empty here, which lets the renderer take any type. RGB24 stands
  // first in the stream's own list, yet the input is not asked about it.
  EXPECT_EQ(Subtypes(renderer->Input()->m_checked), std::vector<GUID>{MEDIASUBTYPE_YUY2});
}

TEST_F(Connection, APartialTypeFiltersTheProposals) {
  // The format type stays unset and so matches anything. RGB24 and YUY2 drop out on the subtype
  // before the input sees them.
  CMediaType partial;
  partial.SetType(&MEDIATYPE_Video);
  partial.SetSubtype(&MEDIASUBTYPE_I420);
  ASSERT_EQ(stream->Connect(renderer->Input(), &partial), S_OK);
  EXPECT_EQ(Subtypes(renderer->Input()->m_checked), std::vector<GUID>{MEDIASUBTYPE_I420});
}

TEST_F(Connection, NoAcceptableTypeLeavesBothSidesUnconnected) {
  // UYVY is not among the three types the stream offers, so each proposal is refused.
  renderer->Input()->m_accept = {VideoType(MEDIASUBTYPE_UYVY)};
  EXPECT_EQ(stream->Connect(renderer->Input(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  EXPECT_FALSE(stream->IsConnected());
  EXPECT_FALSE(renderer->Input()->IsConnected());
  EXPECT_EQ(stream->Allocator(), nullptr);
  // A non-null start value shows that the failing call writes null.
  IPin* peer = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(stream->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(peer, nullptr);
  // And the pins connect afterwards.
  renderer->Input()->m_accept.clear();
  EXPECT_EQ(stream->Connect(renderer->Input(), nullptr), S_OK);
}

TEST_F(Connection, RefusedConnections) {
  const auto second = StComRef<CTestRenderer>::Share(new CTestRenderer("second", nullptr));
  CTestStream* other = source->AddStream(u"Out2", {VideoType(MEDIASUBTYPE_RGB32)});
  CTestStream* third = source->AddStream(u"Out3", {VideoType(MEDIASUBTYPE_RGB32)});

  // Two outputs, then two inputs: a connection needs one of each direction.
  EXPECT_EQ(stream->Connect(third, nullptr), VFW_E_INVALID_DIRECTION);
  const CMediaType rgb = VideoType(MEDIASUBTYPE_RGB24);
  EXPECT_EQ(renderer->Input()->ReceiveConnection(second->Input(), &rgb), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(stream->Connect(renderer->Input(), nullptr), S_OK);
  // The first call fails because the calling output is taken, though the second renderer is free.
  // The next fails because the input is taken, though the other output is free.
  EXPECT_EQ(stream->Connect(second->Input(), nullptr), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(other->Connect(renderer->Input(), nullptr), VFW_E_ALREADY_CONNECTED);

  // Connections change only while stopped.
  ASSERT_EQ(second->Pause(), S_OK);
  // Both pins are free and share a type, so the paused receiver is the reason for the refusal.
  // After it stops, the paused source causes the same result from the other side.
  EXPECT_EQ(other->Connect(second->Input(), nullptr), VFW_E_NOT_STOPPED);
  EXPECT_EQ(second->Stop(), S_OK);
  ASSERT_EQ(source->Pause(), S_OK);
  EXPECT_EQ(other->Connect(second->Input(), nullptr), VFW_E_NOT_STOPPED);
  EXPECT_EQ(stream->Disconnect(), VFW_E_NOT_STOPPED);
  EXPECT_EQ(source->Stop(), S_OK);
  EXPECT_EQ(stream->Disconnect(), S_OK);
  EXPECT_EQ(stream->Disconnect(), S_FALSE) << "disconnecting twice is harmless";
}

TEST_F(Connection, InputPinOffersNoTypesOfItsOwn) {
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(renderer->Input()->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  // Starts at 7 so that the zero can be seen to come from the call.
  ULONG fetched = 7;
  EXPECT_EQ(types->Next(1, &mt, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  types->Release();
}

TEST_F(Connection, MediaTypeEnumeratorHandsOutCopiesInOrder) {
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(stream->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* got[4] = {};
  ULONG fetched = 0;
  // Asks for four where three exist: S_FALSE says fewer were delivered, and the count says how
  // many entries are valid and must be deleted.
  EXPECT_EQ(types->Next(4, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(got[0]->subtype, MEDIASUBTYPE_RGB24);
  EXPECT_EQ(got[2]->subtype, MEDIASUBTYPE_I420);
  for (ULONG i = 0; i < fetched; ++i) DeleteMediaType(got[i]);

  ASSERT_EQ(types->Reset(), S_OK);
  EXPECT_EQ(types->Skip(2), S_OK);
  IEnumMediaTypes* clone = nullptr;
  ASSERT_EQ(types->Clone(&clone), S_OK);
  // The count may be null when a single item is asked for. The clone stands at index 2 after the
  // Skip, so it returns the third type, and reading from it does not move the original.
  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0]->subtype, MEDIASUBTYPE_I420) << "a clone starts where its original stands";
  DeleteMediaType(got[0]);

  // Tells enumerators that the type list has changed. The old one refuses to go on until Reset,
  // which takes up the new version and starts again from the first type.
  stream->IncrementTypeVersion();
  EXPECT_EQ(types->Next(1, got, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(types->Reset(), S_OK);
  ASSERT_EQ(types->Next(1, got, nullptr), S_OK);
  DeleteMediaType(got[0]);
  clone->Release();
  types->Release();
}

// With three pins, the first Next(2) returns pins 0 and 1, and the second returns pin 2 alone with
// S_FALSE.
TEST(PinEnumerator, WalksPinsInOrderAndNoticesChanges) {
  const auto renderer = StComRef<CTestRenderer>::Share(new CTestRenderer("r", nullptr, 3));
  IEnumPins* pins = nullptr;
  ASSERT_EQ(renderer->EnumPins(&pins), S_OK);
  IPin* got[2] = {};
  ULONG fetched = 0;
  ASSERT_EQ(pins->Next(2, got, &fetched), S_OK);
  EXPECT_EQ(got[0], static_cast<IPin*>(renderer->Input(0)));
  EXPECT_EQ(got[1], static_cast<IPin*>(renderer->Input(1)));
  got[0]->Release();
  got[1]->Release();
  ASSERT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  // Just the first slot was filled this time. The second still holds the old pointer, whose
  // reference was already given back.
  got[0]->Release();
  EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG) << "more than one needs a count";

  EXPECT_EQ(pins->Reset(), S_OK);
  // Five is more than the three pins, so the skip is cut short and says so.
  EXPECT_EQ(pins->Skip(5), S_FALSE);
  renderer->IncrementPinVersion();
  EXPECT_EQ(pins->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Next(1, got, &fetched), S_OK);
  got[0]->Release();
  pins->Release();

  IPin* found = nullptr;
  // The id ends in the pin's index counted from zero: "In2" is the third input.
  ASSERT_EQ(renderer->FindPin(u"In2", &found), S_OK);
  EXPECT_EQ(found, static_cast<IPin*>(renderer->Input(2)));
  LPWSTR id = nullptr;
  ASSERT_EQ(found->QueryId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), u"In2");
  // The id string is task memory that belongs to the caller.
  CoTaskMemFree(id);
  found->Release();
  EXPECT_EQ(renderer->FindPin(u"Out", &found), VFW_E_NOT_FOUND);
  // The pointer still held the pin found before, so null here shows that a failed search clears
  // it.
  EXPECT_EQ(found, nullptr);
}

// An input pin that records its state changes and can refuse activation.
class CStatePin : public CBaseInputPin {
 public:
  CStatePin(CBaseFilter* filter, CCritSec* lock, LPCWSTR name, testdoubles::CallLog* log)
      : CBaseInputPin("state pin", filter, lock, nullptr, name),
        m_log(log),
        m_name(testdoubles::Narrow(name)) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  // Logs before it returns the result, so a refused activation appears in the log too.
  HRESULT Active() override {
    m_log->Add(m_name + ".Active");
    return m_activeResult;
  }
  HRESULT Inactive() override {
    m_log->Add(m_name + ".Inactive");
    // Unlike Active and Run, this goes on to the base class, so the base pin's own work on
    // deactivation still happens.
    return CBaseInputPin::Inactive();
  }
  HRESULT Run(REFERENCE_TIME) override {
    m_log->Add(m_name + ".Run");
    return S_OK;
  }
  HRESULT m_activeResult = S_OK;

 private:
  // Borrowed: the log must outlive the pin, so the test declares it before the filter.
  testdoubles::CallLog* m_log;
  std::string m_name;
};

class CStateFilter : public CBaseFilter {
 public:
  explicit CStateFilter(testdoubles::CallLog* log)
      : CBaseFilter("state filter", nullptr, &m_lock, testdoubles::CLSID_TestRenderer),
        a(this, &m_lock, u"A", log),
        b(this, &m_lock, u"B", log),
        c(this, &m_lock, u"C", log) {}
  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int n) override {
    // This order is the order in which the filter calls its pins, and the expected logs below
    // depend on it. An index outside 0 to 2 gives null.
    CBasePin* pins[] = {&a, &b, &c};
    return n >= 0 && n < 3 ? pins[n] : nullptr;
  }
  // Declared before the pins, which are given its address, so it is constructed before them and
  // destroyed after them.
  CCritSec m_lock;
  CStatePin a, b, c;
};

TEST(FilterState, OnlyConnectedPinsFollowTheFilter) {
  testdoubles::CallLog log;
  const auto source = StComRef<CTestSource>::Share(new CTestSource("source", nullptr));
  CTestStream* s1 = source->AddStream(u"1", {VideoType(MEDIASUBTYPE_RGB24)});
  CTestStream* s2 = source->AddStream(u"2", {VideoType(MEDIASUBTYPE_RGB24)});
  const auto filter = StComRef<CStateFilter>::Share(new CStateFilter(&log));
  ASSERT_EQ(s1->Connect(&filter->a, nullptr), S_OK);
  // Pin b is left unconnected between the two, so any "B" entry in the log would show a wrong
  // call.
  ASSERT_EQ(s2->Connect(&filter->c, nullptr), S_OK);

  // Run from stopped pauses first.
  ASSERT_EQ(filter->Run(0), S_OK);
  EXPECT_EQ(filter->State(), State_Running);
  ASSERT_EQ(filter->Pause(), S_OK);
  ASSERT_EQ(filter->Stop(), S_OK);
  ASSERT_EQ(filter->Stop(), S_OK);
  // Going from running back to paused calls no pin, and the second Stop adds nothing, so six
  // entries cover all four calls.
  const std::vector<std::string> expected = {"A.Active", "C.Active",   "A.Run",
                                             "C.Run",    "A.Inactive", "C.Inactive"};
  EXPECT_EQ(log.Entries(), expected);
  FILTER_STATE state = State_Running;
  ASSERT_EQ(filter->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);

  // A pin that refuses to activate leaves the filter stopped, the pins before it undone.
  log.Clear();
  filter->c.m_activeResult = E_OUTOFMEMORY;
  EXPECT_EQ(filter->Pause(), E_OUTOFMEMORY);
  EXPECT_EQ(filter->State(), State_Stopped);
  // C refuses, so A, which was already active, is made inactive again. C gets no Inactive because
  // it did not become active.
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"A.Active", "C.Active", "A.Inactive"}));

  s1->Disconnect();
  s2->Disconnect();
  filter->a.Disconnect();
  filter->c.Disconnect();
}

// A connected renderer in a graph, plus one sample that the tests pass to the input by hand. The
// sample comes from a separate allocator with a single 32-byte buffer, so the connection's own
// buffers are not touched.
class InputStreaming : public ::testing::Test {
 protected:
  InputStreaming()
      : source(StComRef<CTestSource>::Share(new CTestSource("source", nullptr))),
        renderer(StComRef<CTestRenderer>::Share(new CTestRenderer("renderer", nullptr))) {
    stream =
        source->AddStream(u"Out", {VideoType(MEDIASUBTYPE_I420), VideoType(MEDIASUBTYPE_YUY2)});
    renderer->Input()->m_accept = {VideoType(MEDIASUBTYPE_I420)};
    EXPECT_EQ(stream->Connect(renderer->Input(), nullptr), S_OK);
    renderer->JoinFilterGraph(&graph, u"renderer");
    HRESULT hr = S_OK;
    allocator = new CMemAllocator("test allocator", nullptr, &hr);
    // The allocator is held by a plain pointer, so this reference keeps it alive until the
    // destructor gives it back.
    allocator->NonDelegatingAddRef();
    ALLOCATOR_PROPERTIES props{1, 32, 1, 0}, actual{};
    EXPECT_EQ(allocator->SetProperties(&props, &actual), S_OK);
    // GetBuffer fails on an allocator that is not committed, so this must come first.
    EXPECT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  }
  ~InputStreaming() override {
    sample->Release();
    allocator->NonDelegatingRelease();
    // A test may leave the renderer paused or running, and its pins refuse to disconnect until it
    // stops.
    renderer->Stop();
    stream->Disconnect();
    renderer->Input()->Disconnect();
  }
  // Declared first and so destroyed last: the renderer stays joined to the graph but holds no
  // reference that would keep it alive.
  testdoubles::StrictGraph graph;
  StComRef<CTestSource> source;
  StComRef<CTestRenderer> renderer;
  CTestStream* stream;
  CMemAllocator* allocator;
  IMediaSample* sample = nullptr;
};

TEST_F(InputStreaming, SamplesFlowOnlyWhileActiveAndNotFlushing) {
  IMemInputPin* input = renderer->Input();
  EXPECT_EQ(input->Receive(sample), VFW_E_WRONG_STATE);
  ASSERT_EQ(renderer->Pause(), S_OK);
  EXPECT_EQ(input->Receive(sample), S_OK);
  ASSERT_EQ(renderer->Input()->BeginFlush(), S_OK);
  EXPECT_EQ(input->Receive(sample), S_FALSE);
  ASSERT_EQ(renderer->Input()->EndFlush(), S_OK);
  EXPECT_EQ(input->Receive(sample), S_OK);
  // Four calls to Receive were made; the one while stopped and the one during the flush do not
  // count.
  EXPECT_EQ(renderer->Input()->m_received, 2);
  EXPECT_EQ(input->ReceiveCanBlock(), S_OK);
  EXPECT_TRUE(graph.sink.Events().empty());
}

TEST_F(InputStreaming, ACarriedTypeThePinRefusesEndsTheStreamWithAnError) {
  ASSERT_EQ(renderer->Pause(), S_OK);
  // The source offers YUY2 too, but the renderer accepts only I420, so the type attached to the
  // sample is refused in mid-stream.
  CMediaType changed = VideoType(MEDIASUBTYPE_YUY2);
  ASSERT_EQ(sample->SetMediaType(&changed), S_OK);
  IMemInputPin* input = renderer->Input();
  EXPECT_EQ(input->Receive(sample), VFW_E_INVALIDMEDIATYPE);
  const auto events = graph.sink.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EC_ERRORABORT);
  // Until a flush or a stop, the pin takes nothing more.
  sample->SetMediaType(nullptr);
  // The sample no longer carries a type, so this failure comes from the error the pin remembers,
  // not from the sample.
  EXPECT_EQ(input->Receive(sample), VFW_E_RUNTIME_ERROR);
  renderer->Input()->BeginFlush();
  renderer->Input()->EndFlush();
  EXPECT_EQ(input->Receive(sample), S_OK);
}

TEST_F(InputStreaming, RenderedPinCompletesOnceAndOnlyWhenRunning) {
  // Counts over the sink's whole history, so the expected numbers add up across runs within the
  // test.
  auto completions = [&] {
    int n = 0;
    for (const auto& e : graph.sink.Events())
      if (e.code == EC_COMPLETE) ++n;
    return n;
  };
  ASSERT_EQ(renderer->Pause(), S_OK);
  EXPECT_EQ(renderer->Input()->EndOfStream(), S_OK);
  EXPECT_EQ(completions(), 0) << "paused: held until the filter runs";
  ASSERT_EQ(renderer->Run(0), S_OK);
  EXPECT_EQ(completions(), 1);
  EXPECT_EQ(renderer->Input()->EndOfStream(), S_OK);
  EXPECT_EQ(completions(), 1) << "one completion per stream end";

  // A new run from stopped completes again; a flush forgets the end.
  ASSERT_EQ(renderer->Stop(), S_OK);
  ASSERT_EQ(renderer->Run(0), S_OK);
  // The Stop cleared the completion already sent, so this end of stream is reported as well and
  // the total goes from 1 to 2.
  renderer->Input()->EndOfStream();
  EXPECT_EQ(completions(), 2);
  ASSERT_EQ(renderer->Pause(), S_OK);
  renderer->Input()->BeginFlush();
  renderer->Input()->EndFlush();
  ASSERT_EQ(renderer->Run(0), S_OK);
  // The end of stream belonged to the data that was flushed, so running again without a new one
  // adds no completion.
  EXPECT_EQ(completions(), 2);

  ULONG count = 5;
  EXPECT_EQ(renderer->Input()->QueryInternalConnections(nullptr, &count), S_OK);
  EXPECT_EQ(count, 0u) << "a rendered pin connects to no output";
}

}  // namespace
