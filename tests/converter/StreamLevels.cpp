/*
 * Reads a video stream's declared level and packet timing through ffprobe and ffmpeg, then tests
 * them against tables of level limits. ReadVideoStream fills an SVideoStream, which the other
 * functions only read, so it has to run first. DeclaredLevel and LowestLevel each pick a table
 * row, and LevelViolations measures the stream against such a row. Picture size and rate are
 * compared in whole macroblocks, while the bit rate is judged by simulating the decoder's buffer
 * packet by packet. Bit and buffer limits are scaled by LevelFactor wherever they are compared;
 * picture limits are not.
 */
#include "StreamLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "ConversionCheck.h"

namespace e2e {
namespace {

// H.264, Table A-1 (MaxMBPS, MaxFS, MaxBR and MaxCPB in their units of 1000 bits).
// clang-format off
const SLevelLimits kH264[] = {
    {"1",   10, 99,     1485,     64e3,   175e3,  28},
    {"1.1", 11, 396,    3000,     192e3,  500e3,  56},
    {"1.2", 12, 396,    6000,     384e3,  1000e3, 56},
    {"1.3", 13, 396,    11880,    768e3,  2000e3, 56},
    {"2",   20, 396,    11880,    2e6,    2e6,    56},
    {"2.1", 21, 792,    19800,    4e6,    4e6,    79},
    {"2.2", 22, 1620,   20250,    4e6,    4e6,    113},
    {"3",   30, 1620,   40500,    10e6,   10e6,   113},
    {"3.1", 31, 3600,   108000,   14e6,   14e6,   169},
    {"3.2", 32, 5120,   216000,   20e6,   20e6,   202},
    {"4",   40, 8192,   245760,   20e6,   25e6,   256},
    {"4.1", 41, 8192,   245760,   50e6,   62.5e6, 256},
    {"4.2", 42, 8704,   522240,   50e6,   62.5e6, 263},
    {"5",   50, 22080,  589824,   135e6,  135e6,  420},
    {"5.1", 51, 36864,  983040,   240e6,  240e6,  543},
    {"5.2", 52, 36864,  2073600,  240e6,  240e6,  543},
    {"6",   60, 139264, 4177920,  240e6,  240e6,  1055},
    {"6.1", 61, 139264, 8355840,  480e6,  480e6,  1055},
    {"6.2", 62, 139264, 16711680, 800e6,  800e6,  1055},
};

// MPEG-4 Part 2, Simple profile (video buffer in units of 16384 bits). Level 0 takes what
// level 1 takes and comes last, so that the lowest level found is the one encoders declare.
const SLevelLimits kSimple[] = {
    {"1",  0x01, 99,   1485,   64e3,  10 * 16384.0,  0},
    {"2",  0x02, 396,  5940,   128e3, 40 * 16384.0,  0},
    {"3",  0x03, 396,  11880,  384e3, 40 * 16384.0,  0},
    {"4a", 0x04, 1200, 36000,  4e6,   80 * 16384.0,  0},
    {"5",  0x05, 1620, 40500,  8e6,   112 * 16384.0, 0},
    {"6",  0x06, 3600, 108000, 12e6,  248 * 16384.0, 0},
    {"0",  0x08, 99,   1485,   64e3,  10 * 16384.0,  0},
};
// clang-format on

constexpr double kRateTolerance = 0.01;  // rates stated in hundredths

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The offset just past the first start code (00 00 01) followed by `code` (or any byte whose
// low five bits are `nalType`, for H.264); npos when none.
std::size_t AfterStartCode(const std::vector<unsigned char>& b, int code, bool nalType) {
  // Stopping four bytes early means a returned offset always indexes a byte that exists, and
  // adding to i rather than subtracting from the size keeps short input from wrapping. A four-byte
  // start code matches too, one position later. For H.264 a header byte of 0x67 gives 0x67 & 0x1F
  // = 7.
  for (std::size_t i = 0; i + 4 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 &&
        (nalType ? (b[i + 3] & 0x1F) == code : b[i + 3] == code))
      return i + 4;
  return std::string::npos;
}

// "name=value" of x264's options text in the stream; -1 when absent.
double X264Number(const std::string& bytes, const std::string& name) {
  const std::size_t from = bytes.find(" - options: ");
  if (from == std::string::npos) return -1;
  // The leading space and the equals sign make the whole name match, not the tail of a longer one.
  // They are also the 2 added to the name's length below, which puts atof on the first digit; it
  // stops by itself at the next space.
  const std::size_t at = bytes.find(" " + name + "=", from);
  if (at == std::string::npos) return -1;
  return std::atof(bytes.c_str() + at + name.size() + 2);
}

// Takes "30000/1001" as 29.97 and a plain number as it is; a zero denominator gives 0 instead of
// dividing.
double Fraction(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::atof(text.c_str());
  const double den = std::atof(text.c_str() + slash + 1);
  return den != 0 ? std::atof(text.c_str()) / den : 0;
}

// Rounds up, since a partly covered macroblock is still coded whole: 1080 lines give 1095 / 16 =
// 68.
int Blocks(int side) { return (side + 15) / 16; }

// Taking the array by reference keeps its length, so both tables are searched without an end
// marker.
template <std::size_t N>
const SLevelLimits* Find(const SLevelLimits (&table)[N], int code) {
  for (const SLevelLimits& l : table)
    if (l.code == code) return &l;
  return nullptr;
}

bool PictureFits(const SVideoStream& s, const SLevelLimits& l) {
  const int w = Blocks(s.width), h = Blocks(s.height);
  if (w * h > l.frameBlocks) return false;
  // The area alone would let long strips through: 29 by 3 macroblocks is 87, within level 1's 99,
  // yet 29 passes its side limit of 28.
  if (l.sideBlocks > 0 && (w > l.sideBlocks || h > l.sideBlocks)) return false;
  // The tolerance keeps a rate rounded up in its hundredths from failing a level it just meets.
  // 1280x720 at 30 is 3600 * 29.99 = 107964, within level 3.1's 108000.
  return double(w * h) * (s.rate - kRateTolerance) <= l.blockRate;
}

// The first picture removed short of its bits, with the decoder's buffer of `bufferBits` filled
// at `bitRate` until full; the decoder starts once the buffer could be full. -1: none.
int Underflow(const SVideoStream& s, double bitRate, double bufferBits) {
  if (s.packets.empty()) return -1;
  double left = 0;
  for (const SVideoPacket& p : s.packets) left += p.bits;
  // A stream smaller than the buffer can never fill it, so the start is capped at the bits there
  // are.
  double fullness = std::min(bufferBits, left);
  for (std::size_t i = 0; i < s.packets.size(); ++i) {
    const SVideoPacket& p = s.packets[i];
    // The small slack absorbs rounding in the running sums, so a packet that exactly empties the
    // buffer passes.
    if (fullness + 1e-6 < p.bits) return int(i);
    fullness -= p.bits;
    left -= p.bits;
    if (i + 1 < s.packets.size()) {
      const double gap = std::max(s.packets[i + 1].dts - p.dts, 0.0);
      // Refilling stops at the buffer's size and at the bits still to come. With a buffer of 1000,
      // a rate of 1000 and packets of 800 at 0 s and 0.5 s, the first leaves 200, the gap brings
      // 700, and the second underflows, so 1 is returned.
      fullness = std::min({bufferBits, fullness + bitRate * gap, left});
    }
  }
  return -1;
}

// The video packets' decoding times and sizes, in decoding order.
void ReadPackets(const std::string& path, SVideoStream& s) {
  const SRun packets = Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "packet=dts_time,size", "-of", "csv=p=0", path});
  std::istringstream lines(packets.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    // atof stops at the comma, so the line's start yields the time and the part after it the size,
    // turned from bytes into bits.
    s.packets.push_back({std::atof(line.c_str()), 8 * std::atof(line.c_str() + comma + 1)});
  }
  // Underflow and PeakSecond both walk the packets forward in time; the stable sort keeps packets
  // with equal times in the order they were read.
  std::stable_sort(s.packets.begin(), s.packets.end(),
                   [](const SVideoPacket& a, const SVideoPacket& b) { return a.dts < b.dts; });
}

}  // namespace

