/*
 * Runs a movie export component on made-up pictures and sound, and reads back the file it wrote.
 * Export registers a fake source for each kind asked for; the component then calls the property
 * and data functions below with that fake as their reference, until one returns eofErr. Each fake
 * carries its own position and call count, which Export reports when the run is over. A source can
 * also be told to misbehave, at its first call or at its third. The remaining functions fetch a
 * component's settings and look at files and folders from outside.
 */
#include "ExportTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace qtmltest {
namespace {

// Video times are given in this scale, so it must be the one the source is registered with.
constexpr TimeScale kVideoScale = 90000;

// The exporter's conversion to 16.16: the whole part shifted, plus the fraction's 16 bits.
Fixed ToFixed(double value) {
  // For 29.97 the whole part is 29 and the fraction 0.97 * 65536, cut to 63569 (0xF851), which
  // gives 0x1DF851. The whole part must fit 16 signed bits.
  auto whole = std::int16_t(value);
  return Fixed((std::int32_t(whole) << 16) + std::uint16_t((value - whole) * 65536));
}

struct CVideoFake {
  SVideoSource spec;
  Handle desc = nullptr;
  // One buffer for all frames: each pull paints over the last, so the data handed out holds good
  // only until the next pull.
  std::vector<std::uint8_t> frame;
  int next = 0;
  int pulls = 0;
};

struct CSoundFake {
  SSoundSource spec;
  Handle desc = nullptr;
  std::vector<std::int16_t> buffer;
  std::int64_t next = 0;  // frames handed out
  int pulls = 0;
};

OSErr VideoProperty(void* ref, std::int32_t, OSType property, void* value) {
  const SVideoSource& s = static_cast<CVideoFake*>(ref)->spec;
  auto* fields = static_cast<std::int32_t*>(value);
  switch (property) {
    case QTFourCC("drat"):
      // Bytes per second, so 1000000 bits are answered as 125000. The next field is a frame's
      // length in whole milliseconds: 40 at 25 frames a second, 33 at 29.97.
      fields[0] = s.bitRate > 0 ? s.bitRate / 8 : 0x10000000;
      fields[1] = std::int32_t(1000.0 / s.rate + 0.5);
      fields[2] = fields[3] = std::int32_t(s.quality);
      return noErr;
    case QTFourCC("wdth"):
      // A source may answer a width other than its description's, which sets the two at odds.
      fields[0] =
          Fixed(std::uint32_t(std::uint64_t(s.answeredWidth ? s.answeredWidth : s.width) << 16));
      return noErr;
    case QTFourCC("hegt"):
      fields[0] = Fixed(std::uint32_t(s.height) << 16);
      return noErr;
    case QTFourCC("tmsc"):
      fields[0] = Fixed(std::uint32_t(kVideoScale) << 16);
      return noErr;
    case QTFourCC("sptl"):
      // Without a codec the caller's bytes are left alone, so its own default stands.
      if (s.codec) std::memcpy(value, &s.codec, 4);
      // Offset 10 is not aligned for a 32-bit value, hence the copy.
      std::memcpy(static_cast<char*>(value) + 10, &s.quality, 4);
      return noErr;
    case QTFourCC("tprl"):
      fields[0] = std::int32_t(s.quality);
      fields[1] = ToFixed(s.rate);
      return noErr;
    default:
      return paramErr;
  }
}

void PaintFrame(CVideoFake& f) {
  const SVideoSource& s = f.spec;
  // With dataWidth set the buffer is not sized by width, and painting by width could run past its
  // end; such frames stay zero.
  if (s.width == 0 || s.height == 0 || s.dataWidth) return;
  // A gradient with a square moving across it: something for an encoder to follow.
  int box = std::max(4, s.height / 4);
  // The square starts again at the left when it reaches the edge. The lower bound of 1 keeps the
  // divisor from being zero or negative when the picture is no wider than the square.
  int left = (f.next * 7) % std::max(1, s.width - box);
  for (int y = 0; y < s.height; ++y) {
    std::uint8_t* row = f.frame.data() + size_t(y) * s.width * 4;
    for (int x = 0; x < s.width; ++x) {
      bool inBox = x >= left && x < left + box && y >= s.height / 3 && y < s.height / 3 + box;
      row[x * 4 + 0] = inBox ? 20 : std::uint8_t(x * 255 / s.width);
      row[x * 4 + 1] = inBox ? 200 : std::uint8_t(y * 255 / s.height);
      row[x * 4 + 2] = inBox ? 240 : std::uint8_t((x + y + f.next * 3) & 0xFF);
      row[x * 4 + 3] = 255;
    }
  }
}

OSErr VideoData(void* ref, MovieExportGetDataParams* p) {
  auto& f = *static_cast<CVideoFake*>(ref);
  // Counted before the end is checked, so a source of 10 frames read to its end reports 11 pulls.
  ++f.pulls;
  const SVideoSource& s = f.spec;
  if (s.fault == EFault::endAtOnce || f.next >= s.frames) return eofErr;
  PaintFrame(f);
  // Taken from the frame's number rather than by adding durations, so rounding does not build up:
  // at 29.97 a frame lasts 3003, yet frame 1000 starts at 3003003.
  double t = s.start + f.next / s.rate;
  p->actualTime = TimeValue(t * kVideoScale + 0.5);
  p->durationPerSample = TimeValue(1.0 / s.rate * kVideoScale + 0.5);
  p->dataPtr = reinterpret_cast<Ptr>(f.frame.data());
  p->dataSize = std::int32_t(f.frame.size());
  p->desc = f.desc;
  p->descType = VideoMediaType;
  p->descSeed = 1;
  p->actualSampleCount = 1;
  p->sampleFlags = 0;
  // The faults wait for the third frame, so the export is under way when they come. Seven bytes
  // less is no whole number of 4-byte pixels.
  if (f.next == 2 && s.fault == EFault::garbageSize) p->dataSize -= 7;
  if (f.next == 2 && s.fault == EFault::lyingDescription) {
    // The description's first field is its size. The handle does not grow, so the description now
    // claims 1000 bytes more than it has, and goes on doing so for later frames.
    std::int32_t lie = 86 + 1000;
    std::memcpy(*f.desc, &lie, 4);
  }
  ++f.next;
  return noErr;
}

// Refusing every property leaves the exporter with the description and the rate given at
// registration.
OSErr SoundProperty(void*, std::int32_t, OSType, void*) { return paramErr; }

OSErr SoundData(void* ref, MovieExportGetDataParams* p) {
  auto& f = *static_cast<CSoundFake*>(ref);
  ++f.pulls;
  const SSoundSource& s = f.spec;
  auto total = std::int64_t(s.seconds * s.rate + 0.5);
  if (s.fault == EFault::endAtOnce || f.next >= total) return eofErr;
  // The last buffer may be short: 44100 frames in buffers of 1024 make 43 full ones and one of 68.
  auto frames = std::int32_t(std::min<std::int64_t>(s.framesPerBuffer, total - f.next));
  f.buffer.resize(size_t(frames) * s.channels);
  // The phase comes from the position in the whole sound, so there is no click between buffers.
  // Each channel has its own pitch, 440, 550 and so on, which tells them apart.
  for (std::int32_t i = 0; i < frames; ++i)
    for (int c = 0; c < s.channels; ++c)
      f.buffer[size_t(i) * s.channels + c] =
          std::int16_t(9000 * std::sin(2 * M_PI * (440 + 110 * c) * double(f.next + i) / s.rate));
  // The source is registered with its sample rate as the scale, so times count sample frames and
  // each lasts 1.
  p->actualTime = TimeValue(std::llround(s.start * s.rate) + f.next);
  p->dataPtr = reinterpret_cast<Ptr>(f.buffer.data());
  p->dataSize = frames * s.channels * 2;
  p->desc = f.desc;
  p->descType = SoundMediaType;
  p->descSeed = 1;
  p->actualSampleCount = frames;
  p->durationPerSample = 1;
  p->sampleFlags = 0;
  // Only the stated size changes, not the buffer: one fault claims nearly 2 GB, the other leaves a
  // byte that completes no 16-bit sample.
  if (f.pulls == 3 && s.fault == EFault::garbageSize) p->dataSize = 0x7FFFFFF0;
  if (f.pulls == 3 && s.fault == EFault::strayByte) p->dataSize += 1;
  if (f.pulls == 3 && s.fault == EFault::lyingDescription) {
    std::int32_t lie = 36 + 1000;
    std::memcpy(*f.desc, &lie, 4);
  }
  f.next += frames;
  return noErr;
}

Handle ImageDescriptionFor(const SVideoSource& s) {
  Handle h = NewHandleClear(sizeof(ImageDescription));
  ImageDescription d{};
  d.idSize = sizeof d;
  d.cType = s.pixelFormat;
  d.spatialQuality = 512;
  d.width = std::int16_t(s.width);
  d.height = std::int16_t(s.height);
  // 72 dots per inch as 16.16.
  d.hRes = d.vRes = 0x480000;
  d.dataSize = std::int32_t(s.width) * 4 * s.height;
  d.frameCount = 1;
  d.depth = 32;
  d.clutID = -1;
  std::memcpy(*h, &d, sizeof d);
  return h;
}

Handle SoundDescriptionFor(const SSoundSource& s) {
  Handle h = NewHandleClear(sizeof(SoundDescription));
  SoundDescription d{};
  d.descSize = sizeof d;
  d.dataFormat = s.format;
  d.numChannels = s.channels;
  d.sampleSize = 16;
  // Shifted as unsigned because 44100 in 16.16 does not fit a signed 32-bit value.
  d.sampleRate = std::uint32_t(s.rate) << 16;
  std::memcpy(*h, &d, sizeof d);
  return h;
}

}  // namespace

