#include "ExportTrack.h"

#include "DescriptionExtensions.h"
#include "ExportMuxer.h"
#include "Handles.h"
#include "qtml/QTSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qtml {
namespace {

constexpr OSType kBGRAPixelFormat = QTFourCC("BGRA");
// The colour a YUV picture's description names in its 'colr' extension; unstated without one.
SQTColour ColourOf(Handle desc) {
  SQTColour colour;
  std::span<const std::uint8_t> payload;
  if (!FindDescriptionExtension(HandleBytes(desc), kImageDescriptionFixed, kColourExtension, 1,
                                payload) ||
      payload.size() < 10)
    return colour;
  auto be16 = [&](size_t at) { return std::uint16_t(payload[at] << 8 | payload[at + 1]); };
  const std::uint32_t kind = std::uint32_t(be16(0)) << 16 | be16(2);
  if (kind != kColourParameters) return colour;
  colour.primaries = be16(4);
  colour.transfer = be16(6);
  colour.matrix = be16(8);
  return colour;
}

// A gap in a track's times up to this long is filled (the picture held, silence); a longer
// one is taken as a jump of the source's clock and left as it is.
constexpr double kMaxFillSeconds = 10.0;
// More sound than this in one answer is not a sample buffer but a size gone wrong.
constexpr std::int32_t kMaxSoundBytes = 64 << 20;
// A source that keeps answering with nothing is stuck.
constexpr int kMaxEmptyAnswers = 1000;

// The description a sample came with, as its record: a handle of ours, at least as long as
// the record, whose size field neither falls short of the record nor runs past the handle.
template <typename Record>
bool ReadDescription(Handle desc, Record& record) {
  std::span<std::uint8_t> bytes = HandleBytes(desc);
  if (bytes.size() < sizeof(Record)) return false;
  std::memcpy(&record, bytes.data(), sizeof record);
  std::int32_t declared = 0;
  std::memcpy(&declared, bytes.data(), sizeof declared);
  return declared >= std::int32_t(sizeof(Record)) && size_t(declared) <= bytes.size();
}

TimeValue ClampTime(std::int64_t t) {
  return TimeValue(std::clamp<std::int64_t>(t, 0, std::numeric_limits<TimeValue>::max()));
}

}  // namespace

bool CExportTrack::Ask(OSType property, void* value, size_t size) const {
  if (!m_source.property) return false;
  // The procedure is handed the component's own record, so that a field it leaves alone
  // keeps the component's value; with room beyond, in case it writes a larger record.
  alignas(8) std::uint8_t answer[64] = {};
  if (size > sizeof answer) return false;
  std::memcpy(answer, value, size);
  if (m_source.property(m_source.refCon, m_source.trackID, property, answer) != noErr) return false;
  std::memcpy(value, answer, size);
  return true;
}

std::uint16_t CExportTrack::Language() const {
  std::int16_t language = std::int16_t(kQTUndeterminedLanguage);
  return Ask(movieExportLanguage, &language, sizeof language) ? std::uint16_t(language)
                                                              : kQTUndeterminedLanguage;
}

OSErr CExportTrack::Prime() {
  if (m_pulls > 0) return noErr;
  return Pull();
}

OSErr CExportTrack::Step(CExportMuxer& muxer) {
  if (m_ended) return noErr;
  if (OSErr err = Encode(muxer); err != noErr) return err;
  return Pull();
}

OSErr CExportTrack::Pull() {
  MovieExportGetDataParams params{};
  params.recordSize = sizeof params;
  params.trackID = m_source.trackID;
  params.sourceTimeScale = m_source.scale;
  params.requestedTime = m_pulls > 0 ? NextRequest() : 0;
  params.requestedSampleCount = 1;
  OSErr err = m_source.data ? m_source.data(m_source.refCon, &params) : eofErr;
  ++m_pulls;
  if (err == eofErr) {
    m_ended = true;
    return noErr;
  }
  if (err != noErr) return err;
  m_sample = params;
  return Accept(params);
}

// Pictures.

double CExportVideoTrack::SampleTime() const { return double(m_sampleTime) / Source().scale; }

OSErr CExportVideoTrack::Accept(const MovieExportGetDataParams& p) {
  ImageDescription desc{};
  if (p.descType != VideoMediaType || !ReadDescription(p.desc, desc))
    return invalidSampleDescription;
  const bool planar = IsYUV420PixelFormat(desc.cType) && desc.depth == kYUV420Depth;
  if (!planar && (desc.cType != kBGRAPixelFormat || desc.depth != 32)) return noCodecErr;
  auto width = std::uint16_t(desc.width), height = std::uint16_t(desc.height);
  if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide)
    return codecSizeErr;
  // Every picture is whole: exactly its rows of four bytes a pixel, or its three planes.
  const std::int64_t bytes = planar ? YUV420Size(width, height) : std::int64_t(width) * 4 * height;
  if (!p.dataPtr || std::int64_t(p.dataSize) != bytes) return codecBadDataErr;
  // A source hands out pictures of one kind: the encoder was opened for the first's.
  const SPictureSource source{desc.cType, height, planar ? ColourOf(p.desc) : SQTColour{}};
  if (m_source.pixelFormat != 0 && source.pixelFormat != m_source.pixelFormat)
    return codecBadDataErr;
  m_source = source;
  // Times may be negative (a source's preroll): the output's clock starts at the earliest.
  m_width = width;
  m_height = height;
  m_sampleTime = p.actualTime;
  m_sampleDuration = std::max<TimeValue>(p.durationPerSample, 0);
  return noErr;
}

