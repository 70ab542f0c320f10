/*
 * Splits incoming audio frames into overlapping segments, encodes them on worker threads and
 * returns the packets in sound order. The feeding thread calls Feed for each frame, then Finish
 * once, and takes packets with Collect, which may also be called in between. Dispatch puts each
 * segment both in its worker's queue and in m_inFlight; Work encodes it and marks it done, and
 * Harvest takes finished ones from the front of m_inFlight. One mutex guards the queues, results
 * and error, and one condition variable serves workers and feeder alike, while m_frames and its
 * counters belong to the feeding thread and need no lock.
 */
#include "ffsound/SegmentedAudio.h"

#include <exception>
#include <functional>
#include <new>
#include <system_error>
#include <utility>

namespace ffsound {

CSegmentedAudio::SSegment::~SSegment() {
  for (AVFrame*& f : frames) av_frame_free(&f);
  for (AVPacket*& p : packets) av_packet_free(&p);
}

std::unique_ptr<CSegmentedAudio> CSegmentedAudio::Start(const AVCodecContext* model, int threads) {
  std::unique_ptr<CSegmentedAudio> made(new (std::nothrow) CSegmentedAudio);
  if (!made || threads < 1 || !made->Copy(model)) return nullptr;
  // At least 2, since threads is at least 1; Dispatch relies on a limit above zero when it looks
  // at m_inFlight.front().
  made->m_limit = static_cast<size_t>(threads) + 1;
  try {
    for (int i = 0; i < threads; ++i) made->m_workers.push_back(std::make_unique<SWorker>());
    for (auto& worker : made->m_workers)
      worker->thread = std::thread(&CSegmentedAudio::Work, made.get(), std::ref(*worker));
  } catch (const std::exception&) {
    // The workers that started are stopped by the destructor; fewer would change the file.
    return nullptr;
  }
  return made;
}

bool CSegmentedAudio::Copy(const AVCodecContext* model) {
  m_codec = model->codec;
  m_parameters = avcodec_parameters_alloc();
  if (!m_codec || !m_parameters || avcodec_parameters_from_context(m_parameters, model) < 0)
    return false;
  // Each segment's encoder makes its own headers; copied ones would be lost under them.
  av_freep(&m_parameters->extradata);
  m_parameters->extradata_size = 0;
  // Codec parameters carry none of these encoder settings except the sample rate, so they are kept
  // separately and OpenEncoder sets them again.
  m_timeBase = model->time_base;
  m_sampleRate = model->sample_rate;
  m_flags = model->flags;
  m_strict = model->strict_std_compliance;
  m_cutoff = model->cutoff;
  return true;
}

CSegmentedAudio::~CSegmentedAudio() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_stopping = true;
    m_changed.notify_all();
  }
  // Joined without the mutex, which a worker needs in order to see m_stopping and leave.
  // m_parameters is freed only afterwards, because a worker may still be opening an encoder from
  // it.
  for (auto& worker : m_workers)
    if (worker->thread.joinable()) worker->thread.join();
  for (AVFrame*& f : m_frames) av_frame_free(&f);
  for (AVPacket*& p : m_ready) av_packet_free(&p);
  avcodec_parameters_free(&m_parameters);
}

void CSegmentedAudio::Work(SWorker& worker) {
  AVCodecContext* encoder = nullptr;
  std::unique_lock<std::mutex> hold(m_mutex);
  for (;;) {
    m_changed.wait(hold, [&] { return m_stopping || !worker.queued.empty(); });
    if (m_stopping) break;
    std::shared_ptr<SSegment> segment = std::move(worker.queued.front());
    worker.queued.pop_front();
    // Encoding runs unlocked so that workers overlap and the feeder can go on; until done is set,
    // only this worker touches the segment's packets.
    hold.unlock();
    const int error = Encode(encoder, *segment);
    hold.lock();
    segment->error = error;
    segment->done = true;
    m_changed.notify_all();
  }
  hold.unlock();
  avcodec_free_context(&encoder);
}

