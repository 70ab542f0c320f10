/*
 * Checks the object that lets a renderer answer seeking and position calls by passing them to the
 * pin its input is connected to. Calls start at an interface of the renderer, go through its input
 * pin to the source stream, and end in a seeking double that records what it receives. The double
 * has a flag for each kind of call, which the tests set before making that call. Position calls
 * take seconds and must be converted on the way.
 */
#include <gtest/gtest.h>

#include "StrictDoubles.h"
#include "TestFilters.h"
#include "dshow/Streams.h"

namespace {

using testdoubles::CTestRenderer;
using testdoubles::CTestSource;
using testdoubles::StrictSeeking;

class PassThrough : public ::testing::Test {
 protected:
  PassThrough()
      : source(StComRef<CTestSource>::Share(new CTestSource("source", nullptr))),
        renderer(StComRef<CTestRenderer>::Share(new CTestRenderer("renderer", nullptr))) {
    stream = source->AddStream(u"Out", {testdoubles::VideoType(MEDIASUBTYPE_RGB32)});
    // Has to be set before a test asks the renderer for its seeking or position interface.
    renderer->m_seekThrough = true;
  }
  ~PassThrough() override {
    stream->Disconnect();
    renderer->Input()->Disconnect();
  }
  // The returned pointer carries a reference that the test must release. It is null if the query
  // failed, because a failed expectation does not stop the test.
  template <typename I>
  I* Ask(const IID& iid) {
    I* p = nullptr;
    EXPECT_EQ(renderer->QueryInterface(iid, reinterpret_cast<void**>(&p)), S_OK);
    return p;
  }
  StComRef<CTestSource> source;
  StComRef<CTestRenderer> renderer;
  testdoubles::CTestStream* stream;
  StrictSeeking upstream;
};

TEST_F(PassThrough, WithoutPeerOrPeerSeekingCallsFail) {
  IMediaSeeking* seeking = Ask<IMediaSeeking>(IID_IMediaSeeking);
  LONGLONG d = 0;
  // The interface can be had without a connection; the peer is looked up when a call is made, so
  // the same pointer gives a different error once connected.
  EXPECT_EQ(seeking->GetDuration(&d), VFW_E_NOT_CONNECTED);
  ASSERT_EQ(stream->Connect(renderer->Input(), nullptr), S_OK);
  EXPECT_EQ(seeking->GetDuration(&d), E_NOTIMPL) << "the peer does not seek";
  seeking->Release();
}

TEST_F(PassThrough, SeekingReachesThePeerAndKeepsTheFiltersIdentity) {
  stream->SetSeeking(&upstream);
  ASSERT_EQ(stream->Connect(renderer->Input(), nullptr), S_OK);
  IMediaSeeking* seeking = Ask<IMediaSeeking>(IID_IMediaSeeking);
  upstream.allowDuration = true;
  upstream.duration = 123456789;
  LONGLONG d = 0;
  ASSERT_EQ(seeking->GetDuration(&d), S_OK);
  EXPECT_EQ(d, 123456789);

  upstream.allowSetPositions = true;
  LONGLONG pos = 5000;
  ASSERT_EQ(seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr,
                                  AM_SEEKING_NoPositioning),
            S_OK);
  EXPECT_EQ(upstream.setCurrent, 5000);
  // The stop pointer is null and its flag says no positioning, so the double's stop value stays at
  // -1.
  EXPECT_EQ(upstream.setStop, -1);

  // The pass-through is aggregated: asking it answers the filter's interfaces.
  IBaseFilter* base = nullptr;
  ASSERT_EQ(seeking->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base)), S_OK);
  // The answer is the renderer itself, so a client cannot tell that a separate object handles the
  // seeking.
  EXPECT_EQ(base, renderer.Get());
  base->Release();
  seeking->Release();
  EXPECT_EQ(upstream.refs, 0) << "every upstream reference is given back";
}

TEST_F(PassThrough, PositionWorksThroughThePeersSeekingInSeconds) {
  stream->SetSeeking(&upstream);
  ASSERT_EQ(stream->Connect(renderer->Input(), nullptr), S_OK);
  IMediaPosition* position = Ask<IMediaPosition>(IID_IMediaPosition);
  upstream.allowDuration = true;
  // Reference time counts units of 100 nanoseconds, ten million to the second, so 25000000 is 2.5
  // seconds. In the other direction, 1.5 seconds below becomes 15000000.
  upstream.duration = 25000000;
  REFTIME length = 0;
  ASSERT_EQ(position->get_Duration(&length), S_OK);
  EXPECT_DOUBLE_EQ(length, 2.5);

  upstream.allowSetPositions = true;
  ASSERT_EQ(position->put_CurrentPosition(1.5), S_OK);
  EXPECT_EQ(upstream.setCurrent, 15000000);
  EXPECT_EQ(upstream.setCurrentFlags, AM_SEEKING_AbsolutePositioning);
  // Setting the current position must leave the stop position alone.
  EXPECT_EQ(upstream.setStopFlags, AM_SEEKING_NoPositioning);

  upstream.allowCapabilities = true;
  upstream.capabilities = AM_SEEKING_CanSeekForwards;
  LONG forward = 0, backward = 7;
  ASSERT_EQ(position->CanSeekForward(&forward), S_OK);
  ASSERT_EQ(position->CanSeekBackward(&backward), S_OK);
  // Automation's true is -1, not 1. Backward starts at 7 to show that false is really written as
  // 0.
  EXPECT_EQ(forward, -1);
  EXPECT_EQ(backward, 0);
  position->Release();
}

TEST(PosPassThruConstruction, ANullPinIsRefused) {
  // A constructor returns no value, so the failure comes back through this variable, which starts
  // as success.
  HRESULT hr = S_OK;
  CPosPassThru pass("pass", nullptr, &hr, nullptr);
  EXPECT_EQ(hr, E_POINTER);
}

}  // namespace