double SVideoStream::Seconds() const {
  if (packets.empty() || rate <= 0) return 0;
  // The last packet's time is when it starts, so one frame's length is added: 25 packets at 25 a
  // second span 0.96 + 0.04 = 1 second.
  return packets.back().dts - packets.front().dts + 1.0 / rate;
}

double SVideoStream::AverageBitRate() const {
  double bits = 0;
  for (const SVideoPacket& p : packets) bits += p.bits;
  const double seconds = Seconds();
  return seconds > 0 ? bits / seconds : 0;
}

double SVideoStream::PeakSecond() const {
  // A stream shorter than a second carries all of its bits within one.
  double peak = 0, window = 0;
  std::size_t from = 0;
  // A sliding window ending at each packet in turn. A packet a full second older drops out, so 25
  // frames a second puts 25 packets in the window, not 26; the 1e-9 covers rounding in the times.
  // The inner loop ends at the current packet at the latest, whose distance to itself is 0.
  for (std::size_t to = 0; to < packets.size(); ++to) {
    window += packets[to].bits;
    while (packets[to].dts - packets[from].dts >= 1.0 - 1e-9) window -= packets[from++].bits;
    peak = std::max(peak, window);
  }
  return peak;
}

// Multiplies the bit rate and buffer limits, which the H.264 table holds for Baseline and Main.
// High (100) at level 3.1 thus gets 14e6 * 1.25 = 17.5e6.
double SVideoStream::LevelFactor() const {
  if (mpeg4) return 1.0;
  switch (profile) {
    case 100:
      return 1.25;
    case 110:
      return 3.0;
    case 122:
    case 244:
      return 4.0;
    default:
      return 1.0;
  }
}

