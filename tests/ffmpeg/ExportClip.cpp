/*
 * Feeds an exporter a deterministic clip, each picture followed by the sound that starts before it
 * ends, then sets the tags and stops it. A failed assertion returns from this function alone, so
 * callers check HasFatalFailure before reading the file.
 */
#include "ExportClip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "BasicUtils/LookupList.h"
#include "exportfilter/PixelFormat.h"
#include "ffmpeg/ffMpegExporter.h"

void ExportClip(CffMpegExporter& e, const std::string& path, int frames, double seconds) {
  const WORD w = 320, h = 240;
  const double fps = 29.97;
  e.SetFileName(path.c_str());
  e.SetVideoFormat(w, h, true, fps, kPixelFormatIYUV, 4.0 / 3);
  e.SetAudioFormat(48000, 2, 16);
  ASSERT_TRUE(e.Start());
  std::vector<BYTE> picture(w * h * 3 / 2);
  const DWORD chunk = 4800 * 4;  // 0.1 s
  std::vector<BYTE> pcm(chunk);
  // Rounded to whole chunks: 0.3 s gives int(3.5) = 3.
  int chunks = int(seconds * 10 + 0.5), sent = 0;
  for (int i = 0; i < frames; ++i) {
    for (size_t j = 0; j < picture.size(); ++j) picture[j] = BYTE((j % w) * 3 + i * 5 + (j / w));
    ASSERT_TRUE(e.DeliverVideo(picture.data(), DWORD(picture.size()), i / fps, (i + 1) / fps));
    // Frame 0 ends at 0.033 s and takes chunk 0; chunk 1, at 0.1 s, waits for frame 2, which ends
    // at 0.1001 s.
    while (sent < chunks && sent * 0.1 < (i + 1) / fps) {
      for (DWORD j = 0; j < chunk / 2; ++j)
        reinterpret_cast<int16_t*>(pcm.data())[j] = int16_t((j * 91 + sent) % 16000 - 8000);
      ASSERT_TRUE(e.DeliverAudio(pcm.data(), chunk, sent * 0.1, (sent + 1) * 0.1));
      ++sent;
    }
  }
  CLookupList tags;
  tags.Set("TT2", "Clip Title");
  tags.Set("TP1", "Some Artist");
  e.SetTags(tags);
  e.Stop();
}
