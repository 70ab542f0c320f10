#include "SoundConverter.h"

#include "Handles.h"
#include "codec/CodecConfig.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <limits>

namespace qtml {

struct CSoundConverter::CFormat {
  OSType type;
  std::int16_t bits;    // 0: any input size
  const char* encoder;  // FFmpeg's name
  bool readable;        // also taken as input
  bool bigEndian;
  bool offsetBinary;  // unsigned 8-bit
  int maxChannels;
  std::int16_t compressionID;
  std::uint16_t samplesPerPacket;
  std::uint16_t bytesPerPacket;  // per channel; 0 when packets vary
  std::uint16_t bytesPerSample;
};

namespace {

using CFormat = CSoundConverter::CFormat;

constexpr int kMaxChannels = 8;
constexpr std::uint32_t kAacMaxPacketPerChannel = 6144 / 8;

// clang-format off
const CFormat kFormats[] = {
    {kSoundNotCompressed,      8,  "pcm_u8",       true,  false, true,  kMaxChannels, notCompressed,       1,    1,  1},
    {kSoundNotCompressed,      16, "pcm_s16le",    true,  false, false, kMaxChannels, notCompressed,       1,    2,  2},
    {kSoundNotCompressed,      24, "pcm_s24le",    true,  false, false, kMaxChannels, notCompressed,       1,    3,  3},
    {kSoundNotCompressed,      32, "pcm_s32le",    true,  false, false, kMaxChannels, notCompressed,       1,    4,  4},
    {k8BitOffsetBinaryFormat,  8,  "pcm_u8",       true,  false, true,  kMaxChannels, notCompressed,       1,    1,  1},
    {k16BitLittleEndianFormat, 16, "pcm_s16le",    true,  false, false, kMaxChannels, notCompressed,       1,    2,  2},
    {k16BitLittleEndianFormat, 24, "pcm_s24le",    true,  false, false, kMaxChannels, notCompressed,       1,    3,  3},
    {k16BitLittleEndianFormat, 32, "pcm_s32le",    true,  false, false, kMaxChannels, notCompressed,       1,    4,  4},
    {k16BitBigEndianFormat,    8,  "pcm_s8",       true,  true,  false, kMaxChannels, notCompressed,       1,    1,  1},
    {k16BitBigEndianFormat,    16, "pcm_s16be",    true,  true,  false, kMaxChannels, notCompressed,       1,    2,  2},
    {k16BitBigEndianFormat,    24, "pcm_s24be",    true,  true,  false, kMaxChannels, notCompressed,       1,    3,  3},
    {k16BitBigEndianFormat,    32, "pcm_s32be",    true,  true,  false, kMaxChannels, notCompressed,       1,    4,  4},
    {kULawCompression,         0,  "pcm_mulaw",    false, false, false, kMaxChannels, fixedCompression,    1,    1,  2},
    {kALawCompression,         0,  "pcm_alaw",     false, false, false, kMaxChannels, fixedCompression,    1,    1,  2},
    {kIMACompression,          0,  "adpcm_ima_qt", false, false, false, 2,            fixedCompression,    64,   34, 2},
    {kMPEG4AudioFormat,        0,  "aac",          false, false, false, 2,            variableCompression, 1024, 0,  2},
};
// clang-format on

const CFormat* FindFormat(OSType type, std::int16_t bits) {
  for (const CFormat& f : kFormats)
    if (f.type == type && (f.bits == 0 || f.bits == bits)) return &f;
  return nullptr;
}

bool Packetised(const CFormat& f) { return f.samplesPerPacket > 1; }

// Bytes of one output frame of a format that is not packetised.
std::uint32_t BlockBytes(const CFormat& f, int channels) {
  return std::uint32_t(channels) * f.bytesPerPacket;
}

int RateOf(UnsignedFixed rate) { return int((rate + 0x8000u) >> 16); }

bool AacRate(int rate) {
  for (int r :
       {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350})
    if (r == rate) return true;
  return false;
}

template <typename T>
OSErr Put(void* info, const T& value) {
  if (!info) return paramErr;
  std::memcpy(info, &value, sizeof value);
  return noErr;
}

OSErr PutHandle(void* info, std::span<const std::uint8_t> bytes) {
  if (!info) return paramErr;
  Handle h = HandleFromBytes(bytes);
  if (!h) return memFullErr;
  std::memcpy(info, &h, sizeof h);
  return noErr;
}

}  // namespace

OSErr FormatCompressionInfo(OSType format, std::int16_t channels, std::int16_t sampleSize,
                            CompressionInfo& info) {
  const CFormat* f = FindFormat(format, sampleSize);
  if (!f || channels < 1 || channels > kMaxChannels) return badFormat;
  info = {sizeof(CompressionInfo), format, f->compressionID, f->samplesPerPacket, f->bytesPerPacket,
          f->bytesPerSample,       0};
  return noErr;
}

std::unique_ptr<CSoundConverter> CSoundConverter::Open(const SoundComponentData& input,
                                                       const SoundComponentData& output,
                                                       OSErr& err) {
  err = badFormat;
  const CFormat* in = FindFormat(input.format, input.sampleSize);
  // Uncompressed sound in a movie file is what readers take it for: 8-bit offset binary,
  // wider samples big-endian; only in memory is it native.
  OSType written = output.format;
  if (written == kSoundNotCompressed)
    written = output.sampleSize == 8 ? k8BitOffsetBinaryFormat : k16BitBigEndianFormat;
  const CFormat* out = FindFormat(written, output.sampleSize);
  int inRate = RateOf(input.sampleRate), outRate = RateOf(output.sampleRate);
  if (!in || !in->readable || !out || input.numChannels < 1 || input.numChannels > kMaxChannels ||
      output.numChannels < 1 || output.numChannels > kMaxChannels || inRate < 1000 ||
      outRate < 1000 || inRate > 384000 || outRate > 384000)
    return nullptr;
  if (out->type == kMPEG4AudioFormat && !AacRate(outRate)) return nullptr;
  std::unique_ptr<CSoundConverter> c(new CSoundConverter);
  c->mInput = input;
  c->mOutput = output;
  c->mInFormat = in;
  c->mOutFormat = out;
  c->mInRate = inRate;
  c->mOutRate = outRate;
  c->mOutChannels = std::min<int>(output.numChannels, out->maxChannels);
  err = c->OpenEncoder();
  if (err != noErr) c.reset();
  return c;
}

CSoundConverter::~CSoundConverter() { CloseEncoder(); }

OSErr CSoundConverter::OpenEncoder() {
  CloseEncoder();
  const AVCodec* codec = avcodec_find_encoder_by_name(mOutFormat->encoder);
  if (!codec || !codec->sample_fmts || !(mEncoder = avcodec_alloc_context3(codec)))
    return badFormat;
  AVCodecContext* c = mEncoder;
  c->sample_fmt = codec->sample_fmts[0];
  c->sample_rate = mOutRate;
  c->time_base = {1, mOutRate};
  av_channel_layout_default(&c->ch_layout, mOutChannels);
  if (mOutFormat->type == kMPEG4AudioFormat) {
    c->bit_rate = mBitRate ? mBitRate : 64000 * mOutChannels;
    c->profile = FF_PROFILE_AAC_LOW;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (avcodec_open2(c, codec, nullptr) < 0) return badFormat;
  AVChannelLayout inLayout{};
  av_channel_layout_default(&inLayout, mInput.numChannels);
  int made = swr_alloc_set_opts2(&mResampler, &c->ch_layout, c->sample_fmt, mOutRate, &inLayout,
                                 AV_SAMPLE_FMT_S32, mInRate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (made < 0 || swr_init(mResampler) < 0) return badFormat;
  mFifo = av_audio_fifo_alloc(c->sample_fmt, mOutChannels, 4096);
  mFrame = av_frame_alloc();
  mPacket = av_packet_alloc();
  if (!mFifo || !mFrame || !mPacket) return memFullErr;
  mPts = 0;
  mUsed = false;
  return noErr;
}

void CSoundConverter::CloseEncoder() {
  avcodec_free_context(&mEncoder);
  swr_free(&mResampler);
  if (mFifo) av_audio_fifo_free(mFifo);
  mFifo = nullptr;
  av_frame_free(&mFrame);
  av_packet_free(&mPacket);
  mQueue.clear();
}

OSErr CSoundConverter::GetInfo(OSType selector, void* info) {
  switch (selector) {
    case siCompressionFactor: {
      CompressionInfo ci{};
      if (OSErr err = FormatCompressionInfo(mOutput.format, std::int16_t(mOutChannels),
                                            mOutput.sampleSize, ci);
          err != noErr)
        return err;
      return Put(info, ci);
    }
    case siNumberChannels:
      return Put(info, std::int16_t(mOutChannels));
    case siCompressionPrimingFrames:
      return Put(info, std::uint32_t(std::max(mEncoder->initial_padding, 0)));
    case siCompressionBitRate:
      return Put(info, std::uint32_t(std::clamp<std::int64_t>(mEncoder->bit_rate, 0, UINT32_MAX)));
    case siCompressionPacketSizes: {
      std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(mLastSizes.data()),
                                          mLastSizes.size() * sizeof(std::uint32_t));
      return PutHandle(info, bytes);
    }
    case siDecompressionParams: {
      if (mOutFormat->type != kMPEG4AudioFormat) return siUnknownInfoType;
      // 'frma', the format's own atom, the decoder configuration and a terminator.
      std::vector<std::uint8_t> atoms, esds;
      std::uint8_t format[4] = {'m', 'p', '4', 'a'};
      AppendAtom(QTFourCC("frma"), format, atoms);
      AppendAtom(kMPEG4AudioFormat, std::vector<std::uint8_t>(4, 0), atoms);
      std::uint32_t bits =
          std::uint32_t(std::clamp<std::int64_t>(mEncoder->bit_rate, 0, UINT32_MAX));
      BuildEsds({0x40, 0x05, kAacMaxPacketPerChannel * std::uint32_t(mOutChannels), bits, bits,
                 std::span<const std::uint8_t>(mEncoder->extradata,
                                               size_t(std::max(mEncoder->extradata_size, 0)))},
                esds);
      AppendAtom(QTFourCC("esds"), esds, atoms);
      AppendAtom(0, {}, atoms);
      return PutHandle(info, atoms);
    }
    default:
      return siUnknownInfoType;
  }
}

OSErr CSoundConverter::SetInfo(OSType selector, void* info) {
  if (!info) return paramErr;
  switch (selector) {
    case siCompressionChannels: {
      std::int16_t channels = 0;
      std::memcpy(&channels, info, sizeof channels);
      if (channels < 1 || channels > kMaxChannels) return paramErr;
      int wanted = std::min<int>(channels, mOutFormat->maxChannels);
      if (wanted == mOutChannels) return noErr;
      if (mUsed) return paramErr;  // the output's layout is fixed once sound went through
      mOutChannels = wanted;
      return OpenEncoder();
    }
    case siCompressionBitRate: {
      if (mOutFormat->type != kMPEG4AudioFormat || mUsed) return paramErr;
      std::memcpy(&mBitRate, info, sizeof mBitRate);
      return OpenEncoder();
    }
    case siDecompressionParams:
      return noErr;  // the decoder's parameters: nothing an encoder needs
    default:
      return siUnknownInfoType;
  }
}

std::uint64_t CSoundConverter::OutputBound(std::uint64_t frames) const {
  std::uint64_t inBytes = frames * std::uint64_t(mInput.numChannels) * (mInput.sampleSize / 8);
  if (Packetised(*mOutFormat)) return inBytes;
  std::uint64_t outFrames =
      (frames * std::uint64_t(mOutRate) + std::uint64_t(mInRate) - 1) / std::uint64_t(mInRate);
  return std::max(inBytes, outFrames * BlockBytes(*mOutFormat, mOutChannels));
}

std::uint64_t CSoundConverter::PendingBound() const {
  std::uint64_t queued = 0;
  for (const CPacket& p : mQueue) queued += p.bytes.size();
  std::uint64_t frames =
      std::uint64_t(std::max(av_audio_fifo_size(mFifo), 0)) +
      std::uint64_t(std::max<std::int64_t>(swr_get_delay(mResampler, mOutRate), 0)) + 1;
  std::uint64_t ch = std::uint64_t(mOutChannels);
  if (mOutFormat->type == kMPEG4AudioFormat)
    return queued + (frames / 1024 + 4) * kAacMaxPacketPerChannel * ch;
  if (Packetised(*mOutFormat)) return queued + (frames / 64 + 1) * mOutFormat->bytesPerPacket * ch;
  return queued + frames * BlockBytes(*mOutFormat, mOutChannels);
}

OSErr CSoundConverter::GetBufferSizes(std::uint32_t target, std::uint32_t* inputFrames,
                                      std::uint32_t* inputBytes, std::uint32_t* outputBytes) {
  std::uint32_t frameBytes =
      std::uint32_t(mInput.numChannels) * std::uint32_t(mInput.sampleSize / 8);
  std::uint32_t frames = target / frameBytes;
  std::uint64_t out = target == 0 ? PendingBound() : OutputBound(frames);
  if (inputFrames) *inputFrames = frames;
  if (inputBytes) *inputBytes = frames * frameBytes;
  if (outputBytes) *outputBytes = std::uint32_t(std::min<std::uint64_t>(out, UINT32_MAX));
  return noErr;
}

OSErr CSoundConverter::Begin() {
  if (mUsed)
    if (OSErr err = OpenEncoder(); err != noErr) return err;
  mQueue.clear();
  mLastSizes.clear();
  mBegun = true;
  mEnded = false;
  return noErr;
}

OSErr CSoundConverter::Feed(const void* input, std::uint32_t frames) {
  mUsed = true;
  const int inChannels = mInput.numChannels, bytes = mInput.sampleSize / 8;
  const size_t count = size_t(frames) * size_t(inChannels);
  mUnpacked.resize(count);
  const auto* src = static_cast<const std::uint8_t*>(input);
  // Every input sample to 32 bits, its most significant byte first in value.
  for (size_t i = 0; i < count; ++i, src += bytes) {
    std::uint32_t v = 0;
    for (int b = 0; b < bytes; ++b)
      v |= std::uint32_t(src[mInFormat->bigEndian ? b : bytes - 1 - b]) << (8 * (3 - b));
    if (mInFormat->offsetBinary) v ^= 0x80000000u;
    mUnpacked[i] = std::int32_t(v);
  }
  int room = swr_get_out_samples(mResampler, int(frames));
  if (room < 0) return badFormat;
  std::uint8_t** planes = nullptr;
  if (av_samples_alloc_array_and_samples(&planes, nullptr, mOutChannels, std::max(room, 1),
                                         mEncoder->sample_fmt, 0) < 0)
    return memFullErr;
  const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(mUnpacked.data())};
  int made = swr_convert(mResampler, planes, room, frames ? in : nullptr, int(frames));
  OSErr err = noErr;
  if (made < 0 ||
      (made > 0 && av_audio_fifo_write(mFifo, reinterpret_cast<void**>(planes), made) < made))
    err = made < 0 ? badFormat : memFullErr;
  av_freep(&planes[0]);
  av_freep(&planes);
  return err == noErr ? EncodeFifo(false) : err;
}

OSErr CSoundConverter::EncodeFifo(bool flush) {
  const int frameSize = mEncoder->frame_size;  // 0: the encoder takes any number of frames
  const bool smallLast = (mEncoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  for (;;) {
    int available = av_audio_fifo_size(mFifo);
    int take = 0, length = 0;
    if (frameSize == 0) {
      take = length = std::min(available, 16384);
    } else if (available >= frameSize) {
      take = length = frameSize;
    } else if (flush && available > 0) {
      take = available;
      length = smallLast ? available : frameSize;  // the last packet filled with silence
    }
    if (take == 0) break;
    av_frame_unref(mFrame);
    mFrame->nb_samples = length;
    mFrame->format = mEncoder->sample_fmt;
    mFrame->sample_rate = mOutRate;
    if (av_channel_layout_copy(&mFrame->ch_layout, &mEncoder->ch_layout) < 0 ||
        av_frame_get_buffer(mFrame, 0) < 0)
      return memFullErr;
    if (av_audio_fifo_read(mFifo, reinterpret_cast<void**>(mFrame->extended_data), take) < take)
      return badFormat;
    if (length > take)
      av_samples_set_silence(mFrame->extended_data, take, length - take, mOutChannels,
                             mEncoder->sample_fmt);
    mFrame->pts = mPts;
    mPts += length;
    if (avcodec_send_frame(mEncoder, mFrame) < 0) return badFormat;
    if (OSErr err = Receive(); err != noErr) return err;
  }
  if (flush) {
    if (avcodec_send_frame(mEncoder, nullptr) < 0) return badFormat;
    return Receive();
  }
  return noErr;
}

OSErr CSoundConverter::Receive() {
  for (;;) {
    int got = avcodec_receive_packet(mEncoder, mPacket);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return noErr;
    if (got < 0) return badFormat;
    CPacket p;
    p.bytes.assign(mPacket->data, mPacket->data + mPacket->size);
    p.frames = Packetised(*mOutFormat)
                   ? 1
                   : std::uint32_t(p.bytes.size() / BlockBytes(*mOutFormat, mOutChannels));
    av_packet_unref(mPacket);
    if (!p.bytes.empty()) mQueue.push_back(std::move(p));
  }
}

void CSoundConverter::HandOut(std::uint64_t room, void* output, std::uint32_t* outputFrames,
                              std::uint32_t* outputBytes) {
  mLastSizes.clear();
  std::uint64_t written = 0;
  std::uint32_t frames = 0;
  auto* out = static_cast<std::uint8_t*>(output);
  const bool packets = Packetised(*mOutFormat);
  const std::uint32_t block = packets ? 0 : BlockBytes(*mOutFormat, mOutChannels);
  while (!mQueue.empty() && out) {
    CPacket& p = mQueue.front();
    size_t take = p.bytes.size();
    if (written + take > room) {
      // PCM splits between frames; a packet goes whole or waits.
      if (packets) break;
      take = size_t((room - written) / block) * block;
      if (take == 0) break;
    }
    std::memcpy(out + written, p.bytes.data(), take);
    written += take;
    std::uint32_t taken = packets ? 1 : std::uint32_t(take / block);
    frames += taken;
    if (packets)
      mLastSizes.push_back(std::uint32_t(take));
    else
      mLastSizes.insert(mLastSizes.end(), taken, block);
    if (take == p.bytes.size()) {
      mQueue.pop_front();
    } else {
      p.bytes.erase(p.bytes.begin(), p.bytes.begin() + std::ptrdiff_t(take));
      p.frames -= taken;
      break;
    }
  }
  if (outputFrames) *outputFrames = frames;
  if (outputBytes) *outputBytes = std::uint32_t(written);
}

OSErr CSoundConverter::Convert(const void* input, std::uint32_t inputFrames, void* output,
                               std::uint32_t* outputFrames, std::uint32_t* outputBytes) {
  if (outputFrames) *outputFrames = 0;
  if (outputBytes) *outputBytes = 0;
  if (!mBegun || mEnded || !output || (!input && inputFrames > 0)) return paramErr;
  if (std::uint64_t(inputFrames) * std::uint64_t(mInput.numChannels) > (1u << 26)) return paramErr;
  if (inputFrames > 0)
    if (OSErr err = Feed(input, inputFrames); err != noErr) return err;
  HandOut(OutputBound(inputFrames), output, outputFrames, outputBytes);
  return noErr;
}

OSErr CSoundConverter::End(void* output, std::uint32_t* outputFrames, std::uint32_t* outputBytes) {
  if (outputFrames) *outputFrames = 0;
  if (outputBytes) *outputBytes = 0;
  if (!mBegun || mEnded) return paramErr;
  mEnded = true;
  if (OSErr err = Feed(nullptr, 0); err != noErr) return err;
  if (OSErr err = EncodeFifo(true); err != noErr) return err;
  if (!output && !mQueue.empty()) return paramErr;
  HandOut(std::numeric_limits<std::uint64_t>::max(), output, outputFrames, outputBytes);
  return noErr;
}

}  // namespace qtml
