#include "StampRate.h"

#include "FfUtil.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Enough frames to see a pattern, few enough to read in no time.
constexpr int kFrames = 120;
constexpr int kMaxPackets = 2000;
// Stamps are rounded to their time base: 1/30 s in milliseconds is 33, 34, 33...
constexpr double kTickSlack = 1.5;
constexpr double kSpacingSlack = 0.02;
// Rates that differ by less are one rate handed over rounded.
constexpr double kSameRate = 0.01;

double Value(SRational r) { return r.num > 0 && r.den > 0 ? double(r.num) / r.den : 0.0; }

// The nearest NTSC fraction or whole number, exactly, when one is that near (stamps are
// rounded to their time base); else in thousandths.
SRational Snapped(double fps) {
  SRational best{0, 1};
  double error = 0.002 * fps;
  auto consider = [&](SRational r) {
    if (const double e = std::fabs(fps - Value(r)); e < error) {
      best = r;
      error = e;
    }
  };
  for (int num : {15000, 24000, 30000, 48000, 60000, 120000}) consider({num, 1001});
  consider({int(std::lround(fps)), 1});
  if (best.num > 0) return best;
  int num = 0, den = 0;
  av_reduce(&num, &den, std::llround(fps * 1000), 1000, 1 << 20);
  return {num, den};
}

}  // namespace

SRational RateFromStamps(AVFormatContext* fmt, int index) {
  if (!fmt || index < 0 || unsigned(index) >= fmt->nb_streams) return {0, 1};
  const AVRational base = fmt->streams[index]->time_base;
  if (base.num <= 0 || base.den <= 0) return {0, 1};
  std::vector<std::int64_t> stamps;
  UPacket pkt(av_packet_alloc());
  if (!pkt) return {0, 1};
  for (int n = 0; n < kMaxPackets && int(stamps.size()) < kFrames; ++n) {
    if (av_read_frame(fmt, pkt.get()) < 0) break;
    const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (pkt->stream_index == index && ts != AV_NOPTS_VALUE) stamps.push_back(ts);
    av_packet_unref(pkt.get());
  }
  // Presentation order: B-frames come before the pictures they lie between.
  std::sort(stamps.begin(), stamps.end());
  stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
  if (stamps.size() < 8) return {0, 1};
  const double spacing = double(stamps.back() - stamps.front()) / double(stamps.size() - 1);
  const double slack = std::max(kTickSlack, kSpacingSlack * spacing);
  for (std::size_t i = 1; i < stamps.size(); ++i)
    if (std::fabs(double(stamps[i] - stamps[i - 1]) - spacing) > slack) return {0, 1};
  const double fps = double(base.den) / (spacing * base.num);
  if (!(fps >= 1.0 && fps <= 240.0)) return {0, 1};
  return Snapped(fps);
}

SRational TrueFrameRate(SRational header, SRational stamps) {
  const double h = Value(header), s = Value(stamps);
  if (s <= 0) return header;
  if (h > 0 && std::fabs(h - s) <= kSameRate * s) return header;
  return stamps;
}
