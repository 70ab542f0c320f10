#include "ExportPlan.h"

#include "codec/VideoLevels.h"
#include "qtml/QTSound.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qtml {
namespace {

constexpr double kRateTolerance = 0.01;

SFrameRate Reduced(std::int64_t num, std::int64_t den) {
  std::int64_t g = std::gcd(num, den);
  return {std::int32_t(num / g), std::int32_t(den / g)};
}

bool RateFits(double rate, const SVideoMode& m) { return rate <= m.maxRate + kRateTolerance; }

bool SizeFits(std::uint16_t w, std::uint16_t h, const SVideoMode& m) {
  return w <= m.maxWidth && h <= m.maxHeight;
}

bool SizeIs(std::uint16_t w, std::uint16_t h, const SVideoMode& m) {
  return w == m.maxWidth && h == m.maxHeight;
}

bool BitRateFits(const SVideoRequest& r, const SVideoMode& m) {
  return r.deviceRate || r.bitRate == 0 || m.maxBitRate == 0 || r.bitRate <= m.maxBitRate;
}

// The mode a picture is written in, from the modes a rule offers. Those that take the rate
// are the candidates (none: the fastest, and the rate is reduced); of them the first that
// takes picture and bit rate, else the first that takes the picture (the bit rate is capped),
// else the largest (the picture is scaled down).
const SVideoMode* ChooseMode(const SVideoCodecRule& rule, const SVideoRequest& r, double rate) {
  std::vector<const SVideoMode*> modes;
  for (const SVideoMode& m : rule.modes)
    if (!rule.exactSizes || SizeIs(r.width, r.height, m)) modes.push_back(&m);
  if (modes.empty()) return nullptr;
  std::vector<const SVideoMode*> candidates;
  for (const SVideoMode* m : modes)
    if (RateFits(rate, *m)) candidates.push_back(m);
  if (candidates.empty()) {
    double fastest = 0;
    for (const SVideoMode* m : modes) fastest = std::max(fastest, m->maxRate);
    for (const SVideoMode* m : modes)
      if (m->maxRate == fastest) candidates.push_back(m);
  }
  for (const SVideoMode* m : candidates)
    if (SizeFits(r.width, r.height, *m) && BitRateFits(r, *m)) return m;
  for (const SVideoMode* m : candidates)
    if (SizeFits(r.width, r.height, *m)) return m;
  return candidates.back();
}

bool RuleTakes(const SVideoCodecRule& rule, const SVideoRequest& r) {
  if (!rule.exactSizes) return true;
  return std::any_of(rule.modes.begin(), rule.modes.end(),
                     [&](const SVideoMode& m) { return SizeIs(r.width, r.height, m); });
}

std::uint16_t Multiple(double side, std::uint16_t of) {
  return std::uint16_t(std::max<double>(of, std::floor(side / of) * of));
}

// The picture scaled to fit inside the box with its aspect kept, its sides a multiple of
// `of` (2 for 4:2:0).
void FitPicture(std::uint16_t w, std::uint16_t h, std::uint16_t maxW, std::uint16_t maxH,
                std::uint16_t of, std::uint16_t& outW, std::uint16_t& outH) {
  double scale = std::min({1.0, double(maxW) / w, double(maxH) / h});
  if (scale >= 1.0) {
    outW = Multiple(w, of);
    outH = Multiple(h, of);
    return;
  }
  outW = std::min(Multiple(std::lround(w * scale), of), Multiple(maxW, of));
  outH = std::min(Multiple(std::lround(h * scale), of), Multiple(maxH, of));
}

// The level of a stream aimed at the plan's bit rate, and the rate control's limits within it
// and within the device's cap. H.264 keeps a level the device names; MPEG-4 declares the lowest
// that takes the stream.
void LimitRate(std::int64_t deviceCap, SVideoPlan& plan) {
  const SVideoStreamShape shape{plan.width, plan.height, plan.rate.Value(), plan.bitRate, 0};
  const SVideoLevel* level = nullptr;
  double factor = 1.0;
  if (plan.codec == kH264CodecType) {
    // Without a profile named the encoder's own is High.
    const bool high =
        plan.profile == EVideoProfile::h264High || plan.profile == EVideoProfile::encoderDefault;
    factor = H264LevelFactor(high);
    level = plan.level > 0 ? FindH264Level(plan.level) : LowestH264Level(shape, high);
  } else if (plan.codec == kMPEG4VisualCodecType) {
    level = LowestMpeg4SimpleLevel(shape);
  }
  std::int64_t maxRate = deviceCap, maxBuffer = 0;
  if (level) {
    plan.level = level->code;
    const auto levelRate = std::int64_t(double(level->bitRate) * factor);
    maxRate = maxRate > 0 ? std::min(maxRate, levelRate) : levelRate;
    maxBuffer = std::int64_t(double(level->bufferBits) * factor);
  }
  const SRateLimits limits = RateLimitsFor(plan.bitRate, maxRate, maxBuffer);
  plan.maxBitRate = std::int32_t(std::min<std::int64_t>(limits.maxRate, INT32_MAX));
  plan.bufferBits = std::int32_t(std::min<std::int64_t>(limits.bufferBits, INT32_MAX));
}

}  // namespace