ComponentInstance OpenExporter(OSType subtype) {
  // A zero manufacturer matches any; AIFF export is asked for by its own. Having one bit in both
  // flags and mask admits only components that have it set.
  ComponentDescription looking{QTFourCC("spit"), subtype,
                               subtype == QTFourCC("AIFF") ? QTFourCC("soun") : 0u, 0x8000, 0x8000};
  Component c = FindNextComponent(nullptr, &looking);
  return c ? OpenComponent(c) : nullptr;
}

std::vector<std::uint8_t> SettingsOf(ComponentInstance component) {
  QTAtomContainer settings = nullptr;
  std::vector<std::uint8_t> bytes;
  if (MovieExportGetSettingsAsAtomContainer(component, &settings) != noErr || !settings)
    return bytes;
  // Copied out before the container is disposed of; the bytes can be given to Export as its
  // settings. A failure gives an empty list.
  bytes.assign(*settings, *settings + GetHandleSize(settings));
  QTDisposeAtomContainer(settings);
  return bytes;
}

SExportRun Export(OSType subtype, const std::string& path, const SVideoSource* video,
                  const SSoundSource* sound, const std::vector<std::uint8_t>* settings) {
  SExportRun run;
  ComponentInstance component = OpenExporter(subtype);
  if (!component) return run;
  if (settings) {
    Handle h = NewHandle(Size(settings->size()));
    if (!settings->empty()) std::memcpy(*h, settings->data(), settings->size());
    MovieExportSetSettingsFromAtomContainer(component, h);
    DisposeHandle(h);
  }
  // The component keeps the addresses of these fakes, so they must stay in place until it is
  // closed.
  CVideoFake videoFake;
  CSoundFake soundFake;
  std::int32_t trackID = 0;
  if (video) {
    videoFake.spec = *video;
    videoFake.desc = ImageDescriptionFor(*video);
    // When dataWidth is set, the frame's size disagrees with the description, which still states
    // width.
    videoFake.frame.resize(size_t(video->dataWidth ? video->dataWidth : video->width) * 4 *
                           video->height);
    MovieExportAddDataSource(component, VideoMediaType, kVideoScale, &trackID, VideoProperty,
                             VideoData, &videoFake);
  }
  if (sound) {
    soundFake.spec = *sound;
    soundFake.desc = SoundDescriptionFor(*sound);
    MovieExportAddDataSource(component, SoundMediaType, sound->rate, &trackID, SoundProperty,
                             SoundData, &soundFake);
  }
  FSSpec spec = SpecFor(path);
  AliasHandle alias = nullptr;
  QTNewAlias(&spec, &alias, 1);
  run.result = MovieExportFromProceduresToDataRef(component, alias, rAliasType);
  DisposeHandle(alias);
  // The sources are released while the component is still open, and their descriptions only after
  // it is closed.
  if (video) MovieExportDisposeGetDataAndPropertiesProcs(component, VideoProperty, VideoData, 0);
  if (sound) MovieExportDisposeGetDataAndPropertiesProcs(component, SoundProperty, SoundData, 0);
  CloseComponent(component);
  DisposeHandle(videoFake.desc);
  DisposeHandle(soundFake.desc);
  run.videoPulls = videoFake.pulls;
  run.soundPulls = soundFake.pulls;
  return run;
}

