// The sound converter as the movie encoder drives it: PCM deliveries converted chunk by chunk
// and added to a sound track at once, the description built from the converter's packet
// figures and its 'wave' extension. Each format's file is read back by ffprobe and mediainfo
// and decoded by the ffmpeg tool.

#include "CompressionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace qtmltest;

// The defaults let a table row write {} for 16-bit stereo at 44100 Hz.
struct CStream {
  std::int16_t channels = 2;
  std::int16_t bits = 16;
  std::uint32_t rate = 44100;
};

// Interleaved PCM of `frames` frames: a tone per channel, 'NONE' layout (native, 8-bit
// unsigned).
std::vector<std::uint8_t> Tone(const CStream& s, std::uint32_t first, std::uint32_t frames) {
  std::vector<std::uint8_t> pcm;
  // Counts from the start of the stream, not of the delivery, so the phase runs on across
  // deliveries. With 4410 frames each, delivery 2 starts at frame 8820 and joins the one before
  // without a click.
  for (std::uint32_t f = first; f < first + frames; ++f) {
    for (int c = 0; c < s.channels; ++c) {
      // Channel 0 sounds at 330 Hz, channel 1 at 440, channel 5 at 880. The values stay within 0.5
      // either way, so rounding cannot overflow a sample.
      double v = 0.5 * std::sin(2 * M_PI * (330.0 + 110.0 * c) * f / s.rate);
      if (s.bits == 8) {
        // Silence is 128 in unsigned 8-bit sound, and the tone swings between 64 and 192.
        pcm.push_back(std::uint8_t(128 + std::lround(v * 127)));
      } else {
        std::int16_t x = std::int16_t(std::lround(v * 32767));
        // Low byte first: 0x1234 is stored as 34 12, the native order of a little-endian machine.
        pcm.push_back(std::uint8_t(x)), pcm.push_back(std::uint8_t(x >> 8));
      }
    }
  }
  return pcm;
}

// Describes a layout without any data. The rate is 16.16 fixed point, so 44100 becomes 44100 *
// 65536, which still fits in 32 unsigned bits; a rate of 65536 or more would not.
SoundComponentData Layout(OSType format, std::int16_t channels, std::int16_t bits,
                          std::uint32_t rate) {
  return {0, format, channels, bits, rate << 16, 0, nullptr, 0};
}

// When open is not noErr the other fields keep their defaults and say nothing about the format.
struct CConversion {
  OSErr open = noErr;
  std::int16_t channels = 0;
  std::uint32_t priming = 0;
  CompressionInfo info{};
};