OSErr CExportVideoTrack::Plan(const SExportProfile& profile, const SMovieExportSettings& settings) {
  CCompressionSettings c = settings.compression;
  Ask(scSpatialSettingsType, &c.spatial, sizeof c.spatial);
  Ask(scTemporalSettingsType, &c.temporal, sizeof c.temporal);
  Ask(scDataRateSettingsType, &c.dataRate, sizeof c.dataRate);
  // The times come in the scale the source was added with; what it answers is not needed.
  Fixed scale = 0;
  Ask(movieExportTimeScale, &scale, sizeof scale);

  SVideoRequest r;
  r.width = m_width;
  r.height = m_height;
  // A picture size the source asks for (16.16, read unsigned) replaces the pictures' own.
  Fixed answered = 0;
  if (Ask(movieExportWidth, &answered, sizeof answered) && answered != 0)
    r.width = std::uint16_t(std::uint32_t(answered) >> 16);
  answered = 0;
  if (Ask(movieExportHeight, &answered, sizeof answered) && answered != 0)
    r.height = std::uint16_t(std::uint32_t(answered) >> 16);
  r.codec = c.spatial.codecType;
  r.quality = c.spatial.spatialQuality;
  r.keyFrameRate = c.temporal.keyFrameRate;
  if (c.temporal.frameRate > 0)
    r.rate = c.temporal.frameRate / 65536.0;
  else if (c.dataRate.frameDuration > 0)
    r.rate = 1000.0 / c.dataRate.frameDuration;
  else if (m_sampleDuration > 0)
    r.rate = double(Source().scale) / m_sampleDuration;
  // The device's own rate is the one the settings carry, when they carry one: that is how a
  // caller chooses among a device's rates for a source that asks for the device's.
  std::int32_t dataRate = c.dataRate.dataRate;
  if (dataRate == kDeviceDataRate && settings.compression.dataRate.dataRate > 0)
    dataRate = settings.compression.dataRate.dataRate;
  r.deviceRate = dataRate == kDeviceDataRate;
  if (!r.deviceRate) r.bitRate = std::int64_t(std::max(dataRate, 0)) * 8;
  if (OSErr err = PlanVideo(profile, r, m_plan); err != noErr) return err;
  // At the source's rate a picture goes to the nearest output frame; when the rate is
  // reduced, the pictures within one output frame's time share it (60 to 30: two a frame).
  m_indexBias = 0.5 * std::min(1.0, m_plan.rate.Value() / FrameRateFromDouble(r.rate).Value());
  return noErr;
}

OSErr CExportVideoTrack::Open(CExportMuxer& muxer) {
  if (OSErr err = m_encoder.Open(m_plan, muxer.GlobalHeader(), m_source); err != noErr) return err;
  m_stream = muxer.AddStream(m_encoder.Context(), {m_plan.rate.num, m_plan.rate.den}, Language());
  if (m_plan.codec == kH263CodecType) muxer.SetH263Level(m_plan.level);
  return m_stream < 0 ? memFullErr : noErr;
}

std::int64_t CExportVideoTrack::FrameIndex(double seconds) const {
  return std::int64_t(
      std::floor((seconds - Origin()) * m_plan.rate.num / m_plan.rate.den + m_indexBias));
}

OSErr CExportVideoTrack::FillTo(std::int64_t index, CExportMuxer& muxer) {
  if (index - m_nextIndex > std::llround(kMaxFillSeconds * m_plan.rate.Value())) {
    m_nextIndex = index;
    return noErr;
  }
  for (; m_nextIndex < index; ++m_nextIndex)
    if (OSErr err = m_encoder.EncodePicture(m_nextIndex, muxer, m_stream); err != noErr) return err;
  return noErr;
}

OSErr CExportVideoTrack::Encode(CExportMuxer& muxer) {
  // The first picture starts the track, whatever its time, so that the tracks start
  // together; the pictures after it keep their places. A picture whose frame of the output
  // rate is taken already is dropped: that is how a rate is reduced.
  std::int64_t index = m_encoder.HasPicture() ? FrameIndex(SampleTime()) : 0;
  if (index < m_nextIndex) return noErr;
  if (OSErr err = FillTo(index, muxer); err != noErr) return err;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Sample().dataPtr);
  if (OSErr err = IsYUV420PixelFormat(m_source.pixelFormat)
                      ? m_encoder.SetPlanarPicture(bytes, m_width, m_height)
                      : m_encoder.SetPicture(bytes, m_width, m_height, std::int32_t(m_width) * 4);
      err != noErr)
    return err;
  if (OSErr err = m_encoder.EncodePicture(m_nextIndex, muxer, m_stream); err != noErr) return err;
  ++m_nextIndex;
  return noErr;
}

