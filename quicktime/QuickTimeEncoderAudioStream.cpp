/*
 * Encodes PCM through a sound converter and adds the result to a movie's sound track. Create makes
 * the track, opens the converter and builds the sound description from what the converter reports;
 * Write passes whole frames to Convert, which collects the output in a temporary handle and gives
 * it to AddConverted. The packet figures in m_info decide whether that output is added in one
 * piece or packet by packet. Close has to drain the converter before closing it, and finishes the
 * track last, once all the media is in.
 */
#include "quicktime/QuickTimeEncoderAudioStream.h"

#include <algorithm>
#include <cstring>

#include "exportfilter/MediaExporter.h"
#include "quicktime/QuickTimeConversions.h"
#include "quicktime/QuickTimeErrors.h"

namespace {

constexpr OSType kWaveExtension = QTFourCC("wave");

// Disposes of a handle QuickTime gave out, whatever way the scope is left.
struct StHandle {
  Handle handle = nullptr;
  ~StHandle() {
    if (handle != nullptr) DisposeHandle(handle);
  }
};

}  // namespace

CQuickTimeEncoderAudioStream::CQuickTimeEncoderAudioStream(CMediaExporter* exporter, Movie movie)
    : CAudioExportStream(exporter), m_writer(movie, k16BitLittleEndianFormat) {}

// Only the converter and the description are released here: without a Close first, what the
// encoder still holds is lost and the track is not finished.
CQuickTimeEncoderAudioStream::~CQuickTimeEncoderAudioStream() { CloseConverter(); }

bool CQuickTimeEncoderAudioStream::Failed(OSErr err, const std::string& what) {
  return FailExport(*m_exporter, err, what);
}

bool CQuickTimeEncoderAudioStream::Create() { return CreateTrack() && OpenConverter(); }

bool CQuickTimeEncoderAudioStream::CreateTrack() {
  const OSErr err = m_writer.CreateTrack(0, 0, 0x100, SoundMediaType, m_sampleRate, GetLanguage());
  if (err == noErr) return true;
  return Failed(err, "the movie's sound track could not be made");
}

bool CQuickTimeEncoderAudioStream::OpenConverter() {
  const OSType format = m_writer.GetCodec();
  const std::string what = std::to_string(m_sampleRate) + " Hz " + std::to_string(m_channels) +
                           "-channel sound to '" + FourCCText(format) + "'";
  SoundComponentData input{};
  input.format = kSoundNotCompressed;
  input.numChannels = std::int16_t(m_channels);
  input.sampleSize = std::int16_t(m_bitsPerSample);
  // The shift is done unsigned because common rates pass the signed range: 48000 becomes
  // 0xBB800000.
  input.sampleRate = UnsignedFixed(m_sampleRate) << 16;
  // Rate, channels and sample size are asked for unchanged; only format and flags differ from the
  // input.
  SoundComponentData output = input;
  output.flags = m_option == 0 ? kNoRealtimeProcessing : 0;
  output.format = format;
  if (const OSErr err = SoundConverterOpen(&input, &output, &m_converter); err != noErr) {
    // A null converter makes Write refuse data, and lets Close skip both the drain and the closing
    // call.
    m_converter = nullptr;
    return Failed(err, "QuickTime cannot convert " + what);
  }
  std::int16_t channels = std::int16_t(m_channels);
  SoundConverterSetInfo(m_converter, siCompressionChannels, &channels);
  // The AAC bit rate the application asked for; the converter's own otherwise.
  if (std::uint32_t bitRate = std::uint32_t(m_bitRate); format == kMPEG4AudioFormat && bitRate > 0)
    SoundConverterSetInfo(m_converter, siCompressionBitRate, &bitRate);
  StHandle wave;
  // The converter's own decompression parameters are handed back to it, and the same handle later
  // becomes the description's extension, so it has to live until the end of this method.
  if (SoundConverterGetInfo(m_converter, siDecompressionParams, &wave.handle) == noErr &&
      wave.handle != nullptr) {
    // The call gets a plain pointer to the block, which must not move meanwhile.
    HLock(wave.handle);
    SoundConverterSetInfo(m_converter, siDecompressionParams, *wave.handle);
    HUnlock(wave.handle);
  } else {
    // After a failed call the handle is not relied on: null keeps StHandle from disposing of it
    // and leaves the extension out.
    wave.handle = nullptr;
  }
  if (const OSErr err = SoundConverterBeginConversion(m_converter); err != noErr)
    return Failed(err, "the conversion of " + what + " could not begin");
  // PacketsVary and the sample counts in AddConverted rest on m_info, so opening fails when
  // neither source can fill it.
  if (SoundConverterGetInfo(m_converter, siCompressionFactor, &m_info) != noErr) {
    if (const OSErr err = GetCompressionInfo(-1, format, std::int16_t(m_channels),
                                             std::int16_t(m_bitsPerSample), &m_info);
        err != noErr)
      return Failed(err, "QuickTime knows no packets of '" + FourCCText(format) + "'");
  }
  // A format that takes two channels at most mixes more down: the description says so.
  m_outputChannels = std::int16_t(m_channels);
  if (std::int16_t mixed = 0;
      SoundConverterGetInfo(m_converter, siNumberChannels, &mixed) == noErr && mixed > 0)
    m_outputChannels = mixed;
  m_primingFrames = 0;
  SoundConverterGetInfo(m_converter, siCompressionPrimingFrames, &m_primingFrames);

  m_description = NewHandleClear(kDescriptionSize);
  if (MemError() != noErr || m_description == nullptr) return Failed(memFullErr, "");
  SoundDescriptionV1 d{};
  d.desc.descSize = kDescriptionSize;
  d.desc.dataFormat = format;
  d.desc.dataRefIndex = 1;
  d.desc.version = 1;
  d.desc.numChannels = m_outputChannels;
  d.desc.sampleSize = std::int16_t(m_bitsPerSample);
  d.desc.sampleRate = UnsignedFixed(m_sampleRate) << 16;
  d.samplesPerPacket = m_info.samplesPerPacket;
  d.bytesPerPacket = m_info.bytesPerPacket;
  // A packet here belongs to one channel: 34 bytes a packet in stereo give 68 a frame. Packets of
  // varying size leave this at 0.
  d.bytesPerFrame = std::uint32_t(m_info.bytesPerPacket) * std::uint32_t(m_outputChannels);
  d.bytesPerSample = m_info.bytesPerSample;
  // SoundDescriptionV1 must not be larger than kDescriptionSize, or this copy runs past the
  // handle.
  std::memcpy(*m_description, &d, sizeof d);
  if (wave.handle != nullptr)
    AddSoundDescriptionExtension(m_description, wave.handle, kWaveExtension);
  m_writer.SetDefaultDescription(m_description);
  return true;
}

