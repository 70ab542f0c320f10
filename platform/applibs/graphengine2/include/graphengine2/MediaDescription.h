#pragma once
// What a media file holds, as a person reads it (the properties and the settings panels), and
// what this build's media source can read and decode.

#include <cstdint>
#include <string>
#include <vector>

struct SStreamDescription {
  enum class EKind { Video, Audio, Subtitle, Other };
  EKind kind = EKind::Other;
  int index = 0;             // in the file
  std::string codec;         // short name: "h264"
  std::string codecName;     // long name: "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"
  std::int64_t bitRate = 0;  // bit/s; 0 when unknown
  std::string language;      // as the file tags it; empty when it does not
  // Video
  int width = 0;
  int height = 0;
  double frameRate = 0;  // frames per second; 0 when unknown
  // Audio
  int sampleRate = 0;
  int channels = 0;
};

struct SMediaDescription {
  std::string path;
  std::string format;      // short name: "mov,mp4,m4a,3gp,3g2,mj2"
  std::string formatName;  // long name: "QuickTime / MOV"
  std::string brand;       // an ISO file's major brand ("isom", "qt  ", "M4A "); empty for none
  double duration = -1;    // seconds; < 0 when unknown
  std::int64_t size = -1;  // bytes
  std::int64_t bitRate = 0;
  std::vector<SStreamDescription> streams;

  // The first stream of the kind, or null.
  const SStreamDescription* First(SStreamDescription::EKind kind) const;
  int Count(SStreamDescription::EKind kind) const;
};

// Reads `path`'s container and streams; false with `error` saying why, for a person.
bool DescribeMediaFile(const std::string& path, SMediaDescription& description, std::string& error);

// What this build's FFmpeg reads and decodes: short name and long name.
struct SMediaComponent {
  std::string name;
  std::string description;
};
std::vector<SMediaComponent> MediaFileParsers();
std::vector<SMediaComponent> MediaVideoDecoders();
std::vector<SMediaComponent> MediaAudioDecoders();
// "libavformat 59.27.100, libavcodec 59.37.100": the libraries this build decodes with.
std::string MediaLibraryVersions();

// "1:05:03", "4:07", "0:09": hours only when there are any.
std::string DurationText(double seconds);
