// Sound encoded in time segments at once, for an encoder with no threads of its own (AAC);
// shared by the bridge's encoders and the QuickTime stand-in's, which both reach FFmpeg.
// One encoder on one thread takes longer over a minute of sound than the rest of a conversion
// does; so the frames are cut into segments of kSegmentFrames, each encoded by a fresh encoder
// on a worker thread, and their packets joined in order.
//
// A segment's encoder starts kPreRoll frames early, on the previous segment's samples, so
// that its state (the overlapping transform, the bit reservoir, the rate control) has settled
// when the segment begins, and runs kPostRoll frames past its end, as each packet looks one
// frame ahead; only the packets whose time lies in the segment are kept. The first segment
// keeps the encoder's priming packet and the last one everything up to the flush, so the
// priming and the total length are those of a single encoder. The cuts depend only on the
// frame count, never on the threads, so a file is the same on every machine. At most
// threads + 1 segments are in flight: the feeding thread waits for the oldest beyond that.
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
    std::vector<AVPacket*> packets;
    int error = 0;
    bool done = false;
    ~SSegment();
  };

  CSegmentedAudio() = default;
  bool Copy(const AVCodecContext* model);
  void Work();
  int Encode(SSegment& segment) const;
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
  std::deque<std::shared_ptr<SSegment>> m_queued;    // for the workers, oldest first
  std::deque<std::shared_ptr<SSegment>> m_inFlight;  // handed out and not yet collected
  std::deque<AVPacket*> m_ready;                     // harvested while the feeder waited
  int m_error = 0;
  size_t m_limit = 2;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

}  // namespace ffsound
