#include "MediaFileProbe.h"

#include "FfUtil.h"
#include "ReadResync.h"
#include "StampRate.h"

extern "C" {
#include <libavutil/display.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// 65536 is 1.0 and gives 1. A 45 degree turn has entries of about 46341 (0.707), which also count
// as 1 or -1, so such a matrix ends up with four non-zero signs and OrientationOf rejects it.
int SignOf(std::int32_t fixed) {
  // 16.16 fixed point; anything below a half counts as zero.
  if (fixed > 32768) return 1;
  if (fixed < -32768) return -1;
  return 0;
}

// Entries 0, 1, 3 and 4 of the 3x3 matrix hold the turn; the others are projection and offset and
// are ignored. A quarter turn such as 0, 65536, -65536, 0 becomes {0, 1, -1, 0} and passes as
// swapped. Missing or short side data gives the identity.
SOrientation OrientationOf(const AVStream* st) {
  SOrientation o;
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(std::int32_t)) return o;
  std::int32_t m[9];
  std::memcpy(m, data, sizeof(m));
  SOrientation r{SignOf(m[0]), SignOf(m[1]), SignOf(m[3]), SignOf(m[4])};
  // Only signed permutations (quarter turns and mirrors) are applied.
  bool straight = r.a != 0 && r.d != 0 && r.b == 0 && r.c == 0;
  bool swapped = r.a == 0 && r.d == 0 && r.b != 0 && r.c != 0;
  return straight || swapped ? r : o;
}

// The signs are tested first, so av_q2d never divides by zero. A rate of 90000/1, which is really
// a clock tick, falls outside the range.
bool Usable(AVRational r) {
  return r.num > 0 && r.den > 0 && av_q2d(r) >= 1.0 && av_q2d(r) <= 240.0;
}

// The average rate comes first. r_frame_rate is FFmpeg's guess from the time stamps and can be a
// multiple of the true rate, hence its tighter limit: with no average, 240/1 is usable but still
// gives way to 30/1.
SRational FrameRateOf(const AVStream* st) {
  if (Usable(st->avg_frame_rate)) return {st->avg_frame_rate.num, st->avg_frame_rate.den};
  if (Usable(st->r_frame_rate) && av_q2d(st->r_frame_rate) <= 120.0)
    return {st->r_frame_rate.num, st->r_frame_rate.den};
  return {30, 1};
}

// The ISO 639-2 codes whose bibliographic form (as Matroska files carry them) differs from the
// terminology form that MPEG-4 files take.
constexpr std::pair<const char*, const char*> kBibliographic[] = {
    {"alb", "sqi"}, {"arm", "hye"}, {"baq", "eus"}, {"bur", "mya"}, {"chi", "zho"},
    {"cze", "ces"}, {"dut", "nld"}, {"fre", "fra"}, {"geo", "kat"}, {"ger", "deu"},
    {"gre", "ell"}, {"ice", "isl"}, {"mac", "mkd"}, {"mao", "mri"}, {"may", "msa"},
    {"per", "fas"}, {"rum", "ron"}, {"slo", "slk"}, {"tib", "bod"}, {"wel", "cym"}};

// A stream's language tag as three lower-case letters of ISO 639-2/T; empty for none, "und"
// or anything else (a two-letter or regional tag names no code here).
std::string LanguageOf(const AVStream* st) {
  const AVDictionaryEntry* tag = av_dict_get(st->metadata, "language", nullptr, 0);
  if (tag == nullptr || std::strlen(tag->value) != 3) return {};
  std::string code;
  for (const char* c = tag->value; *c; ++c) {
    const char lower = char(std::tolower(static_cast<unsigned char>(*c)));
    if (lower < 'a' || lower > 'z') return {};
    code += lower;
  }
  for (const auto& [bibliographic, terminology] : kBibliographic)
    if (code == bibliographic) return terminology;
  return code == "und" ? std::string() : code;
}

// An unknown start is passed on unscaled so that callers can test for it. A start of 3600 ticks at
// 1/90000 is 0.04 s, or 400000 units.
std::int64_t StreamStart(const AVStream* st) {
  if (st->start_time == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  return av_rescale_q(st->start_time, st->time_base, kUnitsBase);
}

// The sum is made in stream ticks and rescaled once, so rounding happens once. With start 3600 and
// duration 900000 at 1/90000 the end is 100400000 units. An unknown start counts as 0.
std::int64_t StreamEnd(const AVStream* st) {
  if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) return AV_NOPTS_VALUE;
  std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  return av_rescale_q(start + st->duration, st->time_base, kUnitsBase);
}

