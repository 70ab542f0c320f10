#include "ExportMuxer.h"

#include "movie/ByteReader.h"
#include "movie/FileErrors.h"
#include "movie/MovieFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

namespace qtml {

void QuietFFmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}
namespace {

// The process's file creation mask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t CreationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

constexpr std::uint32_t Type(const char (&c)[5]) { return QTFourCC(c); }

// Where, in a movie atom, the level byte of the first H.263 sample description's 'd263'
// atom lies: moov/trak/mdia/minf/stbl/stsd, the 's263' entry (its atoms follow the 78 bytes of
// a picture entry), then 'd263': vendor (4), decoder version (1), level (1), profile (1).
bool FindH263Level(std::span<const std::uint8_t> atoms, size_t base, int depth, size_t& at) {
  static const std::uint32_t kPath[] = {Type("moov"), Type("trak"), Type("mdia"), Type("minf"),
                                        Type("stbl"), Type("stsd"), Type("s263"), Type("d263")};
  CByteReader r(atoms);
  while (r.Remaining() >= 8) {
    size_t start = r.Position();
    std::uint32_t size = 0, type = 0;
    std::span<const std::uint8_t> payload;
    if (!r.U32(size) || !r.U32(type) || size < 8 || !r.Bytes(size - 8, payload)) return false;
    if (type != kPath[depth]) continue;
    size_t payloadAt = base + start + 8;
    if (type == Type("d263")) {
      if (payload.size() < 7) return false;
      at = payloadAt + 5;
      return true;
    }
    size_t skip = type == Type("stsd") ? 8 : type == Type("s263") ? 78 : 0;
    if (payload.size() >= skip &&
        FindH263Level(payload.subspan(skip), payloadAt + skip, depth + 1, at))
      return true;
  }
  return false;
}

OSErr StateH263Level(const std::string& path, int level) {
  std::unique_ptr<CMovieFile> file;
  std::vector<std::uint8_t> movie;
  std::uint64_t offset = 0;
  if (OSErr err = CMovieFile::Open(path, true, file); err != noErr) return err;
  if (OSErr err = file->ReadMovieAtom(movie, offset); err != noErr) return err;
  // A QuickTime movie's H.263 description has no such atom; nothing to state then.
  size_t at = 0;
  if (!FindH263Level(movie, 0, 0, at)) return file->Close();
  movie[at] = std::uint8_t(level);
  std::uint64_t size = movie.size();
  if (OSErr err = file->WriteMovieAtom(movie, offset, size); err != noErr) return err;
  return file->Close();
}

}  // namespace

CExportMuxer::~CExportMuxer() { Abandon(); }

OSErr CExportMuxer::Create(const SExportProfile& profile, const std::string& path) {
  Abandon();
  if (path.empty() || path.back() == '/') return bdNamErr;
  std::string::size_type slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;
  // Only a file is replaced: a device, a pipe or a folder of that name stays as it is.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return dupFNErr;

  // Hidden, beside the output so that the rename stays on one file system; the name is cut
  // so that the suffix still fits a file name.
  std::string pattern = folder + "/." + name.substr(0, 200) + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkstemp(buffer.data());
  if (fd < 0) return CreationErrorFromErrno(errno);
  ::fchmod(fd, 0666 & ~CreationMask());
  ::close(fd);
  m_temporary = buffer.data();
  m_path = path;
  m_profile = &profile;

  if (avformat_alloc_output_context2(&m_format, nullptr, profile.muxer, nullptr) < 0 || !m_format)
    return memFullErr;
  // The file protocol only, so that no part of a name is read as a protocol or an option.
  std::string url = "file:" + m_temporary;
  m_format->url = av_strdup(url.c_str());
  m_format->protocol_whitelist = av_strdup("file");
  if (!m_format->url || !m_format->protocol_whitelist) return memFullErr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  int err = avio_open2(&m_format->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
  av_dict_free(&options);
  if (err < 0) return FileErrorFrom(err);
  return noErr;
}

bool CExportMuxer::GlobalHeader() const {
  return m_format && (m_format->oformat->flags & AVFMT_GLOBALHEADER);
}

int CExportMuxer::AddStream(const AVCodecContext* encoder, AVRational frameRate,
                            std::uint16_t language) {
  if (!m_format || m_begun || !encoder) return -1;
  AVStream* stream = avformat_new_stream(m_format, nullptr);
  if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0) return -1;
  const char code[4] = {char(0x60 + (language >> 10 & 0x1F)), char(0x60 + (language >> 5 & 0x1F)),
                        char(0x60 + (language & 0x1F)), '\0'};
  const bool letters = std::all_of(code, code + 3, [](char c) { return c >= 'a' && c <= 'z'; });
  if (language >= 0x400 && language != kQTUndeterminedLanguage && letters &&
      av_dict_set(&stream->metadata, "language", code, 0) < 0)
    return -1;
  stream->time_base = encoder->time_base;
  if (frameRate.num > 0) {
    stream->avg_frame_rate = frameRate;
    stream->r_frame_rate = frameRate;
  }
  return stream->index;
}

