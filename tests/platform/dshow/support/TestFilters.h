/*
 * Builds the pieces of small streaming chains on the DirectShow base classes. A stream's worker
 * thread fills a sample and delivers it; the call runs on that same thread through any transform
 * into the renderer's input pin, which counts it and may keep it. A result other than S_OK travels
 * back up the same path. Tests steer the filters through setters and public fields, and read
 * atomic counters while the thread runs. The log and seeking pointers are borrowed, so their
 * targets must outlive the filters.
 */
#pragma once
// Small filters built on the base classes, for tests of the base classes and of the graph:
// a source whose streams push a given number of samples (or endlessly), a renderer that
// records what reaches it, and a pass-through filter. Each records the calls made on it into a
// shared log so that tests can check orders across filters.

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/ComRef.h"
#include "dshow/Streams.h"

namespace testdoubles {

inline constexpr CLSID CLSID_TestSource = MakeGuid("6c1a0001-0000-4000-8000-000000000001");
inline constexpr CLSID CLSID_TestRenderer = MakeGuid("6c1a0001-0000-4000-8000-000000000002");
inline constexpr CLSID CLSID_TestTransform = MakeGuid("6c1a0001-0000-4000-8000-000000000003");

// A calls log shared by several filters.
class CallLog {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.push_back(entry);
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries;
  }
  // Only the entries that start with `prefix`.
  std::vector<std::string> With(const std::string& prefix) {
    std::vector<std::string> out;
    // Entries() takes the lock itself, and std::mutex is not recursive, so this method must not
    // hold it. The match is at the start only: "end." finds "end.Run" but not "mid.end.".
    for (const auto& e : Entries())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_entries;
};

// A video type of the given subtype and width, VIDEOINFOHEADER.
inline CMediaType VideoType(const GUID& subtype, LONG width = 320, LONG height = 240) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  // Zeroes the whole header, so the fields not set below have a defined value when types are
  // compared.
  VIDEOINFOHEADER vih{};
  // In units of 100 ns: 400000 is 40 ms, or 25 frames a second, the same step that FillBuffer uses
  // for its time stamps.
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biBitCount = 32;
  // Four bytes per pixel whatever the subtype: 320 x 240 x 4 = 307200 for the default size. The
  // test streams do not allocate this much; see DecideBufferSize.
  vih.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 4);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
  mt.SetSampleSize(vih.bmiHeader.biSizeImage);
  return mt;
}

