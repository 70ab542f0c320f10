/*
 * Turns PCM into one of the table's sound formats in a chain of buffers. Open picks a table row
 * for each side and builds the encoder, resampler and FIFO. Begin starts a run, Convert may follow
 * many times, and End closes the run; Convert and End are refused outside one. Both pass through
 * Feed, which resamples into the FIFO, EncodeFifo, which cuts it into encoder frames, and Receive,
 * which queues the packets; HandOut then copies from the queue to the caller. Once sound has gone
 * through, m_used holds the channel count and bit rate fixed until the encoder is reopened.
 */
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

// One row per format and sample size. The packet figures serve both the answers to callers and the
// converter's own buffer sums, so a wrong figure here also makes the output bounds wrong.
struct CSoundConverter::CFormat {
  OSType type;
  std::int16_t bits;    // 0: any input size
  const char* encoder;  // FFmpeg's name
  bool readable;        // also taken as input
  bool bigEndian;
  bool offsetBinary;  // unsigned 8-bit
  int maxChannels;
  std::int16_t compressionID;
  // Above 1 the format counts as packetised, and output is then counted in packets instead of PCM
  // frames.
  std::uint16_t samplesPerPacket;
  std::uint16_t bytesPerPacket;  // per channel; 0 when packets vary
  std::uint16_t bytesPerSample;
};

namespace {

using CFormat = CSoundConverter::CFormat;

constexpr int kMaxChannels = 8;
// AAC allows a channel at most 6144 bits in one packet, which is 768 bytes; a stereo packet can
// reach 1536.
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
  // A row must match the size exactly unless its `bits` is 0: little-endian PCM at 24 bits finds
  // pcm_s24le, at 8 bits it finds nothing, and mu-law is found for any size.
  for (const CFormat& f : kFormats)
    if (f.type == type && (f.bits == 0 || f.bits == bits)) return &f;
  return nullptr;
}

// Mu-law and A-law hold one sample per packet, so they are split and counted like PCM although
// they are compressed.
bool Packetised(const CFormat& f) { return f.samplesPerPacket > 1; }

// Bytes of one output frame of a format that is not packetised.
std::uint32_t BlockBytes(const CFormat& f, int channels) {
  // 16-bit stereo gives 2 * 2 = 4 bytes, stereo mu-law 2 * 1 = 2. It has no meaning for AAC, whose
  // table figure is 0.
  return std::uint32_t(channels) * f.bytesPerPacket;
}

// The rate is 16.16 fixed point, rounded to the nearest whole number: 22254.545 becomes 22255.
int RateOf(UnsignedFixed rate) { return int((rate + 0x8000u) >> 16); }

// The rates that have an index of their own in MPEG-4 audio; Open refuses AAC output at others.
bool AacRate(int rate) {
  for (int r :
       {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350})
    if (r == rate) return true;
  return false;
}

template <typename T>
OSErr Put(void* info, const T& value) {
  // Callers pass untyped memory, which must hold a whole T; memcpy makes no demand on its
  // alignment.
  if (!info) return paramErr;
  std::memcpy(info, &value, sizeof value);
  return noErr;
}

OSErr PutHandle(void* info, std::span<const std::uint8_t> bytes) {
  if (!info) return paramErr;
  Handle h = HandleFromBytes(bytes);
  if (!h) return memFullErr;
  // What is copied out is the handle itself, not the bytes. The converter keeps no reference to
  // it, so it belongs to the caller from here on.
  std::memcpy(info, &h, sizeof h);
  return noErr;
}

}  // namespace

OSErr FormatCompressionInfo(OSType format, std::int16_t channels, std::int16_t sampleSize,
                            CompressionInfo& info) {
  // Channels are held against the converter's limit, not the format's: AAC with 6 channels still
  // gets an answer, since Open mixes such output down to 2. The bytes per packet stay per channel.
  const CFormat* f = FindFormat(format, sampleSize);
  if (!f || channels < 1 || channels > kMaxChannels) return badFormat;
  info = {sizeof(CompressionInfo), format, f->compressionID, f->samplesPerPacket, f->bytesPerPacket,
          f->bytesPerSample,       0};
  return noErr;
}

