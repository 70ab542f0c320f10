// Sound encoded in time segments at once, for an encoder with no threads of its own (AAC);
// shared by the bridge's encoders and the QuickTime stand-in's, which both reach FFmpeg.
// One encoder on one thread takes longer over a minute of sound than the rest of a conversion
// does; so the frames are cut into segments of kSegmentFrames, dealt in turn to the worker
// threads, each with an encoder of its own, and their packets joined in order.
//
// A segment is encoded from kPreRoll frames before it, on the previous segment's samples, so
// that the encoder's state (the overlapping transform, the bit reservoir, the psychoacoustic
// history) has settled on this sound when the segment begins, and kPostRoll frames past its
// end, as each packet looks one frame ahead; only the packets whose time lies in the segment
// are kept. A worker's encoder goes on from one of its segments to the next, without a flush:
// a fresh encoder per segment cost 2.3 times a single encoder's processor time (an encoder
// is slow for its first few dozen frames), one per worker 1.4 times. The first segment keeps
// the priming packet and the last one everything up to the flush, so the priming and the
// total length are those of a single encoder. The cuts and which worker takes which segment
// follow the frame count and the count of threads alone, so with a fixed count a file is the
// same on every machine. At most threads + 1 segments are in flight: the feeding thread
// waits for the oldest beyond that.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ffsound {

class CSegmentedAudio {
 public:
  static constexpr int kSegmentFrames = 64;
  static constexpr int kPreRoll = 4;
  static constexpr int kPostRoll = 2;

  // `model` is the opened encoder whose settings every segment's encoder copies; it is read
  // here only. Answers null when the copy cannot be made or no thread can start.
  static std::unique_ptr<CSegmentedAudio> Start(const AVCodecContext* model, int threads);
  CSegmentedAudio(const CSegmentedAudio&) = delete;
  CSegmentedAudio& operator=(const CSegmentedAudio&) = delete;
  // Stops the workers; segments not yet encoded are dropped.
  ~CSegmentedAudio();

  // Takes the frame (its reference moves in) as the next one of the sound; 0 or an error.
  int Feed(AVFrame* frame);
  // No more frames: the rest goes to the workers, and the call waits until all is encoded.
  int Finish();
  // Moves the packets of the segments finished in order into `out`; an error of a segment.
  int Collect(std::deque<AVPacket*>& out);

 private:
  struct SSegment {
    std::vector<AVFrame*> frames;  // pre-roll, the segment, post-roll
    int64_t keepFrom = INT64_MIN;  // packet times kept: [keepFrom, keepTo)
    int64_t keepTo = INT64_MAX;
    bool last = false;  // the sound's end: the encoder is flushed after it
    std::vector<AVPacket*> packets;
    int error = 0;
    bool done = false;
    ~SSegment();
  };
  struct SWorker {
    std::deque<std::shared_ptr<SSegment>> queued;  // its own segments, oldest first
    std::thread thread;
  };

  CSegmentedAudio() = default;
  bool Copy(const AVCodecContext* model);
  AVCodecContext* OpenEncoder() const;
  void Work(SWorker& worker);
  // Feeds the segment to the worker's encoder, opened on the worker's first segment.
  int Encode(AVCodecContext*& encoder, SSegment& segment) const;
  // Hands segment `index` (frames from m_first on) to the workers; waits while too many are
  // in flight. Under no lock; the caller's thread only.
  int Dispatch(int64_t index, bool last);
  void Harvest(std::deque<AVPacket*>* out);  // under m_mutex

  const AVCodec* m_codec = nullptr;
  AVCodecParameters* m_parameters = nullptr;  // owned
  AVRational m_timeBase{0, 1};
  int m_sampleRate = 0;
  int m_flags = 0;
  int m_strict = 0;
  int m_cutoff = 0;

  // The feeding thread's own: the frames not yet handed out that a later segment needs.
  std::deque<AVFrame*> m_frames;
  int64_t m_firstFrame = 0;  // the index of m_frames.front()
  int64_t m_fed = 0;
  int64_t m_nextSegment = 0;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<SSegment>> m_inFlight;  // handed out and not yet collected
  std::deque<AVPacket*> m_ready;                     // harvested while the feeder waited
  int m_error = 0;
  size_t m_limit = 2;
  bool m_stopping = false;
  std::vector<std::unique_ptr<SWorker>> m_workers;  // segment k goes to worker k % count
};

}  // namespace ffsound