// Keeps the low byte of each character, so only plain ASCII text survives intact. Null gives an
// empty string.
inline std::string Narrow(LPCWSTR text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

class CTestSource;

// Pushes `count` samples (negative: until stopped) of `size` bytes, one every `interval`.
class CTestStream : public CSourceStream {
 public:
  CTestStream(CTestSource* filter, LPCWSTR name, std::vector<CMediaType> types, HRESULT* phr);
  // The thread calls this class's overrides and uses its members, so it has to end here, before
  // they are destroyed; the base destructor would be too late.
  ~CTestStream() override { StopThread(); }

  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
    if (iPosition < 0) return E_INVALIDARG;
    // This is a success code, so a caller listing types must compare with S_OK: with one type,
    // position 0 gives S_OK and position 1 ends the list.
    if (iPosition >= static_cast<int>(m_types.size())) return VFW_S_NO_MORE_ITEMS;
    *pmt = m_types[static_cast<std::size_t>(iPosition)];
    return S_OK;
  }
  HRESULT CheckMediaType(const CMediaType* pmt) override {
    // Recorded before the base class decides, so refused types are listed too.
    m_checked.push_back(*pmt);
    return CSourceStream::CheckMediaType(pmt);
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    // Two buffers let a renderer that keeps samples starve the stream after exactly two, which the
    // decommit test relies on. FillBuffer writes 16 bytes, well within 64.
    props->cBuffers = 2;
    props->cbBuffer = 64;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  // Runs on the new thread; a failure here makes the filter's Pause fail.
  HRESULT OnThreadCreate() override { return m_createResult; }
  // Announces a segment of one second (10000000 x 100 ns) at normal rate, ahead of the first
  // sample of each run.
  HRESULT OnThreadStartPlay() override { return DeliverNewSegment(0, 10000000, 1.0); }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // Checked before the count, so a failure set at the very end of the stream wins over a normal
    // end. The match is exact: an index that has already been passed never fires.
    if (m_fillFailure != S_OK && m_sent == m_failAt) return m_fillFailure;
    // S_FALSE tells the base class to end the stream normally. Since the test is >=, lowering the
    // count below what was sent also ends it, at the next fill.
    if (m_count >= 0 && m_sent >= m_count) return S_FALSE;
    if (m_interval.count() > 0) std::this_thread::sleep_for(m_interval);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Each sample is filled with the low byte of its number: sample 255 holds 0xFF and sample 256
    // holds 0 again.
    std::memset(data, static_cast<int>(m_sent & 0xFF), 16);
    sample->SetActualDataLength(16);
    // Times follow from the sample number, so sample 3 runs from 1200000 to 1600000, and a
    // restarted stream carries on where it stood.
    REFERENCE_TIME start = m_sent * 400000;
    REFERENCE_TIME stop = start + 400000;
    sample->SetTime(&start, &stop);
    // Raised before the sample is delivered, so Sent() can be one ahead of what the renderer has
    // received.
    ++m_sent;
    return S_OK;
  }

  // A total over the stream's lifetime, not per run: for two more samples pass Sent() + 2. It is
  // atomic and may change while the thread runs.
  void SetCount(LONGLONG count) { m_count = count; }
  void FailThreadCreate(HRESULT hr) { m_createResult = hr; }
  void SetInterval(std::chrono::microseconds interval) { m_interval = interval; }
  // Sets two plain fields that the thread reads, so call it while the stream is stopped. An index
  // of -1 never matches.
  void FailFillAt(LONGLONG at, HRESULT hr) {
    m_failAt = at;
    m_fillFailure = hr;
  }
  LONGLONG Sent() const { return m_sent; }
  const std::vector<CMediaType>& Checked() const { return m_checked; }
  // This stream's seeking interface, when set, is answered by the pin.
  void SetSeeking(IMediaSeeking* seeking) { m_seeking = seeking; }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMediaSeeking && m_seeking != nullptr) return GetInterface(m_seeking, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
  }

 private:
  std::vector<CMediaType> m_types;
  std::vector<CMediaType> m_checked;
  // A stream that nobody configures sends three samples and ends.
  std::atomic<LONGLONG> m_count{3};
  std::atomic<LONGLONG> m_sent{0};
  std::chrono::microseconds m_interval{0};
  LONGLONG m_failAt = -1;
  HRESULT m_fillFailure = S_OK;
  IMediaSeeking* m_seeking = nullptr;  // not owned
  HRESULT m_createResult = S_OK;
};

class CTestSource : public CSource {
 public:
  // The log may be null, in which case nothing is recorded.
  CTestSource(const std::string& name, CallLog* log)
      : CSource("test source", nullptr, CLSID_TestSource), m_name(name), m_log(log) {}

  // The base constructor adds the new pin to this filter, which owns it; the returned pointer is
  // borrowed and must not be deleted.
  CTestStream* AddStream(LPCWSTR pinName, std::vector<CMediaType> types) {
    HRESULT hr = S_OK;
    return new CTestStream(this, pinName, std::move(types), &hr);
  }
  // The cast holds because the pins of this filter are made by AddStream.
  CTestStream* Stream(int n) { return static_cast<CTestStream*>(GetPin(n)); }

  HRESULT Pause() override {
    // Logged before the base class acts, so the log shows the order in which filters were called,
    // even for calls that then fail.
    if (m_log != nullptr) m_log->Add(m_name + ".Pause");
    return CSource::Pause();
  }
  HRESULT Run(REFERENCE_TIME t) override {
    if (m_log != nullptr) m_log->Add(m_name + ".Run");
    return CSource::Run(t);
  }
  HRESULT Stop() override {
    if (m_log != nullptr) m_log->Add(m_name + ".Stop");
    return CSource::Stop();
  }

 private:
  std::string m_name;
  CallLog* m_log;
};

// Defined here because passing the filter on as a CSource needs the complete CTestSource.
inline CTestStream::CTestStream(CTestSource* filter, LPCWSTR name, std::vector<CMediaType> types,
                                HRESULT* phr)
    : CSourceStream("test stream", phr, filter, name), m_types(std::move(types)) {}

class CTestRenderer;

// An input pin that accepts the types of `accept` (all when empty) and records what arrives.
class CTestInputPin : public CRenderedInputPin {
 public:
  CTestInputPin(CTestRenderer* filter, CCritSec* lock, LPCWSTR name);

