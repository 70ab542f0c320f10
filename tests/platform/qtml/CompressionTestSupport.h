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
      : mWidth(width), mHeight(height), mBits(bits) {
    struct {
      BITMAPINFOHEADER header;
      DWORD masks[3];
    } info{{sizeof(BITMAPINFOHEADER), width, -height, 1, bits, bits == 16 ? BI_BITFIELDS : BI_RGB,
            0, 0, 0, 0, 0},
           {0xF800, 0x07E0, 0x001F}};
    mBitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                               &mPixels, nullptr, 0);
    mDC = CreateCompatibleDC(nullptr);
    mPrevious = SelectObject(mDC, mBitmap);
    if (NewGWorldFromHBITMAP(&mWorld, nullptr, nullptr, 0, mBitmap, mDC) == noErr)
      mPixMap = GetGWorldPixMap(mWorld);
  }
  ~CTestPicture() {
    if (mWorld) DisposeGWorld(mWorld);
    SelectObject(mDC, mPrevious);
    DeleteDC(mDC);
    DeleteObject(mBitmap);
  }
  CTestPicture(const CTestPicture&) = delete;
  CTestPicture& operator=(const CTestPicture&) = delete;

  PixMapHandle PixMap() const { return mPixMap; }
  Rect Bounds() const {
    Rect r{};
    MacSetRect(&r, 0, 0, std::int16_t(mWidth), std::int16_t(mHeight));
    return r;
  }

  // Frame n of a moving pattern: diagonal bands and a square that crosses the picture.
  void Draw(int n) {
    BITMAP bm{};
    GetObjectA(mBitmap, sizeof bm, &bm);
    auto* rows = static_cast<std::uint8_t*>(mPixels);
    for (std::int32_t y = 0; y < mHeight; ++y) {
      for (std::int32_t x = 0; x < mWidth; ++x) {
        bool square =
            std::abs(x - (n * 4) % mWidth) < mWidth / 8 && std::abs(y - mHeight / 2) < mHeight / 8;
        int r = square ? 250 : (x * 255) / mWidth;
        int g = square ? 240 : ((x + y + n * 3) * 4) & 0xFF;
        int b = square ? 20 : (y * 255) / mHeight;
        std::uint8_t* p = rows + size_t(y) * size_t(bm.bmWidthBytes) + size_t(x) * (mBits / 8);
        if (mBits == 16) {
          std::uint16_t v = std::uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
          p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8);
        } else {
          p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(r);
          if (mBits == 32) p[3] = 0;
        }
      }
    }
  }

 private:
  std::int32_t mWidth, mHeight;
  WORD mBits;
  HBITMAP mBitmap = nullptr;
  HDC mDC = nullptr;
  HGDIOBJ mPrevious = nullptr;
  void* mPixels = nullptr;
  GWorldPtr mWorld = nullptr;
  PixMapHandle mPixMap = nullptr;
};

// A movie file with one track, written by the calls the movie encoder makes.
class CTestMovie {
 public:
  CTestMovie(const std::string& path, OSType mediaType, TimeScale scale, Fixed width = 0,
             Fixed height = 0) {
    FSSpec spec = SpecFor(path);
    mOk = CreateMovieFile(&spec, QTFourCC("KDWQ"), smSystemScript, std::int32_t(0x90000000u), &mRef,
                          &mMovie) == noErr;
    if (!mOk) return;
    mTrack = NewMovieTrack(mMovie, width, height, mediaType == SoundMediaType ? 0x100 : 0);
    mMedia = NewTrackMedia(mTrack, mediaType, scale, nullptr, 0);
    mOk = mMedia && BeginMediaEdits(mMedia) == noErr;
  }
  bool Ok() const { return mOk; }
  Media TheMedia() const { return mMedia; }
  Track TheTrack() const { return mTrack; }

  // Ends the edits, puts the media in the track from `mediaStart` on and saves the movie.
  OSErr Finish(TimeValue mediaStart = 0) {
    EndMediaEdits(mMedia);
    TimeValue duration = GetMediaDuration(mMedia);
    OSErr err = noErr;
    if (duration > mediaStart)
      err = InsertMediaIntoTrack(mTrack, 0, mediaStart, duration - mediaStart, 0x10000);
    std::int16_t resId = movieInDataForkResID;
    if (err == noErr) err = AddMovieResource(mMovie, mRef, &resId, nullptr);
    CloseMovieFile(mRef);
    DisposeMovie(mMovie);
    mMovie = nullptr;
    return err;
  }
  ~CTestMovie() {
    if (mMovie) {
      CloseMovieFile(mRef);
      DisposeMovie(mMovie);
    }
  }

 private:
  bool mOk = false;
  std::int16_t mRef = 0;
  Movie mMovie = nullptr;
  Track mTrack = nullptr;
  Media mMedia = nullptr;
};

// What mediainfo says of the first track of a kind ("Video", "Audio"), fields joined by '|'.
inline std::string MediaInfo(const std::string& path, const std::string& kind,
                             const std::string& fields) {
  std::string out =
      RunCommand("mediainfo --Output='" + kind + ";" + fields + "\\n' '" + path + "'");
  return out.substr(0, out.find('\n'));
}

// The ffmpeg tool decodes the whole file; what it says is the problem, empty when none.
inline std::string DecodeErrors(const std::string& path) {
  return RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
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
