// Exports raw BGRA pictures and 16-bit PCM through a movie export component, its sources
// answering as the exporter's do, and prints the wall time, the time the sources took to hand
// their samples out, and the peak memory.
//   qtml_export_bench SUBTYPE PICTURES.bgra WIDTH HEIGHT FPS SOUND.s16le RATE CHANNELS OUT

#include "qtml/QuickTime.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One of these per track, passed as `ref` to the track's callbacks. The data callbacks fill the
// same `buffer` again on each call, so its size sets how much one call reads.
struct SSource {
  int fd = -1;
  std::vector<std::uint8_t> buffer;
  Handle desc = nullptr;
  // Counts pictures for video and sample frames for sound, and gives the next sample's start time.
  std::int64_t samples = 0;
  double fps = 0;
  std::int32_t rate = 0;
  std::int16_t channels = 0;
  std::uint16_t width = 0, height = 0;
  double seconds = 0;  // spent in the data procedure
};

// As the exporter converts a double to 16.16.
Fixed ToFixed(double value) {
  auto whole = std::int16_t(value);
  // Whole part in the high 16 bits, fraction cut to 65536ths in the low: 29.97 gives 29 and 63569,
  // so 0x001DF851.
  return Fixed((std::int32_t(whole) << 16) + std::uint16_t((value - whole) * 65536));
}

OSErr VideoProperty(void* ref, std::int32_t, OSType property, void* value) {
  const SSource& s = *static_cast<SSource*>(ref);
  auto* fields = static_cast<std::int32_t*>(value);
  const std::int32_t quality = 1023;  // the exporter's default quality, 100 %
  switch (property) {
    case QTFourCC("drat"):
      fields[0] = 0x10000000;  // the device's own rate
      // Milliseconds per picture, rounded: 25 fps gives 40.
      fields[1] = std::int32_t(1000.0 / s.fps + 0.5);
      fields[2] = fields[3] = quality;
      return noErr;
    case QTFourCC("wdth"):
      // 16.16 again: 320 becomes 0x01400000.
      fields[0] = Fixed(std::uint32_t(s.width) << 16);
      return noErr;
    case QTFourCC("hegt"):
      fields[0] = Fixed(std::uint32_t(s.height) << 16);
      return noErr;
    case QTFourCC("tmsc"):
      fields[0] = Fixed(std::uint32_t(90000) << 16);
      return noErr;
    case QTFourCC("sptl"):
      // Offset 10 is not a multiple of 4, so the value is copied bytewise rather than stored
      // through an int pointer.
      std::memcpy(static_cast<char*>(value) + 10, &quality, 4);
      return noErr;
    case QTFourCC("tprl"):
      fields[0] = quality;
      fields[1] = ToFixed(s.fps);
      return noErr;
    default:
      return paramErr;
  }
}

// Refuses every property; the sound format travels only in the description SoundData hands out.
OSErr SoundProperty(void*, std::int32_t, OSType, void*) { return paramErr; }