  HRESULT CheckMediaType(const CMediaType* pmt) override {
    // Refused types are recorded as well, so a test can see everything that was proposed.
    m_checked.push_back(*pmt);
    if (m_accept.empty()) return S_OK;
    for (const auto& t : m_accept)
      if (t == *pmt) return S_OK;
    return E_FAIL;
  }
  HRESULT Receive(IMediaSample* sample) override {
    // The base class goes first: a sample it turns away, for instance while stopped or flushing,
    // is neither counted nor kept.
    HRESULT hr = CRenderedInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    // Sleeps on the delivering thread, so it slows the whole upstream stream.
    if (m_receiveDelay.count() > 0) std::this_thread::sleep_for(m_receiveDelay);
    ++m_received;
    if (m_hold) {
      std::lock_guard<std::mutex> hold(m_heldLock);
      // The extra reference keeps the buffer from returning to its allocator until ReleaseHeld.
      sample->AddRef();
      m_held.push_back(sample);
    }
    // The sample has already been counted, so with a failure set here the first refused sample
    // still shows in m_received.
    return m_receiveResult;
  }
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
    ++m_segments;
    return CRenderedInputPin::NewSegment(tStart, tStop, dRate);
  }
  HRESULT EndOfStream() override {
    // Raised before the base class reports the end, so a test that sees the new value may still be
    // ahead of the completion event.
    ++m_ends;
    return CRenderedInputPin::EndOfStream();
  }

  // Gives back the samples kept with m_hold.
  void ReleaseHeld() {
    // Samples go back under the lock that Receive uses to add them. Stop the filter first, or a
    // running stream may add new ones straight after.
    std::lock_guard<std::mutex> hold(m_heldLock);
    for (IMediaSample* s : m_held) s->Release();
    m_held.clear();
  }

  std::vector<CMediaType> m_accept;
  std::vector<CMediaType> m_checked;
  std::atomic<bool> m_hold{false};  // keep every sample (starves the upstream allocator)
  std::mutex m_heldLock;
  // Each entry owns one reference.
  std::vector<IMediaSample*> m_held;
  // Written on the streaming thread and polled by the test thread, hence atomic.
  std::atomic<int> m_received{0};
  std::atomic<int> m_segments{0};
  std::atomic<int> m_ends{0};
  std::chrono::microseconds m_receiveDelay{0};
  // Not atomic; set it while nothing is streaming.
  HRESULT m_receiveResult = S_OK;
};

