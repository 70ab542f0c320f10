#pragma once
// The media file source: a source filter that decodes any file FFmpeg reads and offers its
// first video stream as uncompressed video and its first audio stream as 16-bit PCM, each on
// an output pin with a streaming thread of its own. Both pins share one time origin (the
// earliest start of the streams used is 0) and answer IMediaSeeking.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/Streams.h"
#include "graphengine2/UnreadTime.h"

inline constexpr CLSID CLSID_MediaFileSource = MakeGuid("2f93de5c-783e-4d84-b650-f93e4a01ed3c");

// The output picture for a file's picture: its upright size in square pixels and its rate
// (frames per second; 0 when unknown) in, the size and rate to give out.
using PictureChooser = std::function<void(int fileWidth, int fileHeight, double fileRate,
                                          int& width, int& height, double& frameRate)>;

struct SMediaSourceOptions {
  int width = 0;  // output frame size; 0 × 0 keeps the file's (upright) size
  int height = 0;
  double frameRate = 0;  // frames per second; 0 keeps the file's
  // When set, decides width, height and frameRate once the file is read. A chosen size of the
  // picture's own shape is filled (no bars).
  PictureChooser choosePicture;
  bool fillPicture = false;  // the picture is scaled to the size, without bars
  int audioRate = 0;         // proposed first when set
  int audioChannels = 0;
  bool silentAudio = false;  // a file without audio gets a silent audio pin of its length
  // Reading the file before the pins exist gives up once this turns true (a task's cancel).
  const std::atomic<bool>* cancel = nullptr;
};

struct SMediaFileInfo;
class CMediaSourcePin;

class CMediaFileSource : public CSource {
 public:
  // Opens `path` and makes the pins it needs. Null on failure, with `error` naming the file
  // and the reason. The filter comes with one reference.
  static CMediaFileSource* Create(const std::string& path, const SMediaSourceOptions& options,
                                  std::string& error);
  ~CMediaFileSource() override;

  const SMediaFileInfo& Info() const { return *m_info; }
  const SMediaSourceOptions& Options() const { return m_options; }
  CMediaSourcePin* VideoPin() const { return m_videoPin; }
  CMediaSourcePin* AudioPin() const { return m_audioPin; }
  // The same pins as IPin, or null.
  IPin* VideoOutput() const;
  IPin* AudioOutput() const;

  // Shared by both pins' IMediaSeeking. Positions in 100 ns from the origin.
  LONGLONG Duration() const;  // -1 when unknown
  void GetPositions(LONGLONG& start, LONGLONG& stop);
  // Moves both pins; while running, their threads flush and restart at the new start.
  HRESULT SetPositions(LONGLONG* start, DWORD startFlags, LONGLONG* stop, DWORD stopFlags);
  // Damaged packets skipped so far by both pins.
  int DamagedPackets() const;
  // After a run: what of the file could not be read, by either pin, merged.
  std::vector<SUnreadTime> UnreadSpans() const;
  // After a run: where the file's media that reached the pins ends (100 ns from the origin; the
  // silence that stands in for sound not counted); 0 when none did.
  LONGLONG MediaEnd() const;
  // After a run: why the output's sound is not the file's (none of it could be decoded), for a
  // person; empty when it is.
  std::string AudioProblem() const;
  // Whether the options' cancel flag is set: reading gives up then, wherever it is.
  bool Cancelled() const { return m_options.cancel != nullptr && m_options.cancel->load(); }

 private:
  CMediaFileSource(std::unique_ptr<SMediaFileInfo> info, const SMediaSourceOptions& options);
  // Checks the options and makes the filter with its pins.
  static CMediaFileSource* Make(const std::string& path, std::unique_ptr<SMediaFileInfo> info,
                                const SMediaSourceOptions& options, std::string& error);

  std::unique_ptr<SMediaFileInfo> m_info;
  SMediaSourceOptions m_options;
  CMediaSourcePin* m_videoPin = nullptr;  // owned by the CSource base
  CMediaSourcePin* m_audioPin = nullptr;
  std::mutex m_positionLock;
  LONGLONG m_start = 0;
  LONGLONG m_stop = 0;
};