CProbeValues Probe(const std::string& path) {
  CProbeValues values = ProbeValues(
      path,
      {"-show_entries",
       "format=duration,format_name,bit_rate:format_tags=major_brand,compatible_brands:"
       "stream=index,codec_type,codec_name,codec_tag_string,profile,level,width,height,"
       "pix_fmt,r_frame_rate,avg_frame_rate,sample_rate,channels,bit_rate,start_time,duration,"
       "nb_frames"});
  // The first stream of each kind under a short prefix.
  for (int i = 0; i < 8; ++i) {
    std::string prefix = "streams.stream." + std::to_string(i) + ".";
    auto type = values.find(prefix + "codec_type");
    if (type == values.end()) break;
    std::string alias = type->second == "video" ? "v." : type->second == "audio" ? "a." : "";
    // Only the first stream of a kind gets the short prefix, so streams.stream.0.width becomes
    // v.width and a second video stream keeps just its long keys.
    if (alias.empty() || values.count(alias + "codec_type")) continue;
    // Gathered apart so that the map does not change while it is walked.
    CProbeValues copies;
    for (const auto& [key, value] : values)
      if (key.rfind(prefix, 0) == 0) copies[alias + key.substr(prefix.size())] = value;
    values.insert(copies.begin(), copies.end());
  }
  return values;
}

std::string MediaInfo(const std::string& path, const std::string& inform) {
  std::string out =
      RunCommand("mediainfo --Inform=" + ShellQuoted(inform) + " " + ShellQuoted(path));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  // The order is whatever the file system gives, so callers should not rely on it.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

bool Contains(const std::vector<unsigned char>& bytes, const std::vector<unsigned char>& needle) {
  // An empty needle counts as found, except in empty bytes, where the result equals the end.
  return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

}  // namespace qtmltest