// Reads packets (without decoding) to find the end of the used streams, within a time budget.
// A scan's time budget, also while a read finds no packet at all (gigabytes of zeros), on top of
// the caller's interrupt.
struct SScanBudget {
  std::chrono::steady_clock::time_point deadline;
  const AVIOInterruptCB* outer;
  // Static, so that it fits FFmpeg's plain C callback; a non-zero answer makes a blocked read give
  // up. The caller's interrupt, or its callback, may be null.
  static int Spent(void* opaque) {
    const auto* b = static_cast<const SScanBudget*>(opaque);
    if (std::chrono::steady_clock::now() > b->deadline) return 1;
    return b->outer && b->outer->callback ? b->outer->callback(b->outer->opaque) : 0;
  }
};

std::int64_t ScanEnd(const std::string& path, const SMediaFileInfo& info,
                     const AVIOInterruptCB* interrupt) {
  std::string error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  SScanBudget budget{deadline, interrupt};
  const AVIOInterruptCB spent{&SScanBudget::Spent, &budget};
  UInputContext fmt = FfOpenInput(path, error, &spent);
  if (!fmt) return AV_NOPTS_VALUE;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    bool used = static_cast<int>(i) == info.videoStream || static_cast<int>(i) == info.audioStream;
    fmt->streams[i]->discard = used ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  UPacket pkt(av_packet_alloc());
  std::int64_t end = AV_NOPTS_VALUE;
  CReadResync resync(path);
  const bool fold = CClockFold::Needed(fmt.get());
  CClockFold folds[2];
  for (int n = 0;; ++n) {
    int err = av_read_frame(fmt.get(), pkt.get());
    if (err < 0) {
      // The file goes on past damage before its end, as the readers take it.
      if (resync.After(fmt.get(), err)) {
        for (CClockFold& f : folds) f.Resynced();
        continue;
      }
      // An interrupt or the budget spent: no figure rather than a short one.
      if (SScanBudget::Spent(&budget)) return AV_NOPTS_VALUE;
      break;
    }
    resync.Read();
    const AVStream* st = fmt->streams[pkt->stream_index];
    if (fold) folds[pkt->stream_index == info.videoStream ? 0 : 1].Apply(*pkt, st->time_base);
    std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE) {
      std::int64_t e =
          av_rescale_q(ts + std::max<std::int64_t>(pkt->duration, 0), st->time_base, kUnitsBase);
      if (end == AV_NOPTS_VALUE || e > end) end = e;
    }
    av_packet_unref(pkt.get());
    if ((n & 255) == 0 && std::chrono::steady_clock::now() > deadline) return AV_NOPTS_VALUE;
  }
  return end;
}

// The codec's name, or the container's tag for one FFmpeg does not know.
std::string CodecName(const AVCodecParameters& par) {
  if (par.codec_id != AV_CODEC_ID_NONE) return avcodec_get_name(par.codec_id);
  char tag[16];
  std::snprintf(tag, sizeof tag, "0x%04X", par.codec_tag);
  return std::string("an unknown codec, tag ") + tag;
}

// Tests what the path is before anything opens it: a FIFO or a device could block the open or
// never end.
std::string FileProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
  if (!S_ISREG(st.st_mode))
    return std::string("it is ") +
           (S_ISFIFO(st.st_mode)   ? "a FIFO (a named pipe)"
            : S_ISSOCK(st.st_mode) ? "a socket"
                                   : "a device") +
           ", not a regular file; only files can be converted";
  // A trial open that finds missing read permission while errno can still name it. O_NONBLOCK
  // keeps it from waiting should the path have become a FIFO since the stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  if (st.st_size == 0) return "the file is empty";
  return {};
}

}  // namespace