// The movie encoder's audio stream: open, convert each delivery and add it, drain and close.
CConversion WriteSound(const std::string& path, OSType format, const CStream& s,
                       int deliveries = 10, std::uint32_t framesEach = 4410) {
  CConversion result;
  // The time scale is the sample rate, so one unit of media time is one PCM frame. Durations below
  // can therefore be given as frame counts.
  CTestMovie movie(path, SoundMediaType, TimeScale(s.rate));
  EXPECT_TRUE(movie.Ok());
  SoundComponentData in{0, kSoundNotCompressed, s.channels, s.bits, s.rate << 16, 0, nullptr, 0};
  SoundComponentData out{kNoRealtimeProcessing, format, s.channels, s.bits,
                         s.rate << 16,          0,      nullptr,    0};
  SoundConverter sc = nullptr;
  result.open = SoundConverterOpen(&in, &out, &sc);
  // A refused layout is left for the caller to judge, so this is no test failure here.
  if (result.open != noErr) return result;
  std::int16_t channels = s.channels;
  // A request only. The count the converter settles on is read back below and goes into the
  // description; for six-channel AAC the format test expects 2.
  SoundConverterSetInfo(sc, siCompressionChannels, &channels);
  // Must start null: the later test of wave decides whether the description gets an extension and
  // whether there is a handle to dispose of.
  Handle wave = nullptr;
  if (SoundConverterGetInfo(sc, siDecompressionParams, &wave) == noErr) {
    // The next call gets the bare address of the block, so the handle is locked to keep the block
    // from moving meanwhile.
    HLock(wave);
    SoundConverterSetInfo(sc, siDecompressionParams, *wave);
    HUnlock(wave);
  }
  EXPECT_EQ(SoundConverterBeginConversion(sc), noErr);
  // If the converter gives no packet figures, they are taken from the format, channels and sample
  // size alone.
  if (SoundConverterGetInfo(sc, siCompressionFactor, &result.info) != noErr) {
    EXPECT_EQ(GetCompressionInfo(-1, format, s.channels, s.bits, &result.info), noErr);
  }
  EXPECT_EQ(SoundConverterGetInfo(sc, siNumberChannels, &result.channels), noErr);
  EXPECT_EQ(SoundConverterGetInfo(sc, siCompressionPrimingFrames, &result.priming), noErr);

  // The description carries the channel count the converter reports, not the one asked for, while
  // the rate is the input's. The figures in the version 1 fields let a reader turn packets into
  // time and bytes.
  SoundDescriptionV1 d{};
  d.desc = {sizeof d, format, 0, 0, 1, 1, 0, 0, result.channels, s.bits, 0, 0, s.rate << 16};
  d.samplesPerPacket = result.info.samplesPerPacket;
  d.bytesPerPacket = result.info.bytesPerPacket;
  // For stereo IMA this is 34 * 2 = 68. For AAC, whose packets vary, it is 0, and the lambda below
  // takes that 0 as the sign to add packets singly.
  d.bytesPerFrame = result.info.bytesPerPacket * std::uint32_t(result.channels);
  d.bytesPerSample = result.info.bytesPerSample;
  Handle desc = NewHandleClear(sizeof d);
  std::memcpy(*desc, &d, sizeof d);
  if (wave) {
    // Done before the first sample is added, because each AddMediaSample call passes this
    // description.
    EXPECT_EQ(AddSoundDescriptionExtension(desc, wave, QTFourCC("wave")), noErr);
    DisposeHandle(wave);
  }

  // Packets that vary in size are added one by one, with the sizes the converter reports.
  auto add = [&](Handle data, std::uint32_t bytes, std::uint32_t frames) {
    // An encoder may hold back a whole delivery, which leaves nothing to add.
    if (bytes == 0) return;
    // Packets of one size can go in with a single call. Each PCM frame counts as a sample of
    // duration 1, so 10 IMA packets are added as 10 * 64 = 640 samples.
    if (d.bytesPerFrame != 0 || result.info.samplesPerPacket == 1) {
      EXPECT_EQ(AddMediaSample(movie.TheMedia(), data, 0, bytes, 1, desc,
                               std::int32_t(frames * result.info.samplesPerPacket), 0, nullptr),
                noErr);
      return;
    }
    // The converter hands over a new handle with one 32-bit size per packet, so 4 packets make 16
    // bytes. It is disposed of at the end of the lambda. A failing ASSERT leaves the lambda only;
    // the conversion still runs on to its close.
    Handle sizes = nullptr;
    ASSERT_EQ(SoundConverterGetInfo(sc, siCompressionPacketSizes, &sizes), noErr);
    ASSERT_EQ(GetHandleSize(sizes), Size(frames * 4));
    std::uint32_t offset = 0;
    for (std::uint32_t p = 0; p < frames; ++p) {
      std::uint32_t size = 0;
      // Copied out because the handle's data is plain characters, not aligned integers.
      std::memcpy(&size, *sizes + p * 4, 4);
      EXPECT_EQ(AddMediaSample(movie.TheMedia(), data, std::int32_t(offset), size, 1, desc,
                               result.info.samplesPerPacket, 0, nullptr),
                noErr);
      offset += size;
    }
    // The sizes must use up the data exactly, or packets would be cut at the wrong places.
    EXPECT_EQ(offset, bytes);
    DisposeHandle(sizes);
  };

  // Bytes of one PCM frame over all channels: 4 for 16-bit stereo, 1 for 8-bit mono.
  const std::uint32_t frameBytes = std::uint32_t(s.channels * s.bits / 8);
  for (int n = 0; n < deliveries; ++n) {
    std::vector<std::uint8_t> pcm = Tone(s, std::uint32_t(n) * framesEach, framesEach);
    std::uint32_t size = std::uint32_t(pcm.size()), inFrames = 0, inBytes = 0, outBytes = 0;
    EXPECT_EQ(SoundConverterGetBufferSizes(sc, size, &inFrames, &inBytes, &outBytes), noErr);
    // The room equals the PCM size, which relies on no format here giving more bytes than it
    // takes.
    Handle output = NewHandle(Size(size));
    HLock(output);
    // Units differ: left and chunk count PCM frames, consumed and produced count bytes, and
    // totalFrames counts the packets the converter reports.
    std::uint32_t left = size / frameBytes, chunk = inFrames, consumed = 0, produced = 0,
                  totalFrames = 0;
    while (left > 0) {
      // The last chunk may be shorter. If the converter took 4000 frames at a time, a delivery of
      // 4410 would go in as 4000 and 410.
      chunk = std::min(chunk, left);
      std::uint32_t frames = 0, bytes = 0;
      OSErr err = SoundConverterConvertBuffer(sc, pcm.data() + consumed, chunk, *output + produced,
                                              &frames, &bytes);
      EXPECT_EQ(err, noErr);
      if (err != noErr) break;
      produced += bytes;
      consumed += chunk * frameBytes;
      totalFrames += frames;
      left -= chunk;
    }
    HUnlock(output);
    // One add for the whole delivery, so the packet sizes asked for there must cover all its
    // chunks.
    add(output, produced, totalFrames);
    DisposeHandle(output);
  }
  // An input size of 0 asks how much room the end of the conversion needs for what is still held
  // back.
  std::uint32_t room = 0, frames = 0, bytes = 0;
  EXPECT_EQ(SoundConverterGetBufferSizes(sc, 0, nullptr, nullptr, &room), noErr);
  // At least one byte, so that the handle has a block to point to even when nothing is left.
  Handle tail = NewHandle(Size(std::max<std::uint32_t>(room, 1)));
  EXPECT_EQ(SoundConverterEndConversion(sc, *tail, &frames, &bytes), noErr);
  EXPECT_LE(bytes, room);
  // Must come before the converter is closed, since adding packets of varying size asks it for
  // their sizes.
  add(tail, bytes, frames);
  DisposeHandle(tail);
  EXPECT_EQ(SoundConverterClose(sc), noErr);
  // Stores the finished description over the first one of the media, after the last sample and
  // before the handle goes.
  EXPECT_EQ(SetMediaSampleDescription(movie.TheMedia(), 1, desc), noErr);
  DisposeHandle(desc);
  // Priming is counted in frames, which are also units of the media's time scale, so it can be
  // passed as a time: 1024 for AAC. The format test then expects the sound to start at 0.
  EXPECT_EQ(movie.Finish(TimeValue(result.priming)), noErr);
  return result;
}