std::unique_ptr<CSoundConverter> CSoundConverter::Open(const SoundComponentData& input,
                                                       const SoundComponentData& output,
                                                       OSErr& err) {
  // Set first, so the early returns below need only answer null.
  err = badFormat;
  const CFormat* in = FindFormat(input.format, input.sampleSize);
  // Uncompressed sound in a movie file is what readers take it for: 8-bit offset binary,
  // wider samples big-endian; only in memory is it native.
  OSType written = output.format;
  if (written == kSoundNotCompressed)
    written = output.sampleSize == 8 ? k8BitOffsetBinaryFormat : k16BitBigEndianFormat;
  const CFormat* out = FindFormat(written, output.sampleSize);
  int inRate = RateOf(input.sampleRate), outRate = RateOf(output.sampleRate);
  // The readable rows have sizes of 8 to 32 bits, and at least one channel is required, so an
  // input frame has at least one byte; GetBufferSizes divides by that size.
  if (!in || !in->readable || !out || input.numChannels < 1 || input.numChannels > kMaxChannels ||
      output.numChannels < 1 || output.numChannels > kMaxChannels || inRate < 1000 ||
      outRate < 1000 || inRate > 384000 || outRate > 384000)
    return nullptr;
  if (out->type == kMPEG4AudioFormat && !AacRate(outRate)) return nullptr;
  std::unique_ptr<CSoundConverter> c(new CSoundConverter);
  c->m_input = input;
  c->m_output = output;
  c->m_inFormat = in;
  c->m_outFormat = out;
  c->m_inRate = inRate;
  c->m_outRate = outRate;
  c->m_outChannels = std::min<int>(output.numChannels, out->maxChannels);
  // A failure can leave the encoder half built; resetting the pointer runs the destructor, which
  // frees whatever was made.
  err = c->OpenEncoder();
  if (err != noErr) c.reset();
  return c;
}

CSoundConverter::~CSoundConverter() { CloseEncoder(); }