// `read` may return less than asked, so this loops until `n` bytes are in. False means end of file
// or an error, with `got` still telling how much arrived before it.
bool ReadFull(int fd, std::uint8_t* p, size_t n, size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

OSErr VideoData(void* ref, MovieExportGetDataParams* p) {
  auto& s = *static_cast<SSource*>(ref);
  auto start = Clock::now();
  size_t got = 0;
  bool whole = ReadFull(s.fd, s.buffer.data(), s.buffer.size(), got);
  s.seconds += std::chrono::duration<double>(Clock::now() - start).count();
  // A picture cut short by the end of the file is dropped and ends the track.
  if (!whole) return eofErr;
  // Computed from the count, not by adding up rounded durations, which would drift: at 29.97 fps
  // picture 1000 starts at 3003003, while 1000 durations of 3003 make 3003000.
  p->actualTime = TimeValue(double(s.samples) / s.fps * 90000 + 0.5);
  p->durationPerSample = TimeValue(90000 / s.fps + 0.5);
  p->dataPtr = reinterpret_cast<Ptr>(s.buffer.data());
  p->dataSize = std::int32_t(s.buffer.size());
  p->desc = s.desc;
  p->descType = VideoMediaType;
  p->descSeed = 1;
  p->actualSampleCount = 1;
  p->sampleFlags = 0;
  ++s.samples;
  return noErr;
}

OSErr SoundData(void* ref, MovieExportGetDataParams* p) {
  auto& s = *static_cast<SSource*>(ref);
  auto start = Clock::now();
  size_t got = 0;
  // A short read is normal for the last block, so `got` decides, not the return value.
  ReadFull(s.fd, s.buffer.data(), s.buffer.size(), got);
  s.seconds += std::chrono::duration<double>(Clock::now() - start).count();
  size_t frameBytes = size_t(s.channels) * 2;
  // Keeps whole sample frames only: in stereo, 4099 bytes become 4096.
  got -= got % frameBytes;
  if (got == 0) return eofErr;
  // The track's time scale is the sample rate, so the frame count is already the time and each
  // frame lasts 1.
  p->actualTime = TimeValue(s.samples);
  p->dataPtr = reinterpret_cast<Ptr>(s.buffer.data());
  p->dataSize = std::int32_t(got);
  p->desc = s.desc;
  p->descType = SoundMediaType;
  p->descSeed = 1;
  p->actualSampleCount = std::int32_t(got / frameBytes);
  p->durationPerSample = 1;
  p->sampleFlags = 0;
  s.samples += std::int64_t(got / frameBytes);
  return noErr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr,
                 "usage: %s SUBTYPE PICTURES.bgra WIDTH HEIGHT FPS SOUND.s16le RATE CHANNELS OUT\n",
                 argv[0]);
    return 2;
  }
  std::string subtype = argv[1];
  // Pads or cuts to four characters, as all four are read below: "3gp" becomes "3gp ".
  subtype.resize(4, ' ');
  SSource video, sound;
  video.fd = ::open(argv[2], O_RDONLY);
  video.width = std::uint16_t(std::atoi(argv[3]));
  video.height = std::uint16_t(std::atoi(argv[4]));
  video.fps = std::atof(argv[5]);
  sound.fd = ::open(argv[6], O_RDONLY);
  sound.rate = std::atoi(argv[7]);
  sound.channels = std::int16_t(std::atoi(argv[8]));
  if (video.fd < 0 || sound.fd < 0) {
    std::perror("open");
    return 2;
  }
  if (InitializeQTML(0) != noErr || EnterMovies() != noErr) return 1;
  video.buffer.resize(size_t(video.width) * 4 * video.height);
  // A tenth of a second per call: 44100 Hz stereo gives 17640 bytes.
  sound.buffer.resize(size_t(sound.rate / 10) * sound.channels * 2);

  ImageDescription id{};
  id.idSize = sizeof id;
  id.cType = QTFourCC("BGRA");
  id.spatialQuality = 512;
  id.width = std::int16_t(video.width);
  id.height = std::int16_t(video.height);
  id.hRes = id.vRes = 0x480000;
  id.dataSize = std::int32_t(video.buffer.size());
  id.frameCount = 1;
  id.depth = 32;
  id.clutID = -1;
  video.desc = NewHandleClear(sizeof id);
  std::memcpy(*video.desc, &id, sizeof id);
  SoundDescription sd{};
  sd.descSize = sizeof sd;
  // Little-endian 16-bit samples, matching the s16le input.
  sd.dataFormat = QTFourCC("sowt");
  sd.numChannels = sound.channels;
  sd.sampleSize = 16;
  // Unsigned before the shift, since 48000 << 16 does not fit a signed 32-bit value.
  sd.sampleRate = std::uint32_t(sound.rate) << 16;
  sound.desc = NewHandleClear(sizeof sd);
  std::memcpy(*sound.desc, &sd, sizeof sd);

  OSType type = (OSType(std::uint8_t(subtype[0])) << 24) |
                (OSType(std::uint8_t(subtype[1])) << 16) | (OSType(std::uint8_t(subtype[2])) << 8) |
                OSType(std::uint8_t(subtype[3]));
  // The flag is set in the mask too, so only exporters carrying it match; the zero manufacturer
  // matches any.
  ComponentDescription looking{QTFourCC("spit"), type, 0, 0x8000, 0x8000};
  ComponentInstance exporter = OpenComponent(FindNextComponent(nullptr, &looking));
  if (!exporter) return 1;
  std::int32_t track = 0;
  MovieExportAddDataSource(exporter, VideoMediaType, 90000, &track, VideoProperty, VideoData,
                           &video);
  MovieExportAddDataSource(exporter, SoundMediaType, sound.rate, &track, SoundProperty, SoundData,
                           &sound);
  std::string out = argv[9];
  // A Pascal string: the length byte, then the characters.
  std::string pascal(1, char(out.size()));
  pascal += out;
  FSSpec spec{};
  FSMakeFSSpec(0, 0, reinterpret_cast<ConstStr255Param>(pascal.data()), &spec);
  AliasHandle alias = nullptr;
  QTNewAlias(&spec, &alias, 1);

  // Set-up stays outside the timing; the data callbacks' reads fall inside it.
  auto start = Clock::now();
  ComponentResult result = MovieExportFromProceduresToDataRef(exporter, alias, rAliasType);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("result=%d seconds=%.3f source_seconds=%.3f frames=%lld peak_kb=%ld\n", int(result),
              seconds, video.seconds + sound.seconds, static_cast<long long>(video.samples),
              usage.ru_maxrss);
  // The descriptions go after the exporter is closed, because the callbacks gave it these handles.
  DisposeHandle(alias);
  CloseComponent(exporter);
  DisposeHandle(video.desc);
  DisposeHandle(sound.desc);
  ExitMovies();
  TerminateQTML();
  return result == noErr ? 0 : 1;
}