AVCodecContext* CSegmentedAudio::OpenEncoder() const {
  AVCodecContext* c = avcodec_alloc_context3(m_codec);
  if (!c || avcodec_parameters_to_context(c, m_parameters) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  c->time_base = m_timeBase;
  c->flags = m_flags;
  c->strict_std_compliance = m_strict;
  c->cutoff = m_cutoff;
  c->thread_count = 1;
  // avcodec_free_context also nulls c, so a failed open returns null.
  if (avcodec_open2(c, m_codec, nullptr) < 0) avcodec_free_context(&c);
  return c;
}

int CSegmentedAudio::Encode(AVCodecContext*& encoder, SSegment& segment) const {
  if (!encoder && !(encoder = OpenEncoder())) return AVERROR(ENOMEM);
  AVCodecContext* c = encoder;
  AVPacket* received = av_packet_alloc();
  if (!received) return AVERROR(ENOMEM);
  // Takes every packet the encoder has ready, keeping those of the segment's own time; the
  // first ones after the worker's previous segment belong to that one's post-roll.
  auto take = [&]() -> int {
    for (;;) {
      int got = avcodec_receive_packet(c, received);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
      if (got < 0) return got;
      // With two workers, worker 0 goes from segment 0 (frames 0 to 65) to segment 2 (frames 124
      // to 193) and keeps only packets timed within frames 128 to 191.
      if (received->pts < segment.keepFrom || received->pts >= segment.keepTo) {
        av_packet_unref(received);
        continue;
      }
      AVPacket* kept = av_packet_alloc();
      if (!kept) return AVERROR(ENOMEM);
      av_packet_move_ref(kept, received);
      try {
        segment.packets.push_back(kept);
      } catch (const std::bad_alloc&) {
        av_packet_free(&kept);
        return AVERROR(ENOMEM);
      }
    }
  };
  int ret = 0;
  const size_t sends = segment.frames.size() + (segment.last ? 1 : 0);
  for (size_t i = 0; ret >= 0 && i < sends; ++i) {
    AVFrame* frame = i < segment.frames.size() ? segment.frames[i] : nullptr;  // null: flush
    ret = avcodec_send_frame(c, frame);
    // EAGAIN means the frame was not accepted until output is drained, so the same frame is sent
    // again after take.
    if (ret == AVERROR(EAGAIN)) {
      ret = take();
      if (ret >= 0) ret = avcodec_send_frame(c, frame);
    }
    if (ret >= 0) ret = take();
  }
  av_packet_free(&received);
  return ret < 0 ? ret : 0;
}

void CSegmentedAudio::Harvest(std::deque<AVPacket*>* out) {
  // Stops at the first unfinished segment even if later ones are done, which keeps the packets in
  // order.
  while (!m_inFlight.empty() && m_inFlight.front()->done) {
    SSegment& segment = *m_inFlight.front();
    if (segment.error < 0 && m_error == 0) m_error = segment.error;
    for (AVPacket*& p : segment.packets) {
      out->push_back(p);
      // Ownership has passed to out; a pointer left here would be freed again by the segment's
      // destructor.
      p = nullptr;
    }
    segment.packets.clear();
    m_inFlight.pop_front();
  }
}

int CSegmentedAudio::Dispatch(int64_t index, bool last) {
  const int64_t begin = index * kSegmentFrames;
  const int64_t end = begin + kSegmentFrames;
  auto segment = std::make_shared<SSegment>();
  // Segment 1 covers frames 64 to 127 and is given frames 60 to 129; segment 0 has no earlier
  // frames, so it starts at 0.
  const int64_t from = std::max<int64_t>(begin - kPreRoll, m_firstFrame);
  const int64_t to = last ? m_fed : std::min<int64_t>(end + kPostRoll, m_fed);
  for (int64_t i = from; i < to; ++i) {
    // The clone holds its own reference to the samples, so the feeder can drop its frame below
    // while a worker still reads it.
    AVFrame* copy = av_frame_clone(m_frames[static_cast<size_t>(i - m_firstFrame)]);
    if (!copy) return AVERROR(ENOMEM);
    segment->frames.push_back(copy);
  }
  segment->last = last;
  if (index > 0) segment->keepFrom = m_frames[static_cast<size_t>(begin - m_firstFrame)]->pts;
  if (!last) {
    const AVFrame* final = m_frames[static_cast<size_t>(end - 1 - m_firstFrame)];
    // The end of the last frame, in encoder time units: with 1024-sample frames, a 1/48000 time
    // base and 48000 Hz, frame 63 starts at 64512 and keepTo is 65536, where segment 1 begins.
    segment->keepTo =
        final->pts + av_rescale_q(final->nb_samples, AVRational{1, m_sampleRate}, m_timeBase);
  }
  // The next segment's pre-roll is all that stays.
  while (m_firstFrame < end - kPreRoll && !m_frames.empty()) {
    av_frame_free(&m_frames.front());
    m_frames.pop_front();
    ++m_firstFrame;
  }
  std::unique_lock<std::mutex> hold(m_mutex);
  m_changed.wait(hold, [this] {
    return m_inFlight.size() < m_limit || m_inFlight.front()->done || m_error < 0;
  });
  Harvest(&m_ready);
  if (m_error < 0) return m_error;
  m_inFlight.push_back(segment);
  m_workers[static_cast<size_t>(index % int64_t(m_workers.size()))]->queued.push_back(
      std::move(segment));
  // Wakes everyone, as a single wake-up could go to a worker whose own queue is empty.
  m_changed.notify_all();
  return 0;
}

int CSegmentedAudio::Feed(AVFrame* frame) {
  AVFrame* kept = av_frame_alloc();
  if (!kept) return AVERROR(ENOMEM);
  av_frame_move_ref(kept, frame);
  try {
    m_frames.push_back(kept);
  } catch (const std::bad_alloc&) {
    av_frame_free(&kept);
    return AVERROR(ENOMEM);
  }
  ++m_fed;
  // Segment 0 leaves once 66 frames are in, segment 1 at 130. The two frames beyond a segment's
  // end mean that Finish always has a last segment left to flush.
  while (m_fed >= (m_nextSegment + 1) * kSegmentFrames + kPostRoll) {
    if (int ret = Dispatch(m_nextSegment, false); ret < 0) return ret;
    ++m_nextSegment;
  }
  return 0;
}

int CSegmentedAudio::Finish() {
  while (m_nextSegment * kSegmentFrames < m_fed) {
    // With 65 frames, segment 0 goes out as not last and segment 1 holds the single remaining
    // frame and the flush. With no frames at all nothing is dispatched.
    const bool last = (m_nextSegment + 1) * kSegmentFrames >= m_fed;
    if (int ret = Dispatch(m_nextSegment, last); ret < 0) return ret;
    ++m_nextSegment;
  }
  std::unique_lock<std::mutex> hold(m_mutex);
  m_changed.wait(hold, [this] {
    for (const auto& segment : m_inFlight)
      if (!segment->done) return false;
    return true;
  });
  // Holds only errors harvested so far; the Collect that follows picks up those of segments still
  // in m_inFlight.
  return m_error;
}

int CSegmentedAudio::Collect(std::deque<AVPacket*>& out) {
  std::lock_guard<std::mutex> hold(m_mutex);
  // Packets harvested while Dispatch waited are older than anything still in flight, so they go
  // first. The caller owns what it receives, also when an error is returned.
  while (!m_ready.empty()) {
    out.push_back(m_ready.front());
    m_ready.pop_front();
  }
  Harvest(&out);
  return m_error;
}

}  // namespace ffsound
