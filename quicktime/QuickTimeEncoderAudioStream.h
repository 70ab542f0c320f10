#pragma once
// The movie encoder's sound track: each PCM buffer goes through a sound converter into the
// chosen format and is added to the media right after the buffer before it (gaps between
// deliveries are not kept). A format whose packets vary in size ('mp4a') adds each packet as
// a sample of its own. At the close the converter hands out what its encoder still held, and
// the track's edit skips the encoder's delay, so the sound starts with the first buffer.
//
// Runs under the exporter's lock: Create and Close on the graph's thread, Write on the audio
// pin's.

#include <cstdint>
#include <string>
#include <vector>

#include "exportfilter/ExportStream.h"
#include "qtml/QuickTime.h"
#include "quicktime/QuickTimeMediaWriter.h"

class CQuickTimeEncoderAudioStream : public CAudioExportStream {
 public:
  CQuickTimeEncoderAudioStream(CMediaExporter* exporter, Movie movie);
  ~CQuickTimeEncoderAudioStream() override;

  // The track, then the converter and the sound description.
  bool Create() override;
  bool IsCreated() override { return m_writer.IsCreated(); }
  // Drains the converter, closes it, puts the media in the track.
  void Close() override;
  bool Write(const BYTE* data, DWORD size, double start, double stop) override;

  CQuickTimeMediaWriter& Writer() { return m_writer; }
  BYTE GetOption() const { return m_option; }
  void SetOption(BYTE option) { m_option = option; }

  // Offsets and values of the version 1 sound description the stream writes (52 bytes).
  static constexpr Size kDescriptionSize = 52;

 private:
  bool CreateTrack();
  bool OpenConverter();
  void CloseConverter();
  // Converts `frames` PCM frames into the output handle at `produced` and adds what came
  // out; `end` hands out what the encoder still holds instead.
  bool Convert(const BYTE* data, std::uint32_t frames, bool end);
  // Adds the converted bytes in the output handle: one sample per packet when packets vary.
  bool AddConverted(std::uint32_t bytes, std::uint32_t packets,
                    const std::vector<std::uint32_t>& packetSizes);
  bool PacketsVary() const { return m_info.samplesPerPacket > 1 && m_info.bytesPerPacket == 0; }
  // Makes sure the output handle holds `room` bytes past `produced`; false when it cannot.
  bool EnsureRoom(std::uint32_t produced, std::uint32_t room);
  bool Failed(OSErr err, const std::string& what);

  CQuickTimeMediaWriter m_writer;
  BYTE m_option = 0;
  SoundConverter m_converter = nullptr;
  SoundDescriptionHandle m_description = nullptr;  // owned; the writer's default
  Handle m_output = nullptr;                       // the conversion output, during a call
  CompressionInfo m_info{};
  std::int16_t m_outputChannels = 0;
  std::uint32_t m_primingFrames = 0;  // the encoder's delay
  std::uint64_t m_inputFrames = 0;    // converted so far
  bool m_started = false;             // a buffer has arrived
  TimeValue m_startTime = 0;          // the first buffer's, in frames
};