bool CQuickTimeEncoderAudioStream::Write(const BYTE* data, DWORD size, double start, double) {
  if (m_converter == nullptr || data == nullptr) return false;
  const std::uint32_t frameBytes = std::uint32_t(m_channels) * m_bitsPerSample / 8;
  if (frameBytes == 0) return Failed(noErr, "the sound has no frames");
  // Only the first buffer's start is kept; later ones follow on without regard to their times.
  if (!m_started) {
    m_started = true;
    m_startTime = TimeValueFromSeconds(start, m_sampleRate);
  }
  // Stray bytes past the last whole frame are dropped.
  const std::uint32_t frames = size / frameBytes;
  return frames == 0 || Convert(data, frames, false);
}

bool CQuickTimeEncoderAudioStream::EnsureRoom(std::uint32_t produced, std::uint32_t room) {
  // Added in 64 bits, so the sum cannot wrap and pass for a small size.
  const std::uint64_t needed = std::uint64_t(produced) + room;
  if (needed <= std::uint64_t(GetHandleSize(m_output))) return true;
  if (needed > 0x7FFFFFFF) return false;
  // Growing may move the block, which a lock would prevent. A pointer taken from *m_output before
  // this call is therefore stale; Convert reads it anew for each chunk.
  HUnlock(m_output);
  SetHandleSize(m_output, Size(needed));
  const bool grown = MemError() == noErr && std::uint64_t(GetHandleSize(m_output)) >= needed;
  // Locked again even after a failure, as Convert unlocks the handle on its way out.
  HLock(m_output);
  return grown;
}

