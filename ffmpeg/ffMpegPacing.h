#pragma once
// Keeps the two streams of an export within a second of each other in media time. The muxer
// writes packets in the order they come, and the streams encode on their own threads at
// their own speeds (the pictures often much faster than the sound): unpaced, a two-hour
// film's pictures would lie half an hour ahead of their sound in the file, and a player
// reading it in order would have to seek to and fro. So the stream ahead waits for the other.
//
// A stream's position is the latest time it delivered or offers to deliver. A stream that
// has ended, or does not exist, holds nobody back. The two cannot wait for each other: a
// waiting stream's position is the start it offers. A waiting stream is woken only once it
// may go on (the other has come within the lead, ended or the export stops), not at every
// step of the other. When the other stream has not moved for a second (a source that feeds
// both pins from one thread, or one pin that has nothing to send), the pacing gives up for
// the export rather than stall it; a pause of the export is no stillness.

#include <chrono>
#include <condition_variable>
#include <mutex>

class CffMpegPacing {
 public:
  enum EStream { kVideo = 0, kAudio = 1 };

  // A new export with the streams that take part.
  void Start(bool video, bool audio);
  // Before a delivery that starts at `start` (seconds): waits while the stream would be more
  // than the lead ahead of the other. False when the export stops meanwhile.
  bool Enter(EStream stream, double start);
  // After the delivery: the stream has reached `stop`.
  void Reached(EStream stream, double stop);
  // The stream has ended: it holds nobody back any more.
  void End(EStream stream);
  // Wakes every waiting delivery, which then gives up.
  void Stop();
  // While the export is paused nothing moves: the pacing does not give up for it, and its
  // second of stillness starts again once the export goes on.
  void SetSuspended(bool suspended);

 private:
  static constexpr double kLead = 1.0;  // seconds of media one stream may run ahead
  static constexpr std::chrono::seconds kStillLimit{1};

  // Whether `stream`, offering to start at `start`, must wait for the other; under the mutex.
  bool MustWait(int stream, double start) const;
  // The stream has moved to `time`: the other goes on if it waits and now may; under the mutex.
  void Move(int stream, double time);

  std::mutex m_mutex;
  std::condition_variable m_mayGoOn[2];  // per stream: it may stop waiting
  double m_position[2] = {0.0, 0.0};
  double m_offer[2] = {0.0, 0.0};  // the start a waiting stream offers
  bool m_waiting[2] = {false, false};
  bool m_paces[2] = {false, false};  // exists and has not ended
  bool m_stopped = true;
  bool m_givenUp = false;
  bool m_suspended = false;
  unsigned m_pauses = 0;  // pauses and resumptions so far: a wait across one is no stillness
};