// Also serves as a reset: everything from an earlier run is dropped first, while the channel count
// and bit rate in the members carry over into the new encoder.
OSErr CSoundConverter::OpenEncoder() {
  CloseEncoder();
  const AVCodec* codec = avcodec_find_encoder_by_name(m_outFormat->encoder);
  if (!codec || !codec->sample_fmts || !(m_encoder = avcodec_alloc_context3(codec)))
    return badFormat;
  AVCodecContext* c = m_encoder;
  // The resampler is set up to deliver the encoder's first listed sample format, so nothing has to
  // be converted again between the two.
  c->sample_fmt = codec->sample_fmts[0];
  c->sample_rate = m_outRate;
  // One tick is one output sample, which lets EncodeFifo advance m_pts by frame lengths.
  c->time_base = {1, m_outRate};
  av_channel_layout_default(&c->ch_layout, m_outChannels);
  if (m_outFormat->type == kMPEG4AudioFormat) {
    // A bit rate of 0 means none was asked for: 64000 per channel, so 128000 for stereo.
    c->bit_rate = m_bitRate ? m_bitRate : 64000 * m_outChannels;
    c->profile = FF_PROFILE_AAC_LOW;
    // Makes the encoder put its decoder configuration in extradata, where GetInfo reads it for the
    // esds atom.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (avcodec_open2(c, codec, nullptr) < 0) return badFormat;
  AVChannelLayout inLayout{};
  av_channel_layout_default(&inLayout, m_input.numChannels);
  int made = swr_alloc_set_opts2(&m_resampler, &c->ch_layout, c->sample_fmt, m_outRate, &inLayout,
                                 AV_SAMPLE_FMT_S32, m_inRate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  // A mix to fewer channels keeps the source's level without clipping, as a mix into integer
  // samples does by itself; into the float samples AAC takes it would sum the channels.
  if (made < 0 || av_opt_set_double(m_resampler, "rematrix_maxval", 1.0, 0) < 0 ||
      swr_init(m_resampler) < 0)
    return badFormat;
  // 4096 frames is only the starting size; the FIFO grows when more is written.
  m_fifo = av_audio_fifo_alloc(c->sample_fmt, m_outChannels, 4096);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_fifo || !m_frame || !m_packet) return memFullErr;
  m_pts = 0;
  m_used = false;
  return noErr;
}

// May run on a half-built converter and more than once. FFmpeg's other free calls here clear the
// pointer they are given, but the FIFO's takes it by value, so it is checked and cleared by hand.
void CSoundConverter::CloseEncoder() {
  avcodec_free_context(&m_encoder);
  swr_free(&m_resampler);
  if (m_fifo) av_audio_fifo_free(m_fifo);
  m_fifo = nullptr;
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  m_queue.clear();
}

OSErr CSoundConverter::GetInfo(OSType selector, void* info) {
  switch (selector) {
    case siCompressionFactor: {
      CompressionInfo ci{};
      // Asks with the caller's format, not the row that is written, so uncompressed output is
      // reported under the type it was opened with.
      if (OSErr err = FormatCompressionInfo(m_output.format, std::int16_t(m_outChannels),
                                            m_output.sampleSize, ci);
          err != noErr)
        return err;
      return Put(info, ci);
    }
    case siNumberChannels:
      return Put(info, std::int16_t(m_outChannels));
    case siCompressionPrimingFrames:
      // Frames the encoder puts ahead of the first real sample, which a player has to skip.
      return Put(info, std::uint32_t(std::max(m_encoder->initial_padding, 0)));
    case siCompressionBitRate:
      return Put(info, std::uint32_t(std::clamp<std::int64_t>(m_encoder->bit_rate, 0, UINT32_MAX)));
    case siCompressionPacketSizes: {
      // The sizes belong to the latest Convert or End; the next one clears them, so they must be
      // fetched in between.
      std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(m_lastSizes.data()),
                                          m_lastSizes.size() * sizeof(std::uint32_t));
      return PutHandle(info, bytes);
    }
    case siDecompressionParams: {
      if (m_outFormat->type != kMPEG4AudioFormat) return siUnknownInfoType;
      // 'frma', the format's own atom, the decoder configuration and a terminator.
      std::vector<std::uint8_t> atoms, esds;
      std::uint8_t format[4] = {'m', 'p', '4', 'a'};
      AppendAtom(QTFourCC("frma"), format, atoms);
      AppendAtom(kMPEG4AudioFormat, std::vector<std::uint8_t>(4, 0), atoms);
      std::uint32_t bits =
          std::uint32_t(std::clamp<std::int64_t>(m_encoder->bit_rate, 0, UINT32_MAX));
      BuildEsds({0x40, 0x05, kAacMaxPacketPerChannel * std::uint32_t(m_outChannels), bits, bits,
                 std::span<const std::uint8_t>(m_encoder->extradata,
                                               size_t(std::max(m_encoder->extradata_size, 0)))},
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
      int wanted = std::min<int>(channels, m_outFormat->maxChannels);
      // Compared after limiting to what the format can carry: asking for 6 channels on stereo AAC
      // is no change, and is accepted even in the middle of a run.
      if (wanted == m_outChannels) return noErr;
      if (m_used) return paramErr;  // the output's layout is fixed once sound went through
      m_outChannels = wanted;
      // The channel count is built into the encoder, resampler and FIFO alike, so all of them are
      // made anew.
      return OpenEncoder();
    }
    case siCompressionBitRate: {
      if (m_outFormat->type != kMPEG4AudioFormat || m_used) return paramErr;
      std::memcpy(&m_bitRate, info, sizeof m_bitRate);
      return OpenEncoder();
    }
    case siDecompressionParams:
      return noErr;  // the decoder's parameters: nothing an encoder needs
    default:
      return siUnknownInfoType;
  }
}

// The most one Convert call hands out for this many input frames, and also the buffer size
// GetBufferSizes reports; the two must keep using the same sum. 1000 frames of 16-bit stereo from
// 44100 to 48000 make 1089 frames, rounded up, or 4356 bytes, more than the 4000 that came in. For
// packetised formats the input's size is the limit, and packets beyond it wait in the queue.
std::uint64_t CSoundConverter::OutputBound(std::uint64_t frames) const {
  std::uint64_t inBytes = frames * std::uint64_t(m_input.numChannels) * (m_input.sampleSize / 8);
  if (Packetised(*m_outFormat)) return inBytes;
  std::uint64_t outFrames =
      (frames * std::uint64_t(m_outRate) + std::uint64_t(m_inRate) - 1) / std::uint64_t(m_inRate);
  return std::max(inBytes, outFrames * BlockBytes(*m_outFormat, m_outChannels));
}

// The most End can hand out: the queued bytes plus what the FIFO and the resampler still hold,
// once encoded. With 3000 frames left in stereo, AAC counts 2 + 4 packets of 1536 bytes, 9216 in
// all, and the 64-sample format 46 + 1 packets of 68 bytes, 3196. The four extra AAC packets leave
// room for a part-filled last frame and for sound already inside the encoder, which neither count
// includes.
std::uint64_t CSoundConverter::PendingBound() const {
  std::uint64_t queued = 0;
  for (const CPacket& p : m_queue) queued += p.bytes.size();
  std::uint64_t frames =
      std::uint64_t(std::max(av_audio_fifo_size(m_fifo), 0)) +
      std::uint64_t(std::max<std::int64_t>(swr_get_delay(m_resampler, m_outRate), 0)) + 1;
  std::uint64_t ch = std::uint64_t(m_outChannels);
  if (m_outFormat->type == kMPEG4AudioFormat)
    return queued + (frames / 1024 + 4) * kAacMaxPacketPerChannel * ch;
  if (Packetised(*m_outFormat))
    return queued + (frames / 64 + 1) * m_outFormat->bytesPerPacket * ch;
  return queued + frames * BlockBytes(*m_outFormat, m_outChannels);
}

OSErr CSoundConverter::GetBufferSizes(std::uint32_t target, std::uint32_t* inputFrames,
                                      std::uint32_t* inputBytes, std::uint32_t* outputBytes) {
  std::uint32_t frameBytes =
      std::uint32_t(m_input.numChannels) * std::uint32_t(m_input.sampleSize / 8);
  // Whole frames only: a target of 1001 bytes of 16-bit stereo gives 250 frames and 1000 bytes. A
  // target of 0 asks instead for the output size End needs.
  std::uint32_t frames = target / frameBytes;
  std::uint64_t out = target == 0 ? PendingBound() : OutputBound(frames);
  if (inputFrames) *inputFrames = frames;
  if (inputBytes) *inputBytes = frames * frameBytes;
  if (outputBytes) *outputBytes = std::uint32_t(std::min<std::uint64_t>(out, UINT32_MAX));
  return noErr;
}

// A used encoder is reopened because the resampler and codec still carry the last run's sound, and
// a flushed encoder takes no more frames. An unused one is kept as it is.
OSErr CSoundConverter::Begin() {
  if (m_used)
    if (OSErr err = OpenEncoder(); err != noErr) return err;
  m_queue.clear();
  m_lastSizes.clear();
  m_begun = true;
  m_ended = false;
  return noErr;
}

OSErr CSoundConverter::Feed(const void* input, std::uint32_t frames) {
  // Set for End's empty call too, since the flush that follows also leaves the encoder unfit for
  // another run.
  m_used = true;
  const int inChannels = m_input.numChannels, bytes = m_input.sampleSize / 8;
  const size_t count = size_t(frames) * size_t(inChannels);
  m_unpacked.resize(count);
  const auto* src = static_cast<const std::uint8_t*>(input);
  // Every input sample to 32 bits, its most significant byte first in value.
  for (size_t i = 0; i < count; ++i, src += bytes) {
    std::uint32_t v = 0;
    // The first byte taken is the most significant and lands in the top 8 bits. Little-endian
    // 16-bit 34 12 takes 12 and then 34, giving 0x12340000; 24-bit samples leave the low byte
    // zero.
    for (int b = 0; b < bytes; ++b)
      v |= std::uint32_t(src[m_inFormat->bigEndian ? b : bytes - 1 - b]) << (8 * (3 - b));
    // Flips the top bit to make unsigned samples signed: the 8-bit midpoint 0x80 has become
    // 0x80000000 and turns into 0.
    if (m_inFormat->offsetBinary) v ^= 0x80000000u;
    m_unpacked[i] = std::int32_t(v);
  }
  // An upper limit that counts samples the resampler has held back from earlier calls, so the
  // conversion below can take all that is ready.
  int room = swr_get_out_samples(m_resampler, int(frames));
  if (room < 0) return badFormat;
  std::uint8_t** planes = nullptr;
  if (av_samples_alloc_array_and_samples(&planes, nullptr, m_outChannels, std::max(room, 1),
                                         m_encoder->sample_fmt, 0) < 0)
    return memFullErr;
  const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(m_unpacked.data())};
  // Null input makes the resampler give up its held-back tail. Only End feeds no frames, so a
  // Convert call cannot flush it early.
  int made = swr_convert(m_resampler, planes, room, frames ? in : nullptr, int(frames));
  OSErr err = noErr;
  if (made < 0 ||
      (made > 0 && av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(planes), made) < made))
    err = made < 0 ? badFormat : memFullErr;
  // The samples are one block that starts at the first plane, and the array of plane pointers is a
  // second allocation; the block must go first, while the array can still be read.
  av_freep(&planes[0]);
  av_freep(&planes);
  return err == noErr ? EncodeFifo(false) : err;
}