SVideoStream ReadVideoStream(const std::string& path) {
  SVideoStream s;
  const SStreams streams = ReadStreams(path);
  if (streams.video < 0) return s;
  const std::string codec = streams.Stream(streams.video, "codec_name");
  s.mpeg4 = codec == "mpeg4";
  s.width = int(streams.StreamNumber(streams.video, "width"));
  s.height = int(streams.StreamNumber(streams.video, "height"));
  s.rate = Fraction(streams.Stream(streams.video, "r_frame_rate"));

  // Other codecs get their size, rate and packets, but profile and levelCode stay at -1.
  if (codec != "h264" && !s.mpeg4) {
    ReadPackets(path, s);
    return s;
  }
  // The first picture as an elementary stream, its headers in front of it.
  const SRun es = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-c:v",
                       "copy", "-bsf:v", s.mpeg4 ? "dump_extra" : "h264_mp4toannexb", "-frames:v",
                       "1", "-f", s.mpeg4 ? "m4v" : "h264", "-"});
  const std::vector<unsigned char> b = Bytes(es.out);
  if (s.mpeg4) {
    const std::size_t at = AfterStartCode(b, 0xB0, false);  // visual object sequence
    if (at != std::string::npos && at < b.size()) {
      s.levelCode = b[at];
      // The high four bits name the profile: 0x03 gives profile 0 with the whole byte kept as the
      // level code, as the Simple table lists it.
      s.profile = b[at] >> 4;
    }
  } else {
    const std::size_t at = AfterStartCode(b, 7, true);  // sequence parameter set
    // The three bytes after the NAL header are profile_idc, the constraint flags and level_idc,
    // hence the step of two.
    if (at != std::string::npos && at + 2 < b.size()) {
      s.profile = b[at];
      s.levelCode = b[at + 2];
    }
    const double maxRate = X264Number(es.out, "vbv_maxrate");
    const double buffer = X264Number(es.out, "vbv_bufsize");
    // x264 states these in thousands of bits. An absent option reads as -1 and a zero sets no
    // limit, so both leave the field at its "not stated" value.
    if (maxRate > 0) s.vbvMaxRate = maxRate * 1000;
    if (buffer > 0) s.vbvBuffer = buffer * 1000;
  }

  ReadPackets(path, s);
  return s;
}

const SLevelLimits* DeclaredLevel(const SVideoStream& s) {
  // Only the Simple profile's limits are tabled, so another profile yields null even when its low
  // bits look like a known level.
  if (s.mpeg4) return s.profile == 0 ? Find(kSimple, s.levelCode) : nullptr;
  return Find(kH264, s.levelCode);
}

const SLevelLimits* LowestLevel(const SVideoStream& s, double bitRate) {
  const double f = s.LevelFactor();
  // Generic because the two tables are arrays of different lengths. The first fitting row wins, so
  // the tables' order decides what "lowest" means. Buffer limits are not looked at here.
  auto lowest = [&](const auto& table) -> const SLevelLimits* {
    for (const SLevelLimits& l : table)
      if (PictureFits(s, l) && bitRate <= l.bitRate * f) return &l;
    return nullptr;
  };
  return s.mpeg4 ? lowest(kSimple) : lowest(kH264);
}

std::vector<std::string> LevelViolations(const SVideoStream& s, const SLevelLimits& l) {
  std::vector<std::string> broken;
  const double f = s.LevelFactor();
  const std::string at = std::string(" level ") + l.name + "'s ";
  auto say = [&](const std::string& what, double value, double limit) {
    std::ostringstream text;
    text << what << " " << value << " above" << at << limit;
    broken.push_back(text.str());
  };
  const int w = Blocks(s.width), h = Blocks(s.height);
  // These tests mirror PictureFits but report each broken limit separately, so a change to one
  // belongs in the other. The rate is printed without the tolerance it was compared with.
  if (w * h > l.frameBlocks) say("macroblocks", w * h, l.frameBlocks);
  if (l.sideBlocks > 0 && std::max(w, h) > l.sideBlocks)
    say("a side of macroblocks", std::max(w, h), l.sideBlocks);
  if (double(w * h) * (s.rate - kRateTolerance) > l.blockRate)
    say("macroblocks a second", w * h * s.rate, l.blockRate);
  // An unstated value is -1 and so never exceeds the limit.
  if (s.vbvMaxRate > l.bitRate * f) say("the stated maximum rate", s.vbvMaxRate, l.bitRate * f);
  if (s.vbvBuffer > l.bufferBits * f) say("the stated buffer", s.vbvBuffer, l.bufferBits * f);
  // The simulation runs with the level's own rate and buffer, not the stated VBV values, so it
  // also covers streams that state none.
  if (const int frame = Underflow(s, l.bitRate * f, l.bufferBits * f); frame >= 0)
    broken.push_back("the" + at + "buffer underflows at picture " + std::to_string(frame));
  return broken;
}

}  // namespace e2e