class SoundConversion : public MovieTest {};

// Each row is written as one second of tone, then checked by tools that know nothing of this
// library. The stream gives what goes in and the channels column what must come out, so the
// six-channel rows expect 2.
TEST_F(SoundConversion, EveryFormatWritesAFileTheReadersAgreeOn) {
  struct Case {
    OSType format;
    CStream stream;
    const char* codecName;  // ffprobe
    const char* mediaInfo;  // mediainfo's Format and codec id (40-2: AAC-LC)
    int channels;           // what the file carries
  } cases[] = {
      {k16BitLittleEndianFormat, {}, "pcm_s16le", "PCM|sowt", 2},
      {k16BitBigEndianFormat, {}, "pcm_s16be", "PCM|twos", 2},
      {kSoundNotCompressed, {}, "pcm_s16be", "PCM|NONE", 2},
      {k8BitOffsetBinaryFormat, {1, 8, 22050}, "pcm_u8", "PCM|raw ", 1},
      {kULawCompression, {}, "pcm_mulaw", "ADPCM|ulaw", 2},
      {kALawCompression, {1, 16, 8000}, "pcm_alaw", "ADPCM|alaw", 1},
      {kIMACompression, {}, "adpcm_ima_qt", "ADPCM|ima4", 2},
      {kMPEG4AudioFormat, {}, "aac", "AAC|mp4a-40-2", 2},
      {kMPEG4AudioFormat, {1, 16, 48000}, "aac", "AAC|mp4a-40-2", 1},
      {kMPEG4AudioFormat, {6, 16, 48000}, "aac", "AAC|mp4a-40-2", 2},  // mixed down
      {kIMACompression, {6, 16, 32000}, "adpcm_ima_qt", "ADPCM|ima4", 2},
  };
  for (const Case& c : cases) {
    const CStream& s = c.stream;
    std::string name = std::string(c.codecName) + "_" + std::to_string(s.channels) + "ch_" +
                       std::to_string(s.rate) + ".mov";
    std::string path = PathOf(name);
    // A tenth of a second, sent ten times: 2205 frames each at 22050 Hz. The amount is seldom a
    // whole number of packets, so remainders must carry over between deliveries.
    std::uint32_t framesEach = s.rate / 10;
    CConversion written = WriteSound(path, c.format, s, 10, framesEach);
    ASSERT_EQ(written.open, noErr) << name;
    EXPECT_EQ(written.channels, c.channels) << name;

    auto a = ProbeStream(path, "a:0");
    EXPECT_EQ(a["codec_name"], c.codecName) << name;
    EXPECT_EQ(a["sample_rate"], std::to_string(s.rate)) << name;
    EXPECT_EQ(a["channels"], std::to_string(c.channels)) << name;
    // One second in; the sound starts at 0 and lasts the second, to within a packet.
    double packet = double(written.info.samplesPerPacket) / s.rate;
    // The tolerance is one packet, about 0.023 s for AAC at 44100 Hz. A missing field becomes 0,
    // which fails the check, where std::stod would throw on an empty string.
    EXPECT_NEAR(std::stod(a["duration"].empty() ? "0" : a["duration"]), 1.0, packet + 0.001)
        << name;
    // Here a missing field becomes 1, since 0 would pass.
    EXPECT_NEAR(std::stod(a["start_time"].empty() ? "1" : a["start_time"]), 0.0, 0.001) << name;
    std::string info = MediaInfo(path, "Audio", "%Format%|%CodecID%|%Channel(s)%|%SamplingRate%");
    EXPECT_EQ(info, std::string(c.mediaInfo) + "|" + std::to_string(c.channels) + "|" +
                        std::to_string(s.rate))
        << name;
    EXPECT_EQ(DecodeErrors(path), "") << name;
    // The tone survives: decoded, it is far from silence.
    std::string volume =
        RunCommand("ffmpeg -nostdin -v info -i '" + path +
                   "' -af volumedetect -f null - 2>&1 | grep -o 'mean_volume: [-0-9.]*'");
    // "mean_volume: " has 13 characters, so a longer text has a number after it. This must hold
    // before substr and stod run.
    ASSERT_GT(volume.size(), 13u) << name;
    // A sine at half of full scale averages about -9 dB, which leaves a wide margin above the
    // limit.
    EXPECT_GT(std::stod(volume.substr(13)), -20.0) << name << " " << volume;
  }
}