// A renderer with one or more rendered input pins.
class CTestRenderer : public CBaseFilter {
 public:
  // The base class and every pin get the address of the same lock, so the filter and its pins
  // share one critical section.
  CTestRenderer(const std::string& name, CallLog* log, int pins = 1)
      : CBaseFilter("test renderer", nullptr, &m_lock, CLSID_TestRenderer),
        m_name(name),
        m_log(log) {
    for (int i = 0; i < pins; ++i) {
      std::u16string pinName = u"In";
      // Pins are called In0, In1 and so on. One character is added, so the names are digits only
      // up to ten pins.
      pinName.push_back(static_cast<char16_t>(u'0' + i));
      m_pins.push_back(std::make_unique<CTestInputPin>(this, &m_lock, pinName.c_str()));
    }
  }

  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override {
    return n >= 0 && n < static_cast<int>(m_pins.size()) ? m_pins[static_cast<std::size_t>(n)].get()
                                                         : nullptr;
  }
  // Without a range check, unlike GetPin: n must be an existing pin.
  CTestInputPin* Input(int n = 0) { return m_pins[static_cast<std::size_t>(n)].get(); }

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if ((riid == IID_IMediaSeeking || riid == IID_IMediaPosition) && m_seekThrough) {
      // Made at the first request and then reused. It gets the filter's owner, so its identity is
      // the filter's, and it passes seeking on through the first input pin.
      if (!m_pass) {
        HRESULT hr = S_OK;
        m_pass = std::make_unique<CPosPassThru>("renderer seeking", GetOwner(), &hr, Input());
      }
      return m_pass->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Pause() override {
    if (m_log != nullptr) m_log->Add(m_name + ".Pause");
    // Returns before the base class is reached, so the filter keeps its old state; the call is
    // logged all the same.
    if (FAILED(m_pauseResult)) return m_pauseResult;
    return CBaseFilter::Pause();
  }
  HRESULT Run(REFERENCE_TIME t) override {
    if (m_log != nullptr) m_log->Add(m_name + ".Run");
    return CBaseFilter::Run(t);
  }
  HRESULT Stop() override {
    if (m_log != nullptr) m_log->Add(m_name + ".Stop");
    // Runs before the base class stops the filter, so the hook still finds it in its previous
    // state.
    if (m_onStop) m_onStop();
    return CBaseFilter::Stop();
  }

  HRESULT m_pauseResult = S_OK;
  bool m_seekThrough = false;
  std::function<void()> m_onStop;  // runs on the graph's thread inside Stop, under the filter lock

 private:
  // Declared before the pins and the seeking helper, so it outlives both: members are destroyed in
  // reverse order, the helper first, then the pins it refers to.
  CCritSec m_lock;
  std::string m_name;
  CallLog* m_log;
  std::vector<std::unique_ptr<CTestInputPin>> m_pins;
  std::unique_ptr<CPosPassThru> m_pass;
};

inline CTestInputPin::CTestInputPin(CTestRenderer* filter, CCritSec* lock, LPCWSTR name)
    : CRenderedInputPin("test input", filter, lock, nullptr, name) {}

class CTestTransform;

class CTransformOut : public CBaseOutputPin {
 public:
  CTransformOut(CBaseFilter* filter, CCritSec* lock)
      : CBaseOutputPin("transform out", filter, lock, nullptr, u"Out") {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    // Satisfies the allocator negotiation only: the transform delivers the upstream sample itself
    // and takes no buffer from here.
    props->cBuffers = 1;
    props->cbBuffer = 64;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
};

// Passes samples and stream events from its input to its output unchanged.
class CTransformIn : public CBaseInputPin {
 public:
  CTransformIn(CBaseFilter* filter, CCritSec* lock, CTransformOut* out)
      : CBaseInputPin("transform in", filter, lock, nullptr, u"In"), m_out(out) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT Receive(IMediaSample* sample) override {
    // Lets the base class refuse the sample before anything goes downstream.
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    // The downstream result goes back to the source, so a stopped renderer stops the push. With no
    // output connected samples are dropped and the source carries on.
    return m_out->IsConnected() ? m_out->Deliver(sample) : S_OK;
  }
  HRESULT EndOfStream() override {
    return m_out->IsConnected() ? m_out->DeliverEndOfStream() : S_OK;
  }
  HRESULT NewSegment(REFERENCE_TIME s, REFERENCE_TIME e, double r) override {
    // The input keeps the segment for itself; what the caller gets is the downstream result.
    CBaseInputPin::NewSegment(s, e, r);
    return m_out->IsConnected() ? m_out->DeliverNewSegment(s, e, r) : S_OK;
  }

 private:
  // Not owned: both pins are members of the same transform.
  CTransformOut* m_out;
};

class CTestTransform : public CBaseFilter {
 public:
  CTestTransform(const std::string& name, CallLog* log)
      : CBaseFilter("test transform", nullptr, &m_lock, CLSID_TestTransform),
        m_out(this, &m_lock),
        m_in(this, &m_lock, &m_out),
        m_name(name),
        m_log(log) {}
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override {
    if (n == 0) return &m_in;
    if (n == 1) return &m_out;
    return nullptr;
  }
  HRESULT Pause() override {
    // Used without a null check, so unlike the source and the renderer this filter needs a log.
    m_log->Add(m_name + ".Pause");
    return CBaseFilter::Pause();
  }
  HRESULT Run(REFERENCE_TIME t) override {
    m_log->Add(m_name + ".Run");
    return CBaseFilter::Run(t);
  }
  HRESULT Stop() override {
    m_log->Add(m_name + ".Stop");
    return CBaseFilter::Stop();
  }
  CTransformIn* Input() { return &m_in; }
  CTransformOut* Output() { return &m_out; }

 private:
  CCritSec m_lock;
  // Must stay ahead of m_in, whose constructor receives its address.
  CTransformOut m_out;
  CTransformIn m_in;
  std::string m_name;
  CallLog* m_log;
};

// The output proposes the type its input was connected with.
inline HRESULT CTransformOut::GetMediaType(int iPosition, CMediaType* pmt) {
  auto* filter = static_cast<CTestTransform*>(m_pFilter);
  // Offers one type, and only once the input is connected, so a chain has to be connected from the
  // source downwards.
  if (iPosition != 0 || !filter->Input()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  *pmt = filter->Input()->CurrentMediaType();
  return S_OK;
}

// Holds a new filter (reference count 0 when made) with one reference.
}  // namespace testdoubles
