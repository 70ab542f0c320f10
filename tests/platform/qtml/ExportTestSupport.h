#pragma once
// What the movie export tests share: data sources that play the exporter's part (BGRA
// pictures, 'sowt' PCM, property answers as the exporter gives them, and faults on demand),
// running one export through the library, and readings of the file by ffprobe and mediainfo.

#include "MovieTestSupport.h"
#include "qtml/QuickTime.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qtmltest {

enum class EFault {
  none,
  endAtOnce,        // the first answer is the end of data
  garbageSize,      // the third sample's size is not its picture's or sound's
  strayByte,        // the third sound buffer ends in a byte of a frame that is not there
  lyingDescription  // the third sample's description claims more bytes than it has
};

struct SVideoSource {
  std::uint16_t width = 320;
  std::uint16_t height = 240;
  double rate = 29.97;  // as the exporter hands it over: rounded, then 16.16
  int frames = 30;
  double start = 0;          // seconds
  std::int32_t bitRate = 0;  // bits per second; 0: the device's own (0x10000000)
  std::uint32_t quality = 768;
  // Answered as the picture size instead of the pictures' own ('wdth', 'hegt'); 0: theirs.
  std::int64_t answeredWidth = 0;
  // The width the pictures' bytes are laid out for, when it is not `width` (a picture too
  // wide for its description's 16 bits); 0: `width`.
  std::uint32_t dataWidth = 0;
  OSType pixelFormat = QTFourCC("BGRA");
  OSType codec = 0;  // answered in 'sptl' when not 0
  EFault fault = EFault::none;
};

struct SSoundSource {
  std::int32_t rate = 44100;
  std::int16_t channels = 2;
  double seconds = 1.0;
  double start = 0;
  std::int32_t framesPerBuffer = 4410;
  OSType format = QTFourCC("sowt");
  EFault fault = EFault::none;
};

struct SExportRun {
  ComponentResult result = -1;
  std::int32_t videoPulls = 0;
  std::int32_t soundPulls = 0;
};

// Opens the component ('spit', the subtype, the sound manufacturer for 'AIFF'), optionally
// hands it the settings container, adds the sources given, exports to `path` through an
// alias, disposes of the procedures and closes the component.
SExportRun Export(OSType subtype, const std::string& path, const SVideoSource* video,
                  const SSoundSource* sound, const std::vector<std::uint8_t>* settings = nullptr);

// A component's settings container as bytes.
std::vector<std::uint8_t> SettingsOf(ComponentInstance component);
ComponentInstance OpenExporter(OSType subtype);

// ffprobe's flat output for the file: "format.duration", "streams.stream.0.codec_name", ...
// and, for the first video and sound streams, "v.<key>" and "a.<key>".
CProbeValues Probe(const std::string& path);
// mediainfo's answer to an --Inform template such as "Video;%Format_Profile%".
std::string MediaInfo(const std::string& path, const std::string& inform);
// The names in a folder.
std::vector<std::string> FolderEntries(const std::string& folder);
bool Contains(const std::vector<unsigned char>& bytes, const std::vector<unsigned char>& needle);

}  // namespace qtmltest