bool CQuickTimeEncoderAudioStream::Convert(const BYTE* data, std::uint32_t frames, bool end) {
  const std::uint32_t frameBytes = std::uint32_t(m_channels) * m_bitsPerSample / 8;
  const std::string format = "'" + FourCCText(m_writer.GetCodec()) + "'";
  std::uint32_t chunk = 0, room = 0;
  // A target of 0 asks for the room the end of the conversion needs.
  OSErr err = SoundConverterGetBufferSizes(m_converter, end ? 0 : frames * frameBytes, &chunk,
                                           nullptr, &room);
  if (err != noErr) return Failed(err, "the sound converter to " + format + " failed");
  // The output is sized from what the converter says it writes, which may exceed the input.
  m_output = NewHandle(Size(std::min<std::uint32_t>(std::max<std::uint32_t>(room, 1), 0x7FFFFFFF)));
  if (m_output == nullptr) return Failed(memFullErr, "");
  HLock(m_output);
  std::uint32_t produced = 0, packets = 0;
  std::vector<std::uint32_t> packetSizes;
  // Runs right after each successful conversion call, so that the sizes line up with the bytes in
  // the output handle.
  auto collectSizes = [&] {
    if (!PacketsVary()) return;
    StHandle sizes;
    if (SoundConverterGetInfo(m_converter, siCompressionPacketSizes, &sizes.handle) != noErr ||
        sizes.handle == nullptr)
      return;
    const size_t count = size_t(GetHandleSize(sizes.handle)) / sizeof(std::uint32_t);
    if (count == 0) return;
    const size_t at = packetSizes.size();
    packetSizes.resize(at + count);
    std::memcpy(packetSizes.data() + at, *sizes.handle, count * sizeof(std::uint32_t));
  };
  if (end) {
    std::uint32_t outFrames = 0, outBytes = 0;
    err = SoundConverterEndConversion(m_converter, *m_output, &outFrames, &outBytes);
    produced = outBytes;
    packets = outFrames;
    if (err == noErr) collectSizes();
  } else {
    // Without a chunk size from the converter everything goes in at once. With a chunk of 1024,
    // 2500 frames go in as 1024, 1024 and 452.
    if (chunk == 0) chunk = frames;
    std::uint32_t consumed = 0;
    for (std::uint32_t left = frames; left > 0 && err == noErr;) {
      chunk = std::min(chunk, left);
      std::uint32_t needed = 0;
      err =
          SoundConverterGetBufferSizes(m_converter, chunk * frameBytes, nullptr, nullptr, &needed);
      if (err != noErr) break;
      if (!EnsureRoom(produced, needed)) {
        err = memFullErr;
        break;
      }
      std::uint32_t outFrames = 0, outBytes = 0;
      // A chunk that fails ends this buffer's conversion: it is not tried again.
      err = SoundConverterConvertBuffer(m_converter, data + size_t(consumed) * frameBytes, chunk,
                                        *m_output + produced, &outFrames, &outBytes);
      if (err != noErr) break;
      produced += outBytes;
      packets += outFrames;
      consumed += chunk;
      left -= chunk;
      collectSizes();
    }
    m_inputFrames += frames;
  }
  HUnlock(m_output);
  // The samples are added while the handle still exists; afterwards it is disposed of and the
  // writer's reference to it cleared.
  const bool added = err == noErr ? AddConverted(produced, packets, packetSizes)
                                  : Failed(err, "the sound could not be converted to " + format);
  DisposeHandle(m_output);
  m_output = nullptr;
  m_writer.SetDataHandle(nullptr);
  return added;
}

bool CQuickTimeEncoderAudioStream::AddConverted(std::uint32_t bytes, std::uint32_t packets,
                                                const std::vector<std::uint32_t>& packetSizes) {
  // An encoder that holds its first packets back hands out nothing at first.
  if (bytes == 0) return true;
  m_writer.SetDataHandle(m_output);
  OSErr err = noErr;
  if (PacketsVary()) {
    // One packet a sample: the toolbox takes packets of varying size one at a time.
    std::uint64_t offset = 0;
    // Packets of 300 and 310 bytes are added at offsets 0 and 300. A size of 0, or one that
    // reaches past the output, ends the loop with an error.
    for (std::uint32_t packet : packetSizes) {
      if (packet == 0 || offset + packet > bytes) {
        err = paramErr;
        break;
      }
      err = m_writer.AddAudioSamples(std::int32_t(packet), m_startTime, m_info.samplesPerPacket, 0,
                                     nullptr, std::int32_t(offset));
      if (err != noErr) break;
      offset += packet;
    }
    // The sizes must cover the output exactly and match the converter's packet count, or sound and
    // timing would drift apart.
    if (err == noErr && (offset != bytes || packetSizes.size() != packets)) err = paramErr;
  } else {
    // The duration counts frames, not packets: 10 packets of 64 frames last 640.
    err = m_writer.AddAudioSamples(std::int32_t(bytes), m_startTime,
                                   std::int32_t(packets * m_info.samplesPerPacket), 0);
  }
  if (err == noErr) return true;
  return Failed(err, "sound could not be added to the movie");
}

void CQuickTimeEncoderAudioStream::CloseConverter() {
  // Each pointer is nulled once released, so the destructor can call this again after Close.
  if (m_converter != nullptr) SoundConverterClose(m_converter);
  m_converter = nullptr;
  if (m_description != nullptr) {
    // The media carries the description as it is at the end.
    if (m_writer.GetMedia() != nullptr)
      SetMediaSampleDescription(m_writer.GetMedia(), 1, m_description);
    DisposeHandle(m_description);
  }
  m_description = nullptr;
  m_writer.SetDefaultDescription(nullptr);
}

void CQuickTimeEncoderAudioStream::Close() {
  // What the encoder still holds goes into the media before its edit is made.
  if (m_converter != nullptr && m_started) Convert(nullptr, 0, true);
  CloseConverter();
  // The length is the PCM that went in, not what the encoder wrote with its delay and padding. For
  // 48000 input frames and a delay of 2112, the writer gets 2112 and 48000.
  const TimeValue length = TimeValue(std::min<std::uint64_t>(m_inputFrames, 0x7FFFFFFF));
  if (const OSErr err = m_writer.FinishTrack(TimeValue(m_primingFrames), length); err != noErr)
    Failed(err, "the movie's sound track could not be finished");
}
