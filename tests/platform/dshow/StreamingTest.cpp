/*
 * Runs a source whose stream has its own thread against a renderer and checks what reaches the
 * renderer and what the graph is told. The fixture connects the two once, and each test then sets
 * how many samples to send, or -1 for no end, before it starts them. The stream counts its samples
 * across runs, so a new count is a total and not an addition. Errors arrive as events in the
 * graph's sink, while a normal end or a stop must leave none. Calls that could deadlock run under
 * a time limit, so a hang is reported as a failure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "StrictDoubles.h"
#include "TestFilters.h"
#include "dshow/Streams.h"
#include "support/Eventually.h"

namespace {

using namespace std::chrono_literals;
using testdoubles::CTestRenderer;
using testdoubles::CTestSource;
using testdoubles::CTestStream;

class Streaming : public ::testing::Test {
 protected:
  // The connection is checked with EXPECT because GoogleTest's ASSERT macros cannot be used in a
  // constructor.
  Streaming()
      : source(StComRef<CTestSource>::Share(new CTestSource("source", nullptr))),
        renderer(StComRef<CTestRenderer>::Share(new CTestRenderer("renderer", nullptr))) {
    stream = source->AddStream(u"Out", {testdoubles::VideoType(MEDIASUBTYPE_RGB32)});
    EXPECT_EQ(stream->Connect(renderer->Input(), nullptr), S_OK);
    source->JoinFilterGraph(&graph, u"source");
  }
  // Both filters stop and the samples held by the renderer go back before the pins are
  // disconnected, so no thread or buffer is still using the connection.
  ~Streaming() override {
    renderer->Stop();
    source->Stop();
    renderer->Input()->ReleaseHeld();
    stream->Disconnect();
    renderer->Input()->Disconnect();
  }
  // Downstream first, as a graph does.
  void Start() {
    ASSERT_EQ(renderer->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
  }
  // The renderer stops first, so the source may still be delivering and see a refusal, which it
  // must not report as an error.
  void StopBoth() {
    renderer->Stop();
    source->Stop();
  }
  std::vector<LONG> Codes() {
    std::vector<LONG> codes;
    for (const auto& e : graph.sink.Events()) codes.push_back(e.code);
    return codes;
  }
  testdoubles::StrictGraph graph;
  StComRef<CTestSource> source;
  StComRef<CTestRenderer> renderer;
  CTestStream* stream;
};

TEST_F(Streaming, AStreamDeliversItsSegmentSamplesAndEnd) {
  stream->SetCount(5);
  Start();
  ASSERT_TRUE(Eventually([&] { return renderer->Input()->m_ends == 1; }));
  EXPECT_EQ(renderer->Input()->m_received, 5);
  EXPECT_EQ(renderer->Input()->m_segments, 1);
  EXPECT_TRUE(Codes().empty()) << "a normal end reports nothing from the source";
  StopBoth();
  EXPECT_FALSE(stream->ThreadExists());

  // Started again, the stream's thread runs anew.
  stream->SetCount(7);
  Start();
  ASSERT_TRUE(Eventually([&] { return renderer->Input()->m_ends == 2; }));
  EXPECT_EQ(renderer->Input()->m_received, 5 + 2)
      << "the stream carries on counting from where it stood";
}

TEST_F(Streaming, AThreadThatCannotStartFailsThePause) {
  stream->FailThreadCreate(E_OUTOFMEMORY);
  EXPECT_EQ(source->Pause(), E_OUTOFMEMORY);
  EXPECT_TRUE(source->IsStopped());
  EXPECT_FALSE(stream->ThreadExists());
  EXPECT_FALSE(static_cast<CBaseAllocator*>(stream->Allocator())->IsCommitted())
      << "the activation is undone";
  // Clears the failure, so that the same stream shows it can still start after the failed pause.
  stream->FailThreadCreate(S_OK);
  stream->SetCount(1);
  Start();
  ASSERT_TRUE(Eventually([&] { return renderer->Input()->m_ends == 1; }));
}

TEST_F(Streaming, StoppingWhileStreamingNeverHangs) {
  stream->SetCount(-1);
  for (int i = 0; i < 30; ++i) {
    Start();
    // Waits from 0 to 600 microseconds, so the stop falls at different points of the thread's
    // start and delivery.
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 7)));
    ASSERT_TRUE(ReturnsWithin(5s, [&] { StopBoth(); })) << "stop while streaming hung";
    EXPECT_FALSE(stream->ThreadExists());
  }
  EXPECT_TRUE(Codes().empty()) << "a downstream stop is no error";
}

TEST_F(Streaming, DecommitReleasesAThreadWaitingForABuffer) {
  stream->SetCount(-1);
  renderer->Input()->m_hold = true;  // two buffers out, none back: the thread waits in GetBuffer
  Start();
  ASSERT_TRUE(Eventually([&] { return renderer->Input()->m_received == 2; }));
  // The second sample has arrived, and the pause gives the thread time to go back and block in
  // GetBuffer before the stop.
  std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(ReturnsWithin(5s, [&] { source->Stop(); })) << "stop with the allocator empty hung";
  EXPECT_EQ(renderer->Input()->m_received, 2);
  EXPECT_TRUE(Codes().empty());
}

TEST_F(Streaming, FailuresEndTheStreamWithAnError) {
  struct Case {
    const char* what;
    bool fillFails;
    HRESULT downstream;
    int ends;
  };
  const Case cases[] = {
      {"FillBuffer fails", true, S_OK, 1},
      {"downstream fails", false, E_FAIL, 0},
  };
  for (const Case& c : cases) {
    graph.sink.Events();
    stream->SetCount(-1);
    // Counted from the samples already sent, since the number goes on from earlier runs.
    if (c.fillFails) stream->FailFillAt(stream->Sent() + 2, E_OUTOFMEMORY);
    renderer->Input()->m_receiveResult = c.downstream;
    const int endsBefore = renderer->Input()->m_ends;
    const std::size_t before = Codes().size();
    Start();
    // Waits for exactly one new event. When filling fails, the stream still sends its end
    // downstream; when the renderer refuses a sample, it sends none.
    ASSERT_TRUE(Eventually([&] { return Codes().size() == before + 1; })) << c.what;
    EXPECT_EQ(Codes().back(), EC_ERRORABORT) << c.what;
    EXPECT_EQ(graph.sink.Events().back().p1, c.fillFails ? E_OUTOFMEMORY : E_FAIL) << c.what;
    StopBoth();
    EXPECT_EQ(renderer->Input()->m_ends - endsBefore, c.ends) << c.what;
    stream->FailFillAt(-1, S_OK);
    renderer->Input()->m_receiveResult = S_OK;
  }
}

}  // namespace
