#pragma once
// What the media source learns about a file before it builds its pins: the streams it uses,
// their formats, the common time origin and the duration.

#include <cstdint>
#include <string>

struct AVIOInterruptCB;

struct SRational {
  int num = 0;
  int den = 1;
};

// The display matrix reduced to a signed permutation: display (x', y') = (a·x + c·y, b·x + d·y),
// y pointing down. Identity when the file carries no matrix or one that is not a quarter turn.
struct SOrientation {
  int a = 1, b = 0, c = 0, d = 1;
  bool IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1; }
  bool SwapsAxes() const { return a == 0; }
};

struct SMediaFileInfo {
  std::string path;

  int videoStream = -1;
  int codedWidth = 0;  // as decoded, before rotation
  int codedHeight = 0;
  int displayWidth = 0;  // after rotation, in pixels
  int displayHeight = 0;
  SRational displayAspect;  // picture aspect after rotation, reduced (e.g. 16:9)
  SRational frameRate;      // the stream's rate, or a guess for variable-rate streams
  // The rate was read from the frames' stamps against the header's, whose packet durations
  // are then wrong too.
  bool rateFromStamps = false;
  // The pictures' colour as the stream states it, in ITU-T H.273's codes (FFmpeg's); 0 or 2
  // where it states none.
  int colourMatrix = 0;
  int colourPrimaries = 0;
  int colourTransfer = 0;
  SOrientation orientation;
  // Why the file's pictures cannot be used, when it has a picture track but no usable one.
  std::string videoProblem;

  int audioStream = -1;
  int sampleRate = 0;
  int channels = 0;
  std::string audioCodec;
  // Each stream's language as ISO 639-2/T ("eng"), whatever form of it the file tags; empty
  // when it tags none, or "und".
  std::string videoLanguage;
  std::string audioLanguage;
  // Why the file's sound cannot be used, when it has sound but no usable audio stream.
  std::string audioProblem;

  std::int64_t origin = 0;     // 100-ns units in the file's own time: the earliest stream start
  std::int64_t duration = -1;  // 100-ns units from the origin; -1 when unknown

  bool HasVideo() const { return videoStream >= 0; }
  bool HasAudio() const { return audioStream >= 0; }
};

// Fills `info` for the file at `path`. On failure answers false with `error` naming the
// file and the reason.
// Reading gives up once `interrupt` answers true.
bool ProbeMediaFile(const std::string& path, SMediaFileInfo& info, std::string& error,
                    const AVIOInterruptCB* interrupt = nullptr);