// Follows one conversion by hand to check what WriteSound relies on: priming, packet sizes, the
// room for the tail, and which calls are allowed in which state.
TEST_F(SoundConversion, AacPacketsAreReportedOneByOneAndDrainedAtTheEnd) {
  CStream s;
  SoundComponentData in{0, kSoundNotCompressed, 2, 16, s.rate << 16, 0, nullptr, 0};
  SoundComponentData out{0, kMPEG4AudioFormat, 2, 16, s.rate << 16, 0, nullptr, 0};
  SoundConverter sc = nullptr;
  ASSERT_EQ(SoundConverterOpen(&in, &out, &sc), noErr);
  std::uint32_t rate = 0;
  EXPECT_EQ(SoundConverterGetInfo(sc, siCompressionBitRate, &rate), noErr);
  EXPECT_EQ(rate, 128000u);
  std::uint32_t priming = 0;
  EXPECT_EQ(SoundConverterGetInfo(sc, siCompressionPrimingFrames, &priming), noErr);
  EXPECT_EQ(priming, 1024u);
  ASSERT_EQ(SoundConverterBeginConversion(sc), noErr);

  // 3000 frames in: the encoder holds some back; the rest comes out at the end.
  std::vector<std::uint8_t> pcm = Tone(s, 0, 3000);
  // The 64 extra bytes are a guard: filled with 0xEE, they show any write beyond the size of the
  // input.
  std::vector<std::uint8_t> output(pcm.size() + 64, 0xEE);
  std::uint32_t frames = 0, bytes = 0, packets = 0, total = 0;
  ASSERT_EQ(SoundConverterConvertBuffer(sc, pcm.data(), 3000, output.data(), &frames, &bytes),
            noErr);
  EXPECT_LE(bytes, pcm.size());
  for (size_t i = pcm.size(); i < output.size(); ++i) ASSERT_EQ(output[i], 0xEE) << "past the room";
  Handle sizes = nullptr;
  ASSERT_EQ(SoundConverterGetInfo(sc, siCompressionPacketSizes, &sizes), noErr);
  // One 32-bit size per packet, even if this call gave none.
  EXPECT_EQ(GetHandleSize(sizes), Size(frames * 4));
  std::uint32_t sum = 0;
  for (std::uint32_t p = 0; p < frames; ++p) {
    std::uint32_t size = 0;
    std::memcpy(&size, *sizes + p * 4, 4);
    EXPECT_GT(size, 0u);
    sum += size;
  }
  EXPECT_EQ(sum, bytes);
  DisposeHandle(sizes);
  // Packets of both calls are counted together, as the split between them is up to the encoder.
  // Four hold 4096 frames, enough for the 4024 of delay and sound, with 72 to spare.
  packets += frames;
  total += bytes;

  std::uint32_t room = 0;
  ASSERT_EQ(SoundConverterGetBufferSizes(sc, 0, nullptr, nullptr, &room), noErr);
  // The same guard, now past the room the converter asked for.
  std::vector<std::uint8_t> tail(room + 64, 0xEE);
  ASSERT_EQ(SoundConverterEndConversion(sc, tail.data(), &frames, &bytes), noErr);
  for (size_t i = room; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0xEE) << "past the room";
  packets += frames;
  total += bytes;
  // 1024 frames of delay and 3000 of sound fill four packets.
  EXPECT_EQ(packets, 4u);
  EXPECT_GT(total, 0u);
  std::uint32_t more = 0;
  // Ending leaves the converter open but idle, so converting is refused until a new begin.
  EXPECT_EQ(SoundConverterConvertBuffer(sc, pcm.data(), 10, output.data(), &more, &bytes), paramErr)
      << "ended";
  EXPECT_EQ(SoundConverterBeginConversion(sc), noErr) << "a new conversion";
  EXPECT_EQ(SoundConverterConvertBuffer(sc, pcm.data(), 10, output.data(), &more, &bytes), noErr);
  EXPECT_EQ(SoundConverterClose(sc), noErr);
  // The value of sc is unchanged by the first close, so the library has to recognise a converter
  // that is gone.
  EXPECT_EQ(SoundConverterClose(sc), paramErr) << "closed once";
  EXPECT_EQ(SoundConverterBeginConversion(sc), paramErr);
}

