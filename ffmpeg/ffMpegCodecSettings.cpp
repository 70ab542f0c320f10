#include "ffmpeg/ffMpegCodecSettings.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

// Threads of the video encoder, by the picture's size. MPEG-4 Part 2 (and MPEG-1 and -2)
// encode a picture's slices at once; a slice begins with a resync marker, a tool of the simple
// profile every player decodes. Encoders without slices ignore the count. With the pictures
// encoded on a thread of their own the encoder is off the critical path up to 640x480, where
// slices only cost processor time (a minute to PSP, 320x240: 0.58 s with one slice, 0.59 with
// two, 0.68 with four, four costing 1.1 x the processor time; to the MPEG-4 device, 640x480:
// 0.89, 0.90 and 0.85 s, four costing 1.14 x). A count by size alone, so that the file is the
// same on any machine.
int32_t EncoderThreads(int32_t width, int32_t height) {
  const int64_t pixels = int64_t(width) * height;
  return pixels <= 640 * 480 ? 1 : pixels <= 1280 * 720 ? 2 : 4;
}

// Threads of the sound encoder. AAC has none of its own; the bridge then encodes the sound by
// time segments on this many threads, which share the segments by their order: a fixed count,
// so that the file is the same on any machine.
constexpr int32_t kSoundThreads = 8;

// MPEG-4 Part 2's Simple profile, levels 1 to 6 (4 is 4a): the largest picture and picture
// rate in macroblocks, the bit rate, and the video buffer in units of 16384 bits.
struct SSimpleLevel {
  int32_t code;  // the low bits of the stream's profile and level indication
  int32_t frameBlocks;
  int32_t blockRate;  // per second
  int32_t bitRate;    // bits per second
  int32_t buffer;
};

constexpr SSimpleLevel kSimpleLevels[] = {
    {1, 99, 1485, 64000, 10},      {2, 396, 5940, 128000, 40},     {3, 396, 11880, 384000, 40},
    {4, 1200, 36000, 4000000, 80}, {5, 1620, 40500, 8000000, 112}, {6, 3600, 108000, 12000000, 248},
};

// The lowest level that takes the picture, its rate and the bit rate aimed at; past the
// profile's largest level none holds, and the largest is the nearest.
const SSimpleLevel& SimpleLevelFor(const VideoCodecParameters& p) {
  const int64_t blocks = int64_t((p.width + 15) / 16) * ((p.height + 15) / 16);
  // Rates handed over rounded to hundredths are the rate they stand for.
  const double rate = std::max(p.frameRate - 0.01, 0.0);
  for (const SSimpleLevel& l : kSimpleLevels)
    if (blocks <= l.frameBlocks && double(blocks) * rate <= l.blockRate && p.bitRate <= l.bitRate)
      return l;
  return kSimpleLevels[std::size(kSimpleLevels) - 1];
}

// An MPEG-4 stream declares its level and is held within it: a maximum rate of at most one and a
// half times the bit rate aimed at, and a buffer that keeps any one second within twice it.
void LimitMpeg4Stream(EBCodecContext* c, const VideoCodecParameters& p) {
  const SSimpleLevel& level = SimpleLevelFor(p);
  c->profile = EB_PROFILE_MPEG4_SIMPLE;
  c->level = level.code;
  if (p.bitRate <= 0) return;
  const int32_t aim = std::min(p.bitRate, level.bitRate);
  c->bit_rate = aim;
  c->rc_max_rate = std::min(aim + aim / 2, level.bitRate);
  c->rc_buffer_size = std::min(2 * aim - c->rc_max_rate, level.buffer * 16384);
  // A buffer fuller at the start than it can be makes the rate control stuff frames past
  // what a frame can hold.
  c->rc_initial_buffer_occupancy = c->rc_buffer_size / 2;
}

}  // namespace

bool ffNeedsGlobalHeader(const char* formatName) {
  if (!formatName) return false;
  for (const char* name : {"mp4", "mov", "3gp", "psp"})
    if (std::strcmp(formatName, name) == 0) return true;
  return false;
}

void ffConfigureVideoCodec(EBCodecContext* c, const VideoCodecParameters& p) {
  c->codec_type = EB_CODEC_TYPE_VIDEO;
  c->codec_id = p.codecId;
  c->bit_rate = p.bitRate;
  c->bit_rate_tolerance = 1000;
  c->width = p.width;
  c->height = p.height;
  // One tick a frame: the exact rate when the input's frame time gave one, else the
  // rounded rate in 90 kHz ticks.
  const bool exact = p.exactFrameRate.num > 0 && p.exactFrameRate.den > 0;
  c->time_base = exact ? EBRational{p.exactFrameRate.den, p.exactFrameRate.num}
                       : EBRational{static_cast<int32_t>(90000.0 / p.frameRate + 0.5), 90000};
  c->gop_size = 12;
  c->sample_aspect_ratio = p.pixelAspect;
  c->me_method = EB_ME_EPZS;
  c->qmin = 2;
  c->qmax = 31;
  c->lmin = 236;
  c->lmax = 3658;
  c->mb_lmin = 236;
  c->mb_lmax = 3658;
  c->max_qdiff = 3;
  c->qcompress = 0.5f;
  c->qblur = 0.5f;
  c->rc_eq = "tex^qComp";
  c->rc_qsquish = 0.0f;
  c->rc_max_rate = 0;
  c->rc_min_rate = 0;
  c->rc_buffer_size = 0;
  c->rc_initial_buffer_occupancy = 0;
  c->rc_buffer_aggressivity = 1.0f;
  c->rc_initial_cplx = 0.0f;
  c->i_quant_factor = -0.8f;
  c->i_quant_offset = 0.0f;
  c->b_quant_factor = 1.25f;
  c->b_quant_offset = 1.25f;
  c->intra_quant_bias = EB_DEFAULT_QUANT_BIAS;
  c->inter_quant_bias = EB_DEFAULT_QUANT_BIAS;
  c->intra_matrix = nullptr;
  c->inter_matrix = nullptr;
  c->pre_me = 0;
  c->me_range = 0;
  c->me_threshold = 0;
  c->mb_threshold = 0;
  c->me_penalty_compensation = 256;
  c->intra_dc_precision = 0;
  c->scenechange_threshold = 0;
  c->frame_skip_threshold = 0;
  c->frame_skip_factor = 0;
  c->frame_skip_exp = 0;
  c->strict_std_compliance = 0;
  c->error_rate = 0;
  c->workaround_bugs = 1;
  c->thread_count = EncoderThreads(p.width, p.height);
  if (p.codecId == EB_CODEC_ID_MPEG1VIDEO) c->mb_decision = 2;
  if (p.codecId == EB_CODEC_ID_MPEG2VIDEO) c->max_b_frames = 2;
  if (p.globalHeader) c->flags |= EB_CODEC_FLAG_GLOBAL_HEADER;
  // The pictures' own; the stream takes the encoder's first format instead where it names one.
  c->pix_fmt = EB_PIX_FMT_YUV420P;
  if (p.codecId == EB_CODEC_ID_MPEG4) LimitMpeg4Stream(c, p);
}

void ffConfigureAudioCodec(EBCodecContext* c, const AudioCodecParameters& p) {
  c->codec_type = EB_CODEC_TYPE_AUDIO;
  c->codec_id = p.codecId;
  c->bit_rate = p.bitRate;
  c->sample_rate = p.sampleRate;
  c->channels = p.channels;
  c->strict_std_compliance = 0;
  c->thread_count = kSoundThreads;
  c->time_base = EBRational{1, p.sampleRate};
}
