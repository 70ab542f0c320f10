/*
 * Plays a StreamScript on each of two output pins. A pin offers the script's media types in order
 * and sizes its buffers from it, then FillBuffer makes one numbered, timed sample per call until
 * the script runs out. A gate, if set, is waited on before every sample.
 */
#include "TestSource.h"

#include <cstring>

namespace {
constexpr CLSID kTestSourceClsid = MakeGuid("6a1c0f52-8f0e-4c3e-9d0a-7d4b0c5e1f01");
}

CTestSourceStream::CTestSourceStream(CSource* filter, LPCWSTR name, StreamScript script_)
    : CSourceStream("test stream", nullptr, filter, name), script(std::move(script_)) {}

HRESULT CTestSourceStream::GetMediaType(int position, CMediaType* pmt) {
  if (position < 0) return E_INVALIDARG;
  if (static_cast<std::size_t>(position) >= script.types.size()) return VFW_S_NO_MORE_ITEMS;
  *pmt = script.types[position];
  return S_OK;
}

HRESULT CTestSourceStream::DecideBufferSize(IMemAllocator* allocator,
                                            ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = 2;
  request->cbBuffer = script.sampleBytes;
  if (request->cbAlign == 0) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer >= script.sampleBytes ? S_OK : E_FAIL;
}

HRESULT CTestSourceStream::OnThreadCreate() {
  // Restarts numbering and times at zero for each run.
  filled = 0;
  return S_OK;
}

void CTestSourceStream::OnStopRequested() {
  // A waiter rechecks its condition only when notified, so without this a pin held at a closed
  // gate could miss the stop.
  if (script.gate != nullptr) script.gate->Wake();
}

HRESULT CTestSourceStream::FillBuffer(IMediaSample* sample) {
  if (script.gate != nullptr) script.gate->Wait([this] { return StopRequested(); });
  const int index = filled;
  // With 5 samples, indexes 0 to 4 are filled and the next call ends the stream.
  if (script.samples >= 0 && index >= script.samples) return S_FALSE;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_FAIL;
  std::memset(data, index & 0xFF, static_cast<std::size_t>(script.sampleBytes));
  sample->SetActualDataLength(script.sampleBytes);
  // Index 2 at 400000 units runs from 800000 to 1200000, or 80 to 120 ms.
  REFERENCE_TIME start = index * script.duration;
  REFERENCE_TIME stop = start + script.duration;
  sample->SetTime(&start, &stop);
  // Comes after the defaults so the script can override them.
  if (script.adjust) script.adjust(index, sample);
  lastBuffer = data;
  filled = index + 1;
  return S_OK;
}

CTestSource::CTestSource(StreamScript video, StreamScript audio)
    : CSource("test source", nullptr, kTestSourceClsid) {
  m_video = new CTestSourceStream(this, u"Video", std::move(video));
  m_audio = new CTestSourceStream(this, u"Audio", std::move(audio));
}