TEST_F(SoundConversion, ImaPacketsAre34BytesOf64FramesPerChannel) {
  CStream s;
  SoundComponentData in{0, kSoundNotCompressed, 2, 16, s.rate << 16, 0, nullptr, 0};
  SoundComponentData out{0, kIMACompression, 2, 16, s.rate << 16, 0, nullptr, 0};
  SoundConverter sc = nullptr;
  ASSERT_EQ(SoundConverterOpen(&in, &out, &sc), noErr);
  CompressionInfo info{};
  ASSERT_EQ(SoundConverterGetInfo(sc, siCompressionFactor, &info), noErr);
  EXPECT_EQ(info.samplesPerPacket, 64);
  EXPECT_EQ(info.bytesPerPacket, 34);
  EXPECT_EQ(info.compressionID, fixedCompression);
  // IMA has no decompression parameters, so WriteSound writes such files without a 'wave'
  // extension.
  Handle wave = reinterpret_cast<Handle>(1);
  EXPECT_EQ(SoundConverterGetInfo(sc, siDecompressionParams, &wave), siUnknownInfoType);
  ASSERT_EQ(SoundConverterBeginConversion(sc), noErr);
  // 100 frames: one packet now, the other 36 frames with the end, filled with silence.
  std::vector<std::uint8_t> pcm = Tone(s, 0, 100), output(400);
  // The 100 frames split into 64 and 36, so the end adds 28 frames of silence to fill its packet.
  std::uint32_t frames = 0, bytes = 0;
  ASSERT_EQ(SoundConverterConvertBuffer(sc, pcm.data(), 100, output.data(), &frames, &bytes),
            noErr);
  EXPECT_EQ(frames, 1u);
  // One packet is 34 bytes for each of the two channels.
  EXPECT_EQ(bytes, 68u);
  ASSERT_EQ(SoundConverterEndConversion(sc, output.data(), &frames, &bytes), noErr);
  EXPECT_EQ(frames, 1u);
  EXPECT_EQ(bytes, 68u);
  SoundConverterClose(sc);
}

