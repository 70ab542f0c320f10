#pragma once
// What the compression and sound conversion tests share: a picture made the way the movie
// encoder makes it (a DIB section in a memory context with a GWorld over it), a movie with one
// track being written, and the outside readers' views of the file.

#include "MovieTestSupport.h"
#include "qtml/QuickTime.h"
#include "win32/Gdi.h"

#include <cmath>
#include <string>

namespace qtmltest {

// A top-down DIB section of 32, 24 or 16 (RGB565) bits with a GWorld over it.
class CTestPicture {
 public:
  CTestPicture(std::int32_t width, std::int32_t height, WORD bits = 32)
      : m_width(width), m_height(height), m_bits(bits) {
    struct {
      BITMAPINFOHEADER header;
      DWORD masks[3];
    } info{{sizeof(BITMAPINFOHEADER), width, -height, 1, bits, bits == 16 ? BI_BITFIELDS : BI_RGB,
            0, 0, 0, 0, 0},
           {0xF800, 0x07E0, 0x001F}};
    m_bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                &m_pixels, nullptr, 0);
    m_dC = CreateCompatibleDC(nullptr);
    m_previous = SelectObject(m_dC, m_bitmap);
    if (NewGWorldFromHBITMAP(&m_world, nullptr, nullptr, 0, m_bitmap, m_dC) == noErr)
      m_pixMap = GetGWorldPixMap(m_world);
  }
  ~CTestPicture() {
    if (m_world) DisposeGWorld(m_world);
    SelectObject(m_dC, m_previous);
    DeleteDC(m_dC);
    DeleteObject(m_bitmap);
  }
  CTestPicture(const CTestPicture&) = delete;
  CTestPicture& operator=(const CTestPicture&) = delete;

  PixMapHandle PixMap() const { return m_pixMap; }
  Rect Bounds() const {
    Rect r{};
    MacSetRect(&r, 0, 0, std::int16_t(m_width), std::int16_t(m_height));
    return r;
  }

  // Frame n of a moving pattern: diagonal bands and a square that crosses the picture.
  void Draw(int n) {
    BITMAP bm{};
    GetObjectA(m_bitmap, sizeof bm, &bm);
    auto* rows = static_cast<std::uint8_t*>(m_pixels);
    for (std::int32_t y = 0; y < m_height; ++y) {
      for (std::int32_t x = 0; x < m_width; ++x) {
        bool square = std::abs(x - (n * 4) % m_width) < m_width / 8 &&
                      std::abs(y - m_height / 2) < m_height / 8;
        int r = square ? 250 : (x * 255) / m_width;
        int g = square ? 240 : ((x + y + n * 3) * 4) & 0xFF;
        int b = square ? 20 : (y * 255) / m_height;
        std::uint8_t* p = rows + size_t(y) * size_t(bm.bmWidthBytes) + size_t(x) * (m_bits / 8);
        if (m_bits == 16) {
          std::uint16_t v = std::uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
          p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8);
        } else {
          p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(r);
          if (m_bits == 32) p[3] = 0;
        }
      }
    }
  }

 private:
  std::int32_t m_width, m_height;
  WORD m_bits;
  HBITMAP m_bitmap = nullptr;
  HDC m_dC = nullptr;
  HGDIOBJ m_previous = nullptr;
  void* m_pixels = nullptr;
  GWorldPtr m_world = nullptr;
  PixMapHandle m_pixMap = nullptr;
};

// A movie file with one track, written by the calls the movie encoder makes.
class CTestMovie {
 public:
  CTestMovie(const std::string& path, OSType mediaType, TimeScale scale, Fixed width = 0,
             Fixed height = 0) {
    FSSpec spec = SpecFor(path);
    m_ok = CreateMovieFile(&spec, QTFourCC("KDWQ"), smSystemScript, std::int32_t(0x90000000u),
                           &m_ref, &m_movie) == noErr;
    if (!m_ok) return;
    m_track = NewMovieTrack(m_movie, width, height, mediaType == SoundMediaType ? 0x100 : 0);
    m_media = NewTrackMedia(m_track, mediaType, scale, nullptr, 0);
    m_ok = m_media && BeginMediaEdits(m_media) == noErr;
  }
  bool Ok() const { return m_ok; }
  Media TheMedia() const { return m_media; }
  Track TheTrack() const { return m_track; }

  // Ends the edits, puts the media in the track from `mediaStart` on and saves the movie.
  OSErr Finish(TimeValue mediaStart = 0) {
    EndMediaEdits(m_media);
    TimeValue duration = GetMediaDuration(m_media);
    OSErr err = noErr;
    if (duration > mediaStart)
      err = InsertMediaIntoTrack(m_track, 0, mediaStart, duration - mediaStart, 0x10000);
    std::int16_t resId = movieInDataForkResID;
    if (err == noErr) err = AddMovieResource(m_movie, m_ref, &resId, nullptr);
    CloseMovieFile(m_ref);
    DisposeMovie(m_movie);
    m_movie = nullptr;
    return err;
  }
  ~CTestMovie() {
    if (m_movie) {
      CloseMovieFile(m_ref);
      DisposeMovie(m_movie);
    }
  }

 private:
  bool m_ok = false;
  std::int16_t m_ref = 0;
  Movie m_movie = nullptr;
  Track m_track = nullptr;
  Media m_media = nullptr;
};

// What mediainfo says of the first track of a kind ("Video", "Audio"), fields joined by '|'.
inline std::string MediaInfo(const std::string& path, const std::string& kind,
                             const std::string& fields) {
  std::string out =
      RunCommand("mediainfo --Output='" + kind + ";" + fields + "\\n' '" + path + "'");
  return out.substr(0, out.find('\n'));
}

// The key flags of a stream's packets as ffprobe reads them: "K" or "_" per packet.
inline std::string KeyFlags(const std::string& path, const char* which) {
  std::string out = RunCommand("ffprobe -v error -select_streams " + std::string(which) +
                               " -show_entries packet=flags -of csv=p=0 '" + path + "'");
  std::string flags;
  for (size_t at = 0; at < out.size(); ++at)
    if ((at == 0 || out[at - 1] == '\n') && (out[at] == 'K' || out[at] == '_')) flags += out[at];
  return flags;
}

}  // namespace qtmltest