SFrameRate FrameRateFromDouble(double fps) {
  if (!(fps > 0) || !std::isfinite(fps)) return {0, 1};
  for (std::int32_t num : {15000, 24000, 30000, 60000})
    if (std::fabs(fps - num / 1001.0) < kRateTolerance) return {num, 1001};
  double whole = std::round(fps);
  if (whole >= 1 && std::fabs(fps - whole) < kRateTolerance) return {std::int32_t(whole), 1};
  // Hundredths: the precision rates are handed over with.
  return Reduced(std::llround(fps * 100), 100);
}

SFrameRate ReduceFrameRate(SFrameRate rate, double maxRate) {
  double value = rate.Value();
  if (value <= maxRate + kRateTolerance || !(maxRate > 0)) return rate;
  auto divisor = std::int64_t(std::ceil(value / maxRate - kRateTolerance));
  // Dropping every other (or every third) frame keeps the motion even; a rate just above
  // the cap is better kept near it, dropping one frame now and then.
  if (divisor >= 2 && value / divisor >= 0.8 * maxRate)
    return Reduced(std::int64_t(rate.num), std::int64_t(rate.den) * divisor);
  return FrameRateFromDouble(maxRate);
}

OSErr PlanVideo(const SExportProfile& profile, const SVideoRequest& r, SVideoPlan& plan) {
  if (r.codec != 0 && !IsKnownCodecType(r.codec)) return noCodecErr;
  if (r.width == 0 || r.height == 0 || r.width > kMaxPictureSide || r.height > kMaxPictureSide)
    return codecSizeErr;
  SFrameRate rate = FrameRateFromDouble(r.rate);
  if (rate.num <= 0) return paramErr;

  // The settings' codec when the device takes it (and, for a codec of fixed sizes, this
  // picture); else the first of the device's own codecs that takes the picture.
  const SVideoCodecRule* rule = nullptr;
  for (const SVideoCodecRule& c : profile.codecs)
    if (r.codec != 0 && c.codec == r.codec && RuleTakes(c, r)) rule = &c;
  for (const SVideoCodecRule& c : profile.codecs)
    if (!rule && c.byDefault && RuleTakes(c, r)) rule = &c;
  if (!rule) return codecSizeErr;

  plan = SVideoPlan{};
  plan.codec = rule->codec;
  std::int64_t deviceCap = 0;
  plan.quality = std::min<CodecQ>(r.quality, codecMaxQuality);
  if (rule->modes.empty()) {
    FitPicture(r.width, r.height, kMaxPictureSide, kMaxPictureSide, rule->sideMultiple, plan.width,
               plan.height);
    plan.rate = rate;
    plan.bitRate = r.deviceRate ? 0 : std::int32_t(std::min<std::int64_t>(r.bitRate, INT32_MAX));
  } else {
    const SVideoMode* mode = ChooseMode(*rule, r, rate.Value());
    if (!mode) return codecSizeErr;
    plan.profile = mode->profile;
    plan.level = mode->level;
    FitPicture(r.width, r.height, mode->maxWidth, mode->maxHeight, rule->sideMultiple, plan.width,
               plan.height);
    plan.rate = ReduceFrameRate(rate, mode->maxRate);
    deviceCap = mode->maxBitRate;
    std::int64_t bits = (r.deviceRate || r.bitRate == 0) ? mode->defaultBitRate : r.bitRate;
    if (mode->maxBitRate > 0) bits = std::min<std::int64_t>(bits, mode->maxBitRate);
    plan.bitRate = std::int32_t(std::min<std::int64_t>(bits, INT32_MAX));
  }
  // Rate control below this gives no picture worth having.
  if (plan.bitRate > 0) {
    plan.bitRate = std::max(plan.bitRate, 16000);
    LimitRate(deviceCap, plan);
  }
  // A key frame every five seconds unless the settings ask for another spacing.
  plan.keyInterval =
      r.keyFrameRate > 0 ? r.keyFrameRate : std::max(1, int(std::lround(plan.rate.Value() * 5)));
  return noErr;
}

