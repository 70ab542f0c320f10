/*
 * Drives a QuickTime exporter without a filter graph. StartExport hands over the clip's formats
 * and path and starts the export; a CClipFeed then delivers generated pictures and a tone, one
 * thread per input, and counts the refused samples. Meanwhile a CExportEnd added as a listener
 * collects the codes that end an export, for the test to wait for or count. The feed's threads
 * begin in its constructor and keep a reference to the exporter, which therefore has to outlive
 * them.
 */
#include "ExportFeed.h"

#include <chrono>
#include <cmath>

bool CExportEnd::ListenToMessage(LONG code, void* p, void* q) {
  if (code == CQuickTimeExporter::kExportFinished || code == CQuickTimeExporter::kExportFailed) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_codes.push_back(code);
    m_heard.notify_all();
    return true;
  }
  return CListener::ListenToMessage(code, p, q);
}

// Looks through the codes recorded so far, so a broadcast that came before the call is found at
// once. Codes are not used up: a later WaitFor or Count sees them again.
bool CExportEnd::WaitFor(LONG code, int ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_heard.wait_for(hold, std::chrono::milliseconds(ms), [&] {
    for (LONG c : m_codes)
      if (c == code) return true;
    return false;
  });
}

int CExportEnd::Count(LONG code) {
  std::lock_guard<std::mutex> hold(m_lock);
  int n = 0;
  for (LONG c : m_codes) n += c == code;
  return n;
}

bool StartExport(CQuickTimeExporter& exporter, const SClip& clip, const std::string& path) {
  exporter.SetVideoFormat(clip.width, clip.height, false, clip.frameRate, 107,
                          double(clip.width) / clip.height);
  exporter.SetAudioFormat(clip.sampleRate, clip.channels, 16);
  exporter.SetHasVideo(clip.video);
  exporter.SetHasAudio(clip.audio);
  exporter.SetFileName(path.c_str());
  return exporter.Start();
}

CClipFeed::CClipFeed(CQuickTimeExporter& exporter, const SClip& clip) {
  if (clip.video)
    m_video = std::thread([&exporter, clip, this] {
      std::vector<BYTE> frame(size_t(clip.width) * clip.height * 4);
      for (int i = 0; i < clip.frames; ++i) {
        // p / 4 is the pixel's index, so its four bytes are equal; i * 7 shifts the pattern from
        // one frame to the next.
        for (size_t p = 0; p < frame.size(); ++p) frame[p] = BYTE((p / 4 + i * 7) & 0xFF);
        const double start = i / clip.frameRate;
        if (!exporter.DeliverVideo(frame.data(), DWORD(frame.size()), start,
                                   start + 1 / clip.frameRate))
          ++m_refused;
      }
      if (clip.endVideo) exporter.EndVideo();
    });
  if (clip.audio)
    m_audio = std::thread([&exporter, clip, this] {
      const int chunk = clip.sampleRate / 20;
      // Chunks of 1/20 second, rounded up so that the sound is not shorter than the pictures: 25
      // frames at 25 per second give 20 chunks, each of 44100 / 20 = 2205 samples per channel.
      const int chunks = int(std::ceil(clip.frames / clip.frameRate * 20));
      std::vector<std::int16_t> pcm(size_t(chunk) * clip.channels);
      for (int c = 0; c < chunks; ++c) {
        for (int f = 0; f < chunk; ++f)
          for (int ch = 0; ch < clip.channels; ++ch)
            pcm[size_t(f) * clip.channels + ch] = std::int16_t(
                8000 * std::sin(2 * M_PI * 440 * (c * chunk + f) / double(clip.sampleRate)));
        const double start = c / 20.0;
        if (!exporter.DeliverAudio(reinterpret_cast<const BYTE*>(pcm.data()), DWORD(pcm.size() * 2),
                                   start, start + 0.05))
          ++m_refused;
      }
      if (clip.endAudio) exporter.EndAudio();
    });
}

void CClipFeed::Join() {
  if (m_video.joinable()) m_video.join();
  if (m_audio.joinable()) m_audio.join();
}
