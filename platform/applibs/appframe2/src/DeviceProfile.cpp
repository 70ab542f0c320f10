#include "appframe2/DeviceProfile.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "ffmpeg/ffMpegCodecs.h"
#include "qtml/QTCompression.h"
#include "qtml/QTMovieExport.h"
#include "quicktime/QuickTimeInterfaces.h"

namespace {

constexpr double kNtsc = 30000.0 / 1001.0;
// Rates handed over in hundredths or as 16.16 are the same rate.
constexpr double kRateTolerance = 0.01;

constexpr char kSyncHint[] = "\"When done\" can hand each file to iTunes.";

// The same device under another name and filter.
SDeviceProfile Like(SDeviceProfile row, std::string name, const CLSID& filter) {
  row.name = std::move(name);
  row.exportFilter = filter;
  return row;
}

std::vector<SDeviceProfile> MakeProfiles() {
  const SBitRates aacLow{0, 128000, 50}, aacNormal{0, 144000, 75}, aacHigh{0, 160000, 100};
  auto rates = [](DWORD video, SBitRates preset) {
    preset.video = video;
    return preset;
  };
  // H.264 Constrained Baseline at level 3.0, at most 1.5 Mbit/s: the iPod and iPhone export
  // components hold every file to that cap whatever the settings ask (the operating points of
  // `ProfileIPod` and `ProfileIPhone`, platform/qtml/src/export/ExportProfile.cpp), so "high"
  // asks for no more.
  const SDeviceProfile ipod{.name = "iPod",
                            .description = "H.264 Baseline up to 640x480 at 30 fps, AAC stereo",
                            .hint = kSyncHint,
                            .exportFilter = CLSID_QuickTimeIpodExportFilter,
                            .extension = ".m4v",
                            .pictures = {{640, 480, 30}},
                            .low = rates(600000, aacLow),
                            .normal = rates(1000000, aacNormal),
                            .high = rates(1500000, aacHigh)};
  return {
      // MPEG-4 Simple Profile at 320x240 and 29.97 frames per second with AAC-LC at 48 kHz;
      // the player refuses video above 768 kbit/s at that size, so "normal" aims a sixth below
      // it (the rate control overshoots what it aims at by a tenth and more, and the stream's
      // buffer keeps its peaks near it), and "high" spends the difference on the sound.
      {.name = "PSP",
       .description = "MPEG-4 320x240 at 29.97 fps, AAC 48 kHz stereo",
       .hint = "Copy the files into the VIDEO folder of its memory stick.",
       .writer = "FFmpeg's MPEG-4 and AAC encoders",
       .exportFilter = CLSID_ffPspExportFilter,
       .extension = ".mp4",
       .fit = EPictureFit::Exact,
       .pictures = {{320, 240, kNtsc}},
       .keepSourceRate = false,
       .needsAudio = true,
       .quickTimeSettings = false,
       .low = {384000, 96000, 60},
       .normal = {640000, 128000, 80},
       .high = {640000, 160000, 100}},
      ipod,
      Like(ipod, "iPhone", CLSID_QuickTimeIphoneExportFilter),
      // H.264 Main at level 3.1: 720p only up to 24 frames per second.
      {.name = "Apple TV",
       .description = "H.264 Main up to 1280x720 at 24 fps or 960x540 at 30 fps, AAC stereo",
       .hint = kSyncHint,
       .exportFilter = CLSID_QuickTimeAppleTvExportFilter,
       .extension = ".m4v",
       .pictures = {{1280, 720, 24}, {960, 540, 30}},
       .low = rates(2500000, aacLow),
       .normal = rates(3500000, aacNormal),
       .high = rates(5000000, aacHigh)},
      // H.263 takes only its standard sizes: QCIF at 15 fps and 128 kbit/s, which every phone
      // plays.
      {.name = "3GP",
       .description = "H.263 176x144 at 15 fps, AAC stereo, for phones",
       .exportFilter = CLSID_QuickTime3gpExportFilter,
       .extension = ".3gp",
       .fit = EPictureFit::Exact,
       .pictures = {{176, 144, 15}},
       .low = rates(64000, aacLow),
       .normal = rates(96000, aacNormal),
       .high = rates(128000, aacHigh)},
      {.name = "MP4",
       .description = "MPEG-4 video up to 640x480 at 30 fps, AAC stereo",
       .writer = "QuickTime's MPEG-4 export: Simple Profile within its level's bit rate",
       .exportFilter = CLSID_QuickTimeMp4ExportFilter,
       .extension = ".mp4",
       .pictures = {{640, 480, 30}},
       .low = rates(768000, aacLow),
       .normal = rates(1200000, aacNormal),
       .high = rates(2000000, aacHigh)},
      // A movie keeps sound alone as a sound-only movie.
      {.name = "MOV",
       .description = "QuickTime movie, H.264 up to 1280x720 at 60 fps, AAC stereo",
       .exportFilter = CLSID_QuickTimeMovExportFilter,
       .extension = ".mov",
       .pictures = {{1280, 720, 60}},
       .needsVideo = false,
       .low = rates(1500000, aacLow),
       .normal = rates(2500000, aacNormal),
       .high = rates(4000000, aacHigh)},
      // The movie built track by track: the codecs are each run's (H.264 and AAC unless told),
      // the picture the source's in the sides the codec takes, the sound the source's.
      {.name = "QuickTime",
       .description = "QuickTime movie of the chosen codecs, H.264 and AAC unless told, at the "
                      "source's size and rate",
       .writer = "the QuickTime movie encoder, track by track",
       .exportFilter = CLSID_QuickTimeEncoderFilter,
       .extension = ".mov",
       .pictures = {{4092, 4092, 120}},
       .audioRate = 0,
       .audioChannels = 0,
       .needsVideo = false,
       .quickTimeSettings = false,
       .low = {1000000, 96000, 50},
       .normal = {2500000, 128000, 75},
       .high = {5000000, 192000, 100},
       .encoder = true},
      {.name = "MPEG-4",
       .description = "MPEG-4 video up to 640x480 at 30 fps, AAC stereo, through FFmpeg",
       .writer = "FFmpeg's MPEG-4 and AAC encoders, at the bit rate asked",
       .exportFilter = CLSID_ffMpeg4ExportFilter,
       .extension = ".mp4",
       .pictures = {{640, 480, 30}},
       .quickTimeSettings = false,
       .low = rates(768000, aacLow),
       .normal = rates(1200000, aacNormal),
       .high = rates(2000000, aacHigh)},
  };
}

// A rate at most `max`: a whole fraction of the source's when that keeps it near the limit
// (60 to 30, 50 to 25), else the limit; as the movie export components reduce it.
double ReduceRate(double rate, double max) {
  if (rate <= max + kRateTolerance) return rate;
  const double divisor = std::ceil(rate / max - kRateTolerance);
  return rate / divisor >= 0.8 * max ? rate / divisor : max;
}

// A side in a multiple of `unit` pixels, within the limit: a side kept as it is loses what is
// past the last multiple, a scaled one goes to the nearest multiple.
int SideIn(double side, bool scaled, int limit, int unit) {
  const int sized = int(scaled ? std::lround(side / unit) : std::floor(side / unit)) * unit;
  return std::clamp(sized, unit == 1 ? 1 : 16, limit - limit % unit);
}

int UnitOf(ESideRule sides) {
  switch (sides) {
    case ESideRule::Any:
      return 1;
    case ESideRule::MultipleOf4:
      return 4;
    default:
      return 2;
  }
}

// The H.263 picture whose area is nearest the source's (by ratio), within the limit.
SPictureLimit NearestH263Size(int width, int height, const SPictureLimit& limit) {
  static constexpr int kSizes[][2] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
  const double area = double(std::max(width, 1)) * std::max(height, 1);
  SPictureLimit best{128, 96, limit.frameRate};
  double bestRatio = 0;
  for (const auto& s : kSizes) {
    if (s[0] > limit.width || s[1] > limit.height) break;
    const double ratio = std::abs(std::log(double(s[0]) * s[1] / area));
    if (bestRatio == 0 || ratio < bestRatio) {
      best = {WORD(s[0]), WORD(s[1]), limit.frameRate};
      bestRatio = ratio;
    }
  }
  return best;
}

void PutU32(std::vector<BYTE>& out, DWORD value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(BYTE(value >> shift));
}

// Appends an atom of `type` around what `body` appends.
template <typename Body>
void PutAtom(std::vector<BYTE>& out, OSType type, Body body) {
  const size_t start = out.size();
  PutU32(out, 0);
  PutU32(out, type);
  body();
  const auto size = DWORD(out.size() - start);
  for (int i = 0; i < 4; ++i) out[start + size_t(i)] = BYTE(size >> (24 - 8 * i));
}

}  // namespace

