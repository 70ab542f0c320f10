#pragma once
// What a video stream declares and what it does, read independently of the code that wrote
// it: the level in the stream's own headers (H.264: the sequence parameter set's level_idc and
// the encoder's VBV options in its SEI; MPEG-4 Part 2: the visual object sequence's
// profile_and_level_indication), checked against this file's own copy of the levels'
// published tables, with the decoder buffer of the declared level simulated from the packets'
// sizes and times.

#include <string>
#include <vector>

namespace e2e {

struct SLevelLimits {
  const char* name;  // "3.1", "4a"
  int code;          // as the stream declares it
  int frameBlocks;   // macroblocks of the largest picture
  double blockRate;  // macroblocks per second
  double bitRate;    // bits per second (H.264: Baseline and Main)
  double bufferBits;
  int sideBlocks;  // H.264: the longest side in macroblocks; 0: any
};

struct SVideoPacket {
  double dts;  // seconds
  double bits;
};

struct SVideoStream {
  bool mpeg4 = false;      // MPEG-4 Part 2; else H.264
  int profile = -1;        // H.264 profile_idc; MPEG-4 the indication's high bits
  int levelCode = -1;      // H.264 level_idc; MPEG-4 profile_and_level_indication
  double vbvMaxRate = -1;  // bits per second, from the encoder's options; -1: not stated
  double vbvBuffer = -1;   // bits
  int width = 0;
  int height = 0;
  double rate = 0;                    // frames per second
  std::vector<SVideoPacket> packets;  // in decoding order

  double Seconds() const;         // from the first packet to the end of the last
  double AverageBitRate() const;  // over the stream
  double PeakSecond() const;      // the most bits in any one second, by decoding time
  // H.264 High and its relatives carry more in the same level.
  double LevelFactor() const;
};

// Empty `packets` when the file has no video stream; the level fields stay unknown for codecs
// other than H.264 and MPEG-4 Part 2.
SVideoStream ReadVideoStream(const std::string& path);
// The level the stream declares; null for a code the tables lack.
const SLevelLimits* DeclaredLevel(const SVideoStream& s);
// The lowest level whose picture and rate limits take the stream and whose bit rate takes
// `bitRate`; null when none does.
const SLevelLimits* LowestLevel(const SVideoStream& s, double bitRate);
// What breaks `level` in the stream, one sentence each; empty when it holds. The bit rate is
// the buffer's: a decoder of the level fills it at the level's rate, so a short stream may
// average more.
std::vector<std::string> LevelViolations(const SVideoStream& s, const SLevelLimits& level);

}  // namespace e2e
