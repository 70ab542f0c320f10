/*
 * Holds back a delivery that would start more than a second of media time past the other stream's
 * position. Enter and Reached both advance their stream through Move, which wakes the other once
 * its offered start is allowed. One mutex guards all the state. Until Start runs, Enter answers
 * false without waiting.
 */
#include "ffmpeg/ffMpegPacing.h"

void CffMpegPacing::Start(bool video, bool audio) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_position[kVideo] = m_position[kAudio] = 0.0;
  m_waiting[kVideo] = m_waiting[kAudio] = false;
  m_paces[kVideo] = video;
  m_paces[kAudio] = audio;
  m_stopped = false;
  m_givenUp = false;
  m_suspended = false;
}

// With the other stream at 4.0, a start of 5.0 goes on at once and one of 5.04 waits.
bool CffMpegPacing::MustWait(int stream, double start) const {
  const int other = 1 - stream;
  return !m_stopped && !m_givenUp && m_paces[other] && m_position[other] + kLead < start;
}

void CffMpegPacing::Move(int stream, double time) {
  if (time <= m_position[stream]) return;
  m_position[stream] = time;
  const int other = 1 - stream;
  if (m_waiting[other] && !MustWait(other, m_offer[other])) m_mayGoOn[other].notify_one();
}

bool CffMpegPacing::Enter(EStream stream, double start) {
  std::unique_lock<std::mutex> hold(m_mutex);
  Move(stream, start);
  const int other = 1 - stream;
  m_offer[stream] = start;
  m_waiting[stream] = true;
  while (MustWait(stream, start)) {
    const double before = m_position[other];
    const unsigned pauses = m_pauses;
    // A false answer means the second ran out and the stream must still wait. If the other stream
    // moved or a pause touched the wait, the loop waits again; m_givenUp frees both streams until
    // the next Start.
    if (!m_mayGoOn[stream].wait_for(hold, kStillLimit, [&] { return !MustWait(stream, start); }) &&
        m_position[other] == before && !m_suspended && m_pauses == pauses)
      m_givenUp = true;
  }
  m_waiting[stream] = false;
  return !m_stopped;
}

void CffMpegPacing::Reached(EStream stream, double stop) {
  std::lock_guard<std::mutex> hold(m_mutex);
  Move(stream, stop);
}

void CffMpegPacing::End(EStream stream) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_paces[stream] = false;
  m_mayGoOn[1 - stream].notify_one();
}

void CffMpegPacing::SetSuspended(bool suspended) {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (m_suspended == suspended) return;
  m_suspended = suspended;
  ++m_pauses;
}

void CffMpegPacing::Stop() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_stopped = true;
  for (std::condition_variable& mayGoOn : m_mayGoOn) mayGoOn.notify_one();
}