const SBitRates& SDeviceProfile::RatesFor(EQuality quality) const {
  switch (quality) {
    case EQuality::Low:
      return low;
    case EQuality::High:
      return high;
    case EQuality::Normal:
      break;
  }
  return normal;
}

std::string SDeviceProfile::PictureText() const {
  if (pictures.empty()) return "no pictures";
  const SPictureLimit& picture = pictures.front();  // the largest
  char text[64];
  std::snprintf(text, sizeof text, "%s%ux%u, %.2f fps", fit == EPictureFit::Inside ? "up to " : "",
                picture.width, picture.height, picture.frameRate);
  return text;
}

std::string SDeviceProfile::WriterText() const {
  std::string text = writer;
  if (const std::size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, name);
  return text;
}

std::string SDeviceProfile::SoundText() const {
  // 0 keeps the source's rate or channels.
  std::string text = "the source's rate";
  if (audioRate > 0) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f kHz", audioRate / 1000.0);
    text = rate;
  }
  switch (audioChannels) {
    case 0:
      return text + (audioRate > 0 ? ", the source's channels" : " and channels");
    case 1:
      return text + ", mono";
    case 2:
      return text + ", stereo";
    default:
      return text + ", surround";
  }
}

SPictureChoice SDeviceProfile::ChoosePicture(int width, int height, double rate, ESideRule sides,
                                             const SPictureLimit& codec) const {
  const SPictureLimit* chosen = &pictures.back();
  if (rate > 0)
    for (const SPictureLimit& p : pictures)
      if (rate <= p.frameRate + kRateTolerance) {
        chosen = &p;
        break;
      }
  SPictureLimit within = *chosen;
  if (codec.width > 0 && codec.height > 0) {
    within.width = std::min(within.width, codec.width);
    within.height = std::min(within.height, codec.height);
    within.frameRate = std::min(within.frameRate, codec.frameRate);
  }
  const SPictureLimit* limit = &within;
  SPictureChoice choice{limit->width, limit->height, limit->frameRate};
  if (keepSourceRate && rate > 0) choice.frameRate = ReduceRate(rate, limit->frameRate);
  if (sides == ESideRule::H263Sizes) {
    const SPictureLimit size = NearestH263Size(width, height, *limit);
    choice.width = size.width;
    choice.height = size.height;
  } else if (fit == EPictureFit::Inside && width > 0 && height > 0) {
    const double scale =
        std::min({1.0, double(limit->width) / width, double(limit->height) / height});
    const int unit = UnitOf(sides);
    choice.width = SideIn(width * scale, scale < 1.0, limit->width, unit);
    choice.height = SideIn(height * scale, scale < 1.0, limit->height, unit);
  }
  return choice;
}

