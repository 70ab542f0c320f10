/*
 * Runs whole filter graphs through their control and event interfaces and checks the order of
 * state changes and when completion is reported. Most tests use one source with two streams, each
 * into its own renderer, because the graph may report completion only after both have ended.
 * Sample counts are totals that carry over between runs, so later runs set them relative to what
 * was already sent. Reading a completion takes it from the queue, which lets the tests check that
 * each run gives no more than one. Stops that could deadlock run under a time limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "GraphFixture.h"
#include "TestFilters.h"
#include "support/Eventually.h"
#include "win32/Sync.h"

namespace {

using namespace std::chrono_literals;
using testdoubles::CallLog;
using testdoubles::CTestRenderer;
using testdoubles::CTestSource;
using testdoubles::CTestStream;
using testdoubles::CTestTransform;
using testdoubles::VideoType;

class GraphStreaming : public testdoubles::GraphFixture {
 protected:
  // The filters log into `log`: the graph and its filters go before it.
  ~GraphStreaming() override { ReleaseGraph(); }
  // source (video, audio) → renderer 1, renderer 2
  void BuildTwoRenderers() {
    // The filters are made with plain new and belong to the graph once added. The pointers kept
    // here are for access only and must not be deleted.
    source = new CTestSource("source", &log);
    video = source->AddStream(u"Video", {VideoType(MEDIASUBTYPE_RGB24)});
    audio = source->AddStream(u"Audio", {VideoType(MEDIASUBTYPE_RGB24)});
    r1 = new CTestRenderer("r1", &log);
    r2 = new CTestRenderer("r2", &log);
    Add(source, u"Source");
    Add(r1, u"R1");
    Add(r2, u"R2");
    Connect(video, r1->Input());
    Connect(audio, r2->Input());
  }
  CallLog log;
  CTestSource* source = nullptr;  // owned by the graph
  CTestStream* video = nullptr;
  CTestStream* audio = nullptr;
  CTestRenderer* r1 = nullptr;
  CTestRenderer* r2 = nullptr;
};

TEST_F(GraphStreaming, StateChangesReachDownstreamFiltersFirst) {
  auto* src = new CTestSource("source", &log);
  CTestStream* out = src->AddStream(u"Out", {VideoType(MEDIASUBTYPE_RGB24)});
  // With no samples to send, the run is only about the state calls and their order in the log.
  out->SetCount(0);
  auto* mid = new CTestTransform("mid", &log);
  auto* end = new CTestRenderer("end", &log);
  // Added upstream first, so the order cannot come from the list.
  Add(src, u"Source");
  Add(mid, u"Mid");
  Add(end, u"End");
  Connect(out, mid->Input());
  Connect(mid->Output(), end->Input());

  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_EQ(control->Pause(), S_OK);
  ASSERT_EQ(control->Stop(), S_OK);
  const std::vector<std::string> expected = {
      "end.Pause", "mid.Pause", "source.Pause",  // Run from stopped pauses first
      "end.Run",   "mid.Run",   "source.Run",    //
      "end.Pause", "mid.Pause", "source.Pause",  //
      "end.Stop",  "mid.Stop",  "source.Stop"};
  EXPECT_EQ(log.Entries(), expected);
  OAFilterState state = State_Running;
  ASSERT_EQ(control->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
}

TEST_F(GraphStreaming, CompletionReachesTheApplicationOnceEveryRendererEnded) {
  BuildTwoRenderers();
  video->SetCount(3);
  audio->SetCount(-1);  // ends when told
  OAEVENT handle = 0;
  ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
  // A wait of zero only looks at the event handle and returns at once, so it shows whether an
  // event is queued at that moment.
  auto queued = [&] {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0) == WAIT_OBJECT_0;
  };
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(Eventually([&] { return r1->Input()->m_ends == 1; }));
  LONG code = 0;
  // E_ABORT means that the 50 ms ran out without a completion.
  EXPECT_EQ(events->WaitForCompletion(50, &code), E_ABORT) << "one renderer of two has ended";
  EXPECT_FALSE(queued());

  // Setting the total to what has already been sent lets the endless stream finish, and with it
  // the second renderer.
  audio->SetCount(audio->Sent());
  ASSERT_TRUE(Eventually(queued)) << "the event handle is set while an event waits";
  ASSERT_EQ(events->WaitForCompletion(5000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_FALSE(queued());
  EXPECT_EQ(CompletionsWithin(50), 0) << "exactly once";
  ASSERT_EQ(control->Stop(), S_OK);

  // The next run completes once again.
  video->SetCount(video->Sent() + 2);
  audio->SetCount(audio->Sent() + 2);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(CompletionsWithin(300), 1);
  ASSERT_EQ(control->Stop(), S_OK);
}

TEST_F(GraphStreaming, ACompletionLeftFromAnEarlierRunDoesNotEndTheNext) {
  BuildTwoRenderers();
  video->SetCount(2);
  audio->SetCount(2);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(Eventually([&] { return r1->Input()->m_ends == 1 && r2->Input()->m_ends == 1; }));
  // The renderers have seen their ends, but the graph may still be about to queue its completion.
  // The wait makes sure that there is an old one to be left over.
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(control->Stop(), S_OK);  // its EC_COMPLETE was never read

  video->SetCount(-1);
  audio->SetCount(-1);
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  // A completion left from the first run would make this return S_OK at once. The timeout shows
  // that it was dropped, as both streams now run without end.
  EXPECT_EQ(events->WaitForCompletion(100, &code), E_ABORT);
  ASSERT_EQ(control->Stop(), S_OK);
  // Waiting on a stopped graph is refused outright, which differs from a timeout even when the
  // timeout is zero.
  EXPECT_EQ(events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
}

TEST_F(GraphStreaming, AFilterThatCannotPauseLeavesTheGraphStopped) {
  BuildTwoRenderers();
  video->SetCount(-1);
  // One renderer refuses to pause while the other filters may already have done so. Run must pass
  // on the error and bring those back to stopped, with no streaming thread left.
  r2->m_pauseResult = E_OUTOFMEMORY;
  EXPECT_EQ(control->Run(), E_OUTOFMEMORY);
  OAFilterState state = State_Running;
  control->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_TRUE(source->IsStopped());
  EXPECT_TRUE(r1->IsStopped());
  EXPECT_FALSE(video->ThreadExists());
  r2->m_pauseResult = S_OK;
  video->SetCount(video->Sent() + 1);
  audio->SetCount(audio->Sent() + 1);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(CompletionsWithin(300), 1);
  control->Stop();
}

TEST_F(GraphStreaming, AStreamErrorEndsTheWaitForCompletion) {
  BuildTwoRenderers();
  video->SetCount(-1);
  audio->SetCount(-1);
  video->FailFillAt(video->Sent() + 3, E_OUTOFMEMORY);
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(events->WaitForCompletion(5000, &code), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  ASSERT_EQ(control->Stop(), S_OK);
  // The wait above already took the error from the queue, and no completion may follow it.
  EXPECT_EQ(CompletionsWithin(0), 0);
}

TEST_F(GraphStreaming, NotifyNeverWaitsForTheStateLock) {
  BuildTwoRenderers();
  video->SetCount(-1);
  audio->SetCount(-1);
  // While the graph stops r1, another thread reports through r1 and is waited for.
  r1->m_onStop = [this] {
    std::thread streaming([this] { r1->NotifyEvent(EC_COMPLETE, S_OK, 0); });
    streaming.join();
  };
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(Eventually([&] { return r1->Input()->m_received > 2; }));
  EXPECT_TRUE(ReturnsWithin(5s, [&] { control->Stop(); })) << "Stop deadlocked on a notification";
  // Removes the hook, so that a later stop does not start another thread.
  r1->m_onStop = nullptr;
}

TEST_F(GraphStreaming, StoppingWhileStreamingAndWhileStreamsEndIsSafe) {
  BuildTwoRenderers();
  // Slows the first renderer, so that a stop is more likely to catch a sample in the middle of its
  // delivery.
  r1->Input()->m_receiveDelay = 50us;
  // In odd rounds i % 4 is 1 or 3, so 2 or 4 more samples are sent. The sleep goes from 0 to 800
  // microseconds in steps of 200, and its cycle of five shifts against the even and odd rounds.
  for (int i = 0; i < 60; ++i) {
    // Even rounds stream endlessly; odd rounds end within a few samples, racing the stop.
    const LONGLONG more = i % 2 == 0 ? -1 : 1 + i % 4;
    video->SetCount(more < 0 ? -1 : video->Sent() + more);
    audio->SetCount(more < 0 ? -1 : audio->Sent() + more);
    ASSERT_EQ(control->Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 5)));
    ASSERT_TRUE(ReturnsWithin(5s, [&] { control->Stop(); })) << "round " << i;
    EXPECT_FALSE(video->ThreadExists());
    EXPECT_FALSE(audio->ThreadExists());
    // Whether the streams end before the stop is a matter of timing, so none or one completion is
    // right, but never two.
    EXPECT_LE(CompletionsWithin(0), 1) << "round " << i;
  }
}

}  // namespace