// Refusals at opening come first, then calls that are wrong for the converter's state or
// arguments, and last a plain PCM conversion checked byte by byte.
TEST_F(SoundConversion, LayoutsItCannotTakeAreRefused) {
  struct Case {
    const char* what;
    SoundComponentData in, out;
  } cases[] = {
      {"unknown output", Layout(kSoundNotCompressed, 2, 16, 44100),
       Layout(QTFourCC("zzzz"), 2, 16, 44100)},
      {"compressed input", Layout(kIMACompression, 2, 16, 44100),
       Layout(k16BitLittleEndianFormat, 2, 16, 44100)},
      {"16-bit 'raw '", Layout(kSoundNotCompressed, 2, 16, 44100),
       Layout(k8BitOffsetBinaryFormat, 2, 16, 44100)},
      {"12 bits", Layout(kSoundNotCompressed, 2, 12, 44100),
       Layout(k16BitLittleEndianFormat, 2, 16, 44100)},
      {"no channels", Layout(kSoundNotCompressed, 0, 16, 44100),
       Layout(kULawCompression, 0, 16, 44100)},
      {"nine channels", Layout(kSoundNotCompressed, 9, 16, 44100),
       Layout(kULawCompression, 9, 16, 44100)},
      {"no rate", Layout(kSoundNotCompressed, 2, 16, 0), Layout(kULawCompression, 2, 16, 0)},
      {"AAC at 44056 Hz", Layout(kSoundNotCompressed, 2, 16, 44056),
       Layout(kMPEG4AudioFormat, 2, 16, 44056)},
  };
  for (const Case& c : cases) {
    // Starts non-null, so the null found afterwards must have been written by the failing call.
    SoundConverter sc = reinterpret_cast<SoundConverter>(1);
    EXPECT_EQ(SoundConverterOpen(&c.in, &c.out, &sc), badFormat) << c.what;
    EXPECT_EQ(sc, nullptr) << c.what;
  }
  CompressionInfo info{};
  // The same formats are judged without a converter, so a caller can learn packet figures before
  // opening one.
  EXPECT_EQ(GetCompressionInfo(-1, QTFourCC("zzzz"), 2, 16, &info), badFormat);
  EXPECT_EQ(GetCompressionInfo(-1, kMPEG4AudioFormat, 2, 16, &info), noErr);
  EXPECT_EQ(info.samplesPerPacket, 1024);
  EXPECT_EQ(info.bytesPerPacket, 0) << "AAC packets vary";
  EXPECT_EQ(info.compressionID, variableCompression);

  SoundComponentData in{0, kSoundNotCompressed, 2, 16, 44100u << 16, 0, nullptr, 0};
  SoundComponentData out{0, k16BitBigEndianFormat, 2, 16, 44100u << 16, 0, nullptr, 0};
  SoundConverter sc = nullptr;
  ASSERT_EQ(SoundConverterOpen(&in, &out, &sc), noErr);
  std::uint8_t buffer[64] = {};
  std::uint32_t frames = 0, bytes = 0;
  EXPECT_EQ(SoundConverterConvertBuffer(sc, buffer, 4, buffer, &frames, &bytes), paramErr)
      << "before the conversion begins";
  EXPECT_EQ(SoundConverterBeginConversion(sc), noErr);
  // A refused call must not spoil the conversion, as the one below still has to succeed.
  EXPECT_EQ(SoundConverterConvertBuffer(sc, nullptr, 4, buffer, &frames, &bytes), paramErr);
  EXPECT_EQ(SoundConverterGetInfo(sc, QTFourCC("zzzz"), buffer), siUnknownInfoType);
  // PCM big-endian out: the bytes of each sample swapped, nothing else.
  std::uint8_t pcm[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  // Two frames of two 16-bit channels are 8 bytes. A PCM packet is one frame, hence the count of
  // 2.
  ASSERT_EQ(SoundConverterConvertBuffer(sc, pcm, 2, buffer, &frames, &bytes), noErr);
  EXPECT_EQ(frames, 2u);
  EXPECT_EQ(bytes, 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 8),
            (std::vector<std::uint8_t>{0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07}));
  SoundConverterClose(sc);
  // The figures were available while the converter was open; after the close even a known selector
  // is refused.
  EXPECT_EQ(SoundConverterGetInfo(sc, siCompressionFactor, &info), paramErr) << "stale";
}

}  // namespace