std::vector<BYTE> SDeviceProfile::ExportSettings(EQuality quality) const {
  std::vector<BYTE> container;
  if (!quickTimeSettings) return container;
  const SBitRates& rates = RatesFor(quality);
  // The data rate ('drat': bytes per second, frame duration, two qualities) and the sound's
  // bit rate; the component's other settings stay its own.
  PutAtom(container, kMovieExportPictureSettings, [&] {
    PutAtom(container, scDataRateSettingsType, [&] {
      PutU32(container, rates.video / 8);
      PutU32(container, 0);
      PutU32(container, 0);
      PutU32(container, 0);
    });
  });
  PutAtom(container, kMovieExportSoundSettings, [&] {
    PutAtom(container, kMovieExportSoundBitRate, [&] { PutU32(container, rates.audio); });
  });
  return container;
}

const std::vector<SDeviceProfile>& DeviceProfiles() {
  static const std::vector<SDeviceProfile> profiles = MakeProfiles();
  return profiles;
}

const SDeviceProfile* FindDeviceProfile(const std::string& name) {
  for (const SDeviceProfile& p : DeviceProfiles())
    if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return &p;
  return nullptr;
}

std::optional<EQuality> ParseQuality(const std::string& text) {
  for (EQuality q : {EQuality::Low, EQuality::Normal, EQuality::High})
    if (strcasecmp(text.c_str(), QualityName(q)) == 0) return q;
  return std::nullopt;
}

const char* QualityName(EQuality quality) {
  switch (quality) {
    case EQuality::Low:
      return "low";
    case EQuality::High:
      return "high";
    case EQuality::Normal:
      break;
  }
  return "normal";
}