bool ProbeMediaFile(const std::string& path, SMediaFileInfo& info, std::string& error,
                    const AVIOInterruptCB* interrupt) {
  info = SMediaFileInfo{};
  info.path = path;
  auto fail = [&](const std::string& reason) {
    error = "Cannot open \"" + path + "\": " + reason;
    return false;
  };
  if (std::string problem = FileProblem(path); !problem.empty()) return fail(problem);

  std::string ffError;
  UInputContext fmt = FfOpenInput(path, ffError, interrupt);
  if (!fmt) return fail("not a media file that can be read (" + ffError + ")");

  std::string decoderProblem;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* st = fmt->streams[i];
    const AVCodecParameters* par = st->codecpar;
    bool decodable = avcodec_find_decoder(par->codec_id) != nullptr;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && info.videoStream < 0) {
      // Cover art is stored as a one-picture video stream; it is not the file's video.
      if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
      if (!decodable || par->width <= 0 || par->height <= 0) {
        decoderProblem =
            std::string("no decoder for its ") + avcodec_get_name(par->codec_id) + " video";
        // No picture of it decodes far enough to give its size.
        if (info.videoProblem.empty())
          info.videoProblem = decodable ? "its video cannot be read"
                                        : "there is no decoder for its video (stream " +
                                              std::to_string(i) + ", " + CodecName(*par) + ")";
        continue;
      }
      info.videoStream = static_cast<int>(i);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && info.audioStream < 0) {
      if (!decodable || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) {
        decoderProblem =
            std::string("no decoder for its ") + avcodec_get_name(par->codec_id) + " audio";
        if (info.audioProblem.empty())
          info.audioProblem =
              "the sound (stream " + std::to_string(i) + ", " + CodecName(*par) +
              ") cannot be decoded: " +
              (decodable ? "its format is incomplete" : "there is no decoder for it");
        continue;
      }
      info.audioStream = static_cast<int>(i);
    }
  }
  if (!info.HasVideo() && !info.HasAudio())
    return fail(decoderProblem.empty() ? "it holds no video or audio stream" : decoderProblem);
  if (info.HasAudio()) info.audioProblem.clear();
  if (info.HasVideo()) info.videoProblem.clear();

  std::int64_t origin = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
  for (int index : {info.videoStream, info.audioStream}) {
    if (index < 0) continue;
    const AVStream* st = fmt->streams[index];
    std::int64_t s = StreamStart(st), e = StreamEnd(st);
    if (s != AV_NOPTS_VALUE && (origin == AV_NOPTS_VALUE || s < origin)) origin = s;
    if (e != AV_NOPTS_VALUE && (end == AV_NOPTS_VALUE || e > end)) end = e;
  }
  if (origin == AV_NOPTS_VALUE)
    origin = fmt->start_time == AV_NOPTS_VALUE
                 ? 0
                 : av_rescale_q(fmt->start_time, AV_TIME_BASE_Q, kUnitsBase);
  if (end == AV_NOPTS_VALUE && fmt->duration > 0) {
    std::int64_t start = fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time;
    end = av_rescale_q(start + fmt->duration, AV_TIME_BASE_Q, kUnitsBase);
  }
  // Where the clock may start again midway, the end estimated from the time stamps can fall
  // short; the scan follows the restarts (its budget spent, the estimate stands).
  if (CClockFold::Needed(fmt.get())) {
    std::int64_t scanned = ScanEnd(path, info, interrupt);
    if (scanned != AV_NOPTS_VALUE) end = scanned;
  } else if (end == AV_NOPTS_VALUE) {
    end = ScanEnd(path, info, interrupt);
  }
  info.origin = origin;
  info.duration = end == AV_NOPTS_VALUE || end <= origin ? -1 : end - origin;

  if (info.HasVideo()) {
    const AVStream* st = fmt->streams[info.videoStream];
    info.codedWidth = st->codecpar->width;
    info.codedHeight = st->codecpar->height;
    info.colourMatrix = st->codecpar->color_space;
    info.colourPrimaries = st->codecpar->color_primaries;
    info.colourTransfer = st->codecpar->color_trc;
    info.orientation = OrientationOf(st);
    const SRational header = FrameRateOf(st);
    info.frameRate = TrueFrameRate(header, RateFromStamps(fmt.get(), info.videoStream));
    info.rateFromStamps = info.frameRate.num != header.num || info.frameRate.den != header.den;
    AVRational sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio
                                                     : st->codecpar->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    std::int64_t w = std::int64_t(info.codedWidth) * sar.num,
                 h = std::int64_t(info.codedHeight) * sar.den;
    info.displayWidth = info.codedWidth;
    info.displayHeight = info.codedHeight;
    if (info.orientation.SwapsAxes()) {
      std::swap(w, h);
      std::swap(info.displayWidth, info.displayHeight);
    }
    int num = 0, den = 0;
    av_reduce(&num, &den, w, h, 1 << 20);
    info.displayAspect = {num, den};
    info.videoLanguage = LanguageOf(st);
  }
  if (info.HasAudio()) {
    const AVCodecParameters* par = fmt->streams[info.audioStream]->codecpar;
    info.sampleRate = par->sample_rate;
    info.channels = par->ch_layout.nb_channels;
    info.audioCodec = CodecName(*par);
    info.audioLanguage = LanguageOf(fmt->streams[info.audioStream]);
  }
  return true;
}