// Cuts the FIFO into frames the encoder accepts. Without `flush`, a remainder shorter than a frame
// stays for the next call; with it, the remainder goes out and the encoder is drained.
OSErr CSoundConverter::EncodeFifo(bool flush) {
  const int frameSize = m_encoder->frame_size;  // 0: the encoder takes any number of frames
  const bool smallLast = (m_encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  for (;;) {
    int available = av_audio_fifo_size(m_fifo);
    int take = 0, length = 0;
    if (frameSize == 0) {
      take = length = std::min(available, 16384);
    } else if (available >= frameSize) {
      take = length = frameSize;
    } else if (flush && available > 0) {
      take = available;
      // With 300 samples left of a 1024-sample frame, an encoder that accepts a short last frame
      // gets 300; another gets 1024, the last 724 of them silent.
      length = smallLast ? available : frameSize;  // the last packet filled with silence
    }
    if (take == 0) break;
    // The encoder may still hold a reference to the previous frame's samples, so each round lets
    // go of them and gets a new buffer. Unref also resets the fields, so they are set after it.
    av_frame_unref(m_frame);
    m_frame->nb_samples = length;
    m_frame->format = m_encoder->sample_fmt;
    m_frame->sample_rate = m_outRate;
    if (av_channel_layout_copy(&m_frame->ch_layout, &m_encoder->ch_layout) < 0 ||
        av_frame_get_buffer(m_frame, 0) < 0)
      return memFullErr;
    if (av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->extended_data), take) < take)
      return badFormat;
    if (length > take)
      av_samples_set_silence(m_frame->extended_data, take, length - take, m_outChannels,
                             m_encoder->sample_fmt);
    m_frame->pts = m_pts;
    m_pts += length;
    if (avcodec_send_frame(m_encoder, m_frame) < 0) return badFormat;
    // Packets are collected after each frame; an encoder whose output is not taken can refuse the
    // next frame.
    if (OSErr err = Receive(); err != noErr) return err;
  }
  if (flush) {
    // A null frame tells the encoder that no more will come, so it releases the packets it was
    // holding back.
    if (avcodec_send_frame(m_encoder, nullptr) < 0) return badFormat;
    return Receive();
  }
  return noErr;
}