OSErr CExportMuxer::Begin() {
  if (!m_format || m_begun) return paramErr;
  AVDictionary* options = nullptr;
  if (m_profile->movieFirst) av_dict_set(&options, "movflags", "+faststart", 0);
  if (m_profile->brand) av_dict_set(&options, "brand", m_profile->brand, 0);
  // The file names no muxer library of its own ("encoder" user data); its creation time is
  // now.
  m_format->flags |= AVFMT_FLAG_BITEXACT;
  // The sound's packets come in bursts, some twelve seconds behind, from its segments'
  // encoders (ffsound/SegmentedAudio.h): the interleaving waits longer than that for them.
  m_format->max_interleave_delta = 30 * int64_t(AV_TIME_BASE);
  av_dict_set(&m_format->metadata, "creation_time", "now", 0);
  int err = avformat_write_header(m_format, &options);
  av_dict_free(&options);
  if (err < 0) return FileErrorFrom(err);
  m_begun = true;
  return noErr;
}

OSErr CExportMuxer::WritePacket(AVPacket* packet, int streamIndex, AVRational timeBase) {
  if (!m_begun || streamIndex < 0 || unsigned(streamIndex) >= m_format->nb_streams) return paramErr;
  AVStream* stream = m_format->streams[streamIndex];
  av_packet_rescale_ts(packet, timeBase, stream->time_base);
  packet->stream_index = streamIndex;
  int err = av_interleaved_write_frame(m_format, packet);
  return err < 0 ? FileErrorFrom(err) : noErr;
}

OSErr CExportMuxer::Finish() {
  if (!m_begun) return paramErr;
  int err = av_write_trailer(m_format);
  if (err >= 0 && m_format->pb->error < 0) err = m_format->pb->error;
  int closed = avio_closep(&m_format->pb);
  if (err >= 0) err = closed;
  avformat_free_context(m_format);
  m_format = nullptr;
  m_begun = false;
  OSErr result = err < 0 ? FileErrorFrom(err) : noErr;
  if (result == noErr && m_h263Level > 0) result = StateH263Level(m_temporary, m_h263Level);
  // On the disk before it takes the output's name.
  if (result == noErr) {
    int fd = ::open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) result = FileErrorFromErrno(errno);
    if (fd >= 0) ::close(fd);
  }
  if (result == noErr && ::rename(m_temporary.c_str(), m_path.c_str()) != 0)
    result = FileErrorFromErrno(errno);
  if (result == noErr) m_temporary.clear();
  Abandon();
  return result;
}

void CExportMuxer::Abandon() {
  if (m_format) {
    if (m_format->pb) avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    m_format = nullptr;
  }
  m_begun = false;
  if (!m_temporary.empty()) {
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
  }
}

}  // namespace qtml