OSErr CExportVideoTrack::Finish(CExportMuxer& muxer) {
  // The last picture lasts as long as the source said.
  if (m_encoder.HasPicture() && m_sampleDuration > 0) {
    double end = double(m_sampleTime + std::int64_t(m_sampleDuration)) / Source().scale;
    if (OSErr err = FillTo(FrameIndex(end), muxer); err != noErr) return err;
  }
  return m_encoder.Flush(muxer, m_stream);
}

TimeValue CExportVideoTrack::NextRequest() const {
  return ClampTime(std::int64_t(m_sampleTime) + m_sampleDuration);
}

// Sound.

double CExportSoundTrack::SampleTime() const { return double(m_sampleTime) / Source().scale; }

OSErr CExportSoundTrack::Accept(const MovieExportGetDataParams& p) {
  SoundDescription desc{};
  if (p.descType != SoundMediaType || !ReadDescription(p.desc, desc))
    return invalidSampleDescription;
  SPcmFormat pcm{desc.dataFormat, desc.sampleSize, desc.numChannels,
                 std::int32_t(desc.sampleRate >> 16)};
  if (!IsPcmSourceFormat(pcm)) return badFormat;
  // Whole frames count; bytes of a last partial frame are dropped, as the sources count them.
  std::int32_t frameBytes = pcm.FrameBytes();
  if (p.dataSize < 0 || p.dataSize > kMaxSoundBytes ||
      p.actualSampleCount != p.dataSize / frameBytes || (p.dataSize > 0 && !p.dataPtr))
    return codecBadDataErr;
  m_emptyAnswers = p.dataSize == 0 ? m_emptyAnswers + 1 : 0;
  if (m_emptyAnswers > kMaxEmptyAnswers) return codecBadDataErr;
  m_pcm = pcm;
  m_frames = p.dataSize / frameBytes;
  m_sampleTime = p.actualTime;
  return noErr;
}

OSErr CExportSoundTrack::Plan(const SExportProfile& profile, const SMovieExportSettings& settings) {
  CCompressionSettings c = settings.compression;
  Ask(scSoundCompressionType, &c.soundFormat, sizeof c.soundFormat);
  Ask(scSoundSampleRateType, &c.soundRate, sizeof c.soundRate);
  Ask(scSoundChannelCountType, &c.soundChannels, sizeof c.soundChannels);
  Ask(scSoundSampleSizeType, &c.soundSampleSize, sizeof c.soundSampleSize);
  // Whether the source takes sound of varying packet sizes: AAC is written either way.
  Boolean variable = 0;
  Ask(scSoundVBRCompressionOK, &variable, sizeof variable);

  SSoundRequest r;
  r.rate = m_pcm.rate;
  r.channels = m_pcm.channels;
  r.format = c.soundFormat;
  r.settingsRate = std::int32_t(c.soundRate >> 16);
  r.settingsChannels = c.soundChannels;
  r.settingsSampleSize = c.soundSampleSize;
  r.bitRate = settings.soundBitRate;
  return PlanSound(profile, r, m_plan);
}

OSErr CExportSoundTrack::Open(CExportMuxer& muxer) {
  if (OSErr err = m_encoder.Open(m_plan, muxer.GlobalHeader()); err != noErr) return err;
  m_stream = muxer.AddStream(m_encoder.Context(), {0, 1}, Language());
  return m_stream < 0 ? memFullErr : noErr;
}

OSErr CExportSoundTrack::Encode(CExportMuxer& muxer) {
  const double scale = Source().scale;
  // Silence before the first sound when the pictures start earlier, and in a gap between
  // two buffers; sound that overlaps the last is handed on as it is.
  double gap = m_started ? (m_sampleTime - double(m_expected)) / scale : SampleTime() - Origin();
  if (!m_started) m_expected = m_sampleTime;
  m_started = true;
  if (gap > 0 && gap <= kMaxFillSeconds) {
    if (OSErr err = m_encoder.WriteSilence(std::llround(gap * m_plan.rate), muxer, m_stream);
        err != noErr)
      return err;
  }
  m_expected = std::max<std::int64_t>(m_expected, m_sampleTime);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Sample().dataPtr);
  if (OSErr err = m_encoder.Write(m_pcm, bytes, m_frames, muxer, m_stream); err != noErr)
    return err;
  m_expected += std::llround(double(m_frames) * scale / m_pcm.rate);
  return noErr;
}

OSErr CExportSoundTrack::Finish(CExportMuxer& muxer) { return m_encoder.Flush(muxer, m_stream); }

TimeValue CExportSoundTrack::NextRequest() const { return ClampTime(m_expected); }

OSErr CExportDrainedTrack::Accept(const MovieExportGetDataParams& p) {
  m_time = std::max<TimeValue>(p.actualTime, 0);
  m_duration = std::max<TimeValue>(p.durationPerSample, 0);
  return noErr;
}

TimeValue CExportDrainedTrack::NextRequest() const {
  return ClampTime(std::int64_t(m_time) + m_duration);
}

}  // namespace qtml
