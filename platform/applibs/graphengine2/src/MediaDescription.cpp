/*
 * Gathers a media file's container and stream facts for showing to a person, and lists the
 * demuxers and decoders that the FFmpeg libraries offer. DescribeMediaFile tests the path, opens
 * it and copies what it finds into strings and numbers of its own, so the description outlives the
 * input context. The lists are built afresh at each call by walking the libraries' registries,
 * then sorted by name.
 */
#include "graphengine2/MediaDescription.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FfUtil.h"

namespace {

using EKind = SStreamDescription::EKind;

EKind KindOf(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return EKind::Video;
    case AVMEDIA_TYPE_AUDIO:
      return EKind::Audio;
    case AVMEDIA_TYPE_SUBTITLE:
      return EKind::Subtitle;
    default:
      return EKind::Other;
  }
}

// A std::string cannot be built from a null pointer, and FFmpeg's long names may be null.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

bool ByName(const SMediaComponent& a, const SMediaComponent& b) { return a.name < b.name; }

std::vector<SMediaComponent> Decoders(AVMediaType type) {
  std::vector<SMediaComponent> list;
  // The iterator keeps its place here and has to start from null.
  void* at = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&at)) {
    // The registry holds encoders too. A codec with several decoders gets an entry for each.
    if (av_codec_is_decoder(codec) && codec->type == type)
      list.push_back({Text(codec->name), Text(codec->long_name)});
  }
  std::sort(list.begin(), list.end(), ByName);
  return list;
}

}  // namespace

// The pointer leads into `streams`, so it holds only until that vector changes; null when no
// stream is of the kind.
const SStreamDescription* SMediaDescription::First(EKind kind) const {
  for (const SStreamDescription& s : streams)
    if (s.kind == kind) return &s;
  return nullptr;
}

int SMediaDescription::Count(EKind kind) const {
  return static_cast<int>(std::count_if(streams.begin(), streams.end(),
                                        [kind](const auto& s) { return s.kind == kind; }));
}

bool DescribeMediaFile(const std::string& path, SMediaDescription& d, std::string& error) {
  // Cleared first, so a description used before carries nothing over. After a failure it still
  // holds the path, and the size if the file passed the tests below.
  d = SMediaDescription{};
  d.path = path;
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes.
  if (::stat(path.c_str(), &st) != 0) {
    error = "there is no such file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "it is not a regular file";
    return false;
  }
  d.size = st.st_size;
  std::string why;
  UInputContext fmt = FfOpenInput(path, why);
  if (!fmt) {
    error = "it cannot be read as a media file (" + why + ")";
    return false;
  }
  d.format = Text(fmt->iformat->name);
  d.formatName = Text(fmt->iformat->long_name);
  if (const AVDictionaryEntry* brand = av_dict_get(fmt->metadata, "major_brand", nullptr, 0))
    d.brand = Text(brand->value);
  // The container's duration is in microseconds: 90500000 becomes 90.5 seconds. An unknown one
  // leaves the field at its default.
  if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
    d.duration = static_cast<double>(fmt->duration) / AV_TIME_BASE;
  d.bitRate = fmt->bit_rate;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* s = fmt->streams[i];
    const AVCodecParameters* par = s->codecpar;
    SStreamDescription sd;
    sd.kind = KindOf(par->codec_type);
    sd.index = static_cast<int>(i);
    sd.codec = avcodec_get_name(par->codec_id);
    if (const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id))
      sd.codecName = Text(desc->long_name);
    sd.bitRate = par->bit_rate;
    if (const AVDictionaryEntry* lang = av_dict_get(s->metadata, "language", nullptr, 0))
      sd.language = Text(lang->value);
    if (sd.kind == EKind::Video) {
      // Cover pictures are no video a person would convert.
      if ((s->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) sd.kind = EKind::Other;
      // A cover picture gets its size and rate as well, since its kind changes only after the
      // branch is taken.
      sd.width = par->width;
      sd.height = par->height;
      // The average rate is preferred where there is one; 30000/1001 comes out as about 29.97.
      const AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
      if (rate.num > 0 && rate.den > 0) sd.frameRate = av_q2d(rate);
    } else if (sd.kind == EKind::Audio) {
      sd.sampleRate = par->sample_rate;
      sd.channels = par->ch_layout.nb_channels;
    }
    d.streams.push_back(std::move(sd));
  }
  return true;
}

std::vector<SMediaComponent> MediaFileParsers() {
  std::vector<SMediaComponent> list;
  void* at = nullptr;
  while (const AVInputFormat* format = av_demuxer_iterate(&at))
    list.push_back({Text(format->name), Text(format->long_name)});
  std::sort(list.begin(), list.end(), ByName);
  return list;
}

std::vector<SMediaComponent> MediaVideoDecoders() { return Decoders(AVMEDIA_TYPE_VIDEO); }

std::vector<SMediaComponent> MediaAudioDecoders() { return Decoders(AVMEDIA_TYPE_AUDIO); }

std::string MediaLibraryVersions() {
  // The version is packed into one integer, a byte each for minor and micro: 0x010203 would read
  // 1.2.3.
  auto version = [](const char* name, unsigned v) {
    return std::string(name) + " " + std::to_string(AV_VERSION_MAJOR(v)) + "." +
           std::to_string(AV_VERSION_MINOR(v)) + "." + std::to_string(AV_VERSION_MICRO(v));
  };
  return version("libavformat", avformat_version()) + ", " +
         version("libavcodec", avcodec_version());
}

std::string DurationText(double seconds) {
  // Written as a negation so that NaN, which fails every comparison, gives the empty text as
  // negatives do.
  if (!(seconds >= 0)) return "";
  // Rounded before it is split, so 59.6 seconds read 1:00 and not 0:60. 3725 seconds read 1:02:05.
  const long long total = std::llround(seconds);
  const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  char text[32];
  if (h > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, s);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", m, s);
  return text;
}