namespace {

void PlanDeviceSound(const SSoundRequest& r, SSoundPlan& plan) {
  plan.format = kMPEG4AudioFormat;
  plan.rate = (r.rate == 44100 || r.rate == 48000) ? r.rate : 48000;
  plan.channels = (r.settingsChannels == 1 || r.channels == 1) ? 1 : 2;
  plan.bitRate = std::clamp(r.bitRate > 0 ? r.bitRate : 128000, 128000, 160000);
}

}  // namespace

OSErr PlanSound(const SExportProfile& profile, const SSoundRequest& r, SSoundPlan& plan) {
  if (r.rate <= 0 || r.rate > kMaxSoundRate || r.channels <= 0 || r.channels > kMaxSoundChannels)
    return badFormat;
  plan = SSoundPlan{};
  switch (profile.sound) {
    case ESoundRule::none:
      return badFormat;
    case ESoundRule::device:
      PlanDeviceSound(r, plan);
      return noErr;
    case ESoundRule::pcm16be:
      plan.format = k16BitBigEndianFormat;
      plan.rate = r.rate;
      plan.channels = r.channels;
      return noErr;
    case ESoundRule::movie:
      break;
  }
  OSType format = r.format ? r.format : kMPEG4AudioFormat;
  if (!IsKnownSoundFormat(format)) return badFormat;
  if (format == kMPEG4AudioFormat) {
    PlanDeviceSound(r, plan);
    return noErr;
  }
  plan.rate = (r.settingsRate > 0 && r.settingsRate <= kMaxSoundRate) ? r.settingsRate : r.rate;
  plan.channels = (r.settingsChannels > 0 && r.settingsChannels <= kMaxSoundChannels)
                      ? r.settingsChannels
                      : r.channels;
  if (format == kIMACompression) plan.channels = std::min<std::int16_t>(plan.channels, 2);
  plan.sampleSize = 16;
  switch (format) {
    case kSoundNotCompressed:
    case k16BitBigEndianFormat:
    case k16BitLittleEndianFormat:
      // 'NONE' is written as what it stands for at that size.
      plan.sampleSize = r.settingsSampleSize == 8 ? 8 : 16;
      plan.format = format == kSoundNotCompressed
                        ? (plan.sampleSize == 8 ? k8BitOffsetBinaryFormat : k16BitBigEndianFormat)
                        : format;
      break;
    case k8BitOffsetBinaryFormat:
      plan.sampleSize = 8;
      plan.format = format;
      break;
    default:
      plan.format = format;
      break;
  }
  return noErr;
}

}  // namespace qtml
