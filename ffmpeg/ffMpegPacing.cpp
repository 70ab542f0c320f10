/*
 * Makes the stream that is ahead sleep on m_moved until the other catches up, ends, stands still
 * too long or the export stops.
 */
#include "ffmpeg/ffMpegPacing.h"

void CffMpegPacing::Start(bool video, bool audio) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_position[kVideo] = m_position[kAudio] = 0.0;
  m_paces[kVideo] = video;
  m_paces[kAudio] = audio;
  m_stopped = false;
  m_givenUp = false;
}

bool CffMpegPacing::Enter(EStream stream, double start) {
  std::unique_lock<std::mutex> hold(m_mutex);
  if (start > m_position[stream]) {
    m_position[stream] = start;
    m_moved.notify_all();
  }
  const int other = 1 - stream;
  const auto ahead = [&] {
    // With the other stream at 3.0, a start of 4.0 passes, but 4.5 waits until the other reaches
    // 3.5.
    return !m_stopped && !m_givenUp && m_paces[other] && m_position[other] + kLead < start;
  };
  while (ahead()) {
    // Each move of the other stream begins a new one-second wait, so a slow stream is waited for
    // and only a still one ends the pacing.
    const double before = m_position[other];
    if (!m_moved.wait_for(hold, kStillLimit,
                          [&] { return !ahead() || m_position[other] != before; }))
      m_givenUp = true;
  }
  return !m_stopped;
}

void CffMpegPacing::Reached(EStream stream, double stop) {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (stop > m_position[stream]) {
    m_position[stream] = stop;
    m_moved.notify_all();
  }
}

void CffMpegPacing::End(EStream stream) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_paces[stream] = false;
  m_moved.notify_all();
}

void CffMpegPacing::Stop() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_stopped = true;
  m_moved.notify_all();
}