OSErr CSoundConverter::Receive() {
  for (;;) {
    int got = avcodec_receive_packet(m_encoder, m_packet);
    // EAGAIN means the encoder wants more input, EOF that it is fully drained; both are the normal
    // way out.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return noErr;
    if (got < 0) return badFormat;
    CPacket p;
    p.bytes.assign(m_packet->data, m_packet->data + m_packet->size);
    p.frames = Packetised(*m_outFormat)
                   ? 1
                   : std::uint32_t(p.bytes.size() / BlockBytes(*m_outFormat, m_outChannels));
    av_packet_unref(m_packet);
    // An empty packet would otherwise be handed out as a packet of size 0.
    if (!p.bytes.empty()) m_queue.push_back(std::move(p));
  }
}

// Copies from the front of the queue while it fits in `room`, and records the size of each packet
// or PCM frame handed out. What does not fit stays queued in order for the next call.
void CSoundConverter::HandOut(std::uint64_t room, void* output, std::uint32_t* outputFrames,
                              std::uint32_t* outputBytes) {
  m_lastSizes.clear();
  std::uint64_t written = 0;
  std::uint32_t frames = 0;
  auto* out = static_cast<std::uint8_t*>(output);
  const bool packets = Packetised(*m_outFormat);
  const std::uint32_t block = packets ? 0 : BlockBytes(*m_outFormat, m_outChannels);
  while (!m_queue.empty() && out) {
    CPacket& p = m_queue.front();
    size_t take = p.bytes.size();
    if (written + take > room) {
      // PCM splits between frames; a packet goes whole or waits.
      if (packets) break;
      // Rounded down to whole frames: with 10 bytes of room and 4-byte frames, 8 bytes go out and
      // the rest of the packet stays.
      take = size_t((room - written) / block) * block;
      if (take == 0) break;
    }
    std::memcpy(out + written, p.bytes.data(), take);
    written += take;
    std::uint32_t taken = packets ? 1 : std::uint32_t(take / block);
    frames += taken;
    if (packets)
      m_lastSizes.push_back(std::uint32_t(take));
    else
      m_lastSizes.insert(m_lastSizes.end(), taken, block);
    if (take == p.bytes.size()) {
      m_queue.pop_front();
    } else {
      // The unsent rest stays at the front, so the next call goes on exactly where this one
      // stopped.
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
  if (!m_begun || m_ended || !output || (!input && inputFrames > 0)) return paramErr;
  // 2^26 samples, or 256 MiB once unpacked to 32 bits; it also keeps the frame count within the
  // int that the resampler takes.
  if (std::uint64_t(inputFrames) * std::uint64_t(m_input.numChannels) > (1u << 26)) return paramErr;
  if (inputFrames > 0)
    if (OSErr err = Feed(input, inputFrames); err != noErr) return err;
  // No buffer size is passed in, so `output` must hold what GetBufferSizes reported for at least
  // this many frames. A call with no frames has no room and hands out nothing.
  HandOut(OutputBound(inputFrames), output, outputFrames, outputBytes);
  return noErr;
}

OSErr CSoundConverter::End(void* output, std::uint32_t* outputFrames, std::uint32_t* outputBytes) {
  if (outputFrames) *outputFrames = 0;
  if (outputBytes) *outputBytes = 0;
  if (!m_begun || m_ended) return paramErr;
  // Set before the work, so an End that fails cannot be repeated; a new run needs Begin.
  m_ended = true;
  // The resampler's tail must reach the FIFO before the flush, or it would miss the last frame.
  if (OSErr err = Feed(nullptr, 0); err != noErr) return err;
  if (OSErr err = EncodeFifo(true); err != noErr) return err;
  if (!output && !m_queue.empty()) return paramErr;
  // Everything left goes out without a limit, so the buffer must have the size GetBufferSizes gave
  // for a target of 0 after the last Convert.
  HandOut(std::numeric_limits<std::uint64_t>::max(), output, outputFrames, outputBytes);
  return noErr;
}

}  // namespace qtml
