/*
 * Makes media for the tests with the ffmpeg tool and libavformat, in one temporary folder per
 * process, and reads, writes and cuts files. Make runs the tool only when the named file is not
 * there yet, so a file's name is its cache key. AudioAfterVideo takes two such files and copies
 * their packets into a third with an unusual layout. Media that can't be made end in a
 * std::runtime_error.
 */
#include "TestMedia.h"
#include "support/TempFolder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace testmedia {
namespace fs = std::filesystem;

namespace {
// Held by Make while ffmpeg runs, so a second thread asking for the same name waits for the
// finished file. It is not recursive: code that holds it must not call Make.
std::mutex gLock;
}  // namespace

// One folder for the process: made media are shared by its tests.
const std::string& Folder() {
  static const CTempFolder folder("graphengine2");
  // The folder object is built once, so after a failure each later call throws as well.
  if (!folder.Made()) throw std::runtime_error("mkdtemp");
  static const std::string path = folder.Path().string();
  return path;
}

std::string Make(const std::string& name, const std::string& args) {
  std::lock_guard<std::mutex> lock(gLock);
  std::string path = Folder() + "/" + name;
  // Only the name is compared: a second call with the same name and other arguments gets the first
  // file.
  if (fs::exists(path)) return path;
  // The arguments go to the shell unquoted, so it splits them into words; the path is quoted.
  // -nostdin keeps ffmpeg from reading the terminal.
  std::string cmd = "ffmpeg -nostdin -y -v error " + args + " '" + path + "'";
  if (std::system(cmd.c_str()) != 0 || !fs::exists(path))
    throw std::runtime_error("ffmpeg failed: " + cmd);
  return path;
}

std::string Shared(const std::string& relative) {
  // A checkout's sibling folder by default; QUORVANE_SHARED_MEDIA names another place.
  const char* env = std::getenv("QUORVANE_SHARED_MEDIA");
  // An empty variable counts as unset; the bare name is a value fixed at build time.
  return std::string(env && *env ? env : QUORVANE_SHARED_MEDIA) + "/" + relative;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  // A file that can't be opened reads as empty, without an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string Truncated(const std::string& path, double fraction, const std::string& name) {
  auto bytes = ReadFile(path);
  // The length is rounded down: 1001 bytes at 0.5 leave 500. A fraction above 1 would pad the copy
  // with zeros.
  bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * fraction));
  std::string out = Folder() + "/" + name;
  WriteFile(out, bytes);
  return out;
}

namespace {

// Copies the video of `videoFile` and then the audio of `audioFile` into one MP4 without
// interleaving: every audio sample lies after every video sample in the file.
bool WriteAudioAfterVideo(const std::string& videoFile, const std::string& audioFile,
                          const std::string& out) {
  AVFormatContext* o = nullptr;
  if (avformat_alloc_output_context2(&o, nullptr, "mp4", out.c_str()) < 0) return false;
  AVFormatContext* in[2] = {nullptr, nullptr};
  // After a first failure `ok` skips the steps that follow, but the release at the end still runs.
  bool ok = avformat_open_input(&in[0], videoFile.c_str(), nullptr, nullptr) >= 0 &&
            avformat_open_input(&in[1], audioFile.c_str(), nullptr, nullptr) >= 0 &&
            avformat_find_stream_info(in[0], nullptr) >= 0 &&
            avformat_find_stream_info(in[1], nullptr) >= 0;
  for (int i = 0; ok && i < 2; ++i) {
    AVStream* s = avformat_new_stream(o, nullptr);
    ok = s && avcodec_parameters_copy(s->codecpar, in[i]->streams[0]->codecpar) >= 0;
    if (ok) {
      // The tag comes from the input's container; 0 lets the MP4 muxer choose its own.
      s->codecpar->codec_tag = 0;
      s->time_base = in[i]->streams[0]->time_base;
    }
  }
  ok = ok && avio_open(&o->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 &&
       avformat_write_header(o, nullptr) >= 0;
  AVPacket* pkt = av_packet_alloc();
  for (int i = 0; ok && i < 2; ++i) {
    while (av_read_frame(in[i], pkt) >= 0) {
      if (pkt->stream_index == 0) {
        // Writing the header may change a stream's time base, so the timestamps are converted to
        // the one the output stream has now.
        av_packet_rescale_ts(pkt, in[i]->streams[0]->time_base, o->streams[i]->time_base);
        pkt->stream_index = i;
        // av_write_frame keeps the order given; av_interleaved_write_frame would sort the packets
        // by time and undo the layout.
        ok = ok && av_write_frame(o, pkt) >= 0;
      }
      av_packet_unref(pkt);
    }
  }
  ok = ok && av_write_trailer(o) >= 0;
  av_packet_free(&pkt);
  for (AVFormatContext*& c : in) avformat_close_input(&c);
  // Freeing the context doesn't close its file, so that comes first.
  if (o->pb) avio_closep(&o->pb);
  avformat_free_context(o);
  return ok;
}

}  // namespace

std::string AudioAfterVideo() {
  std::string out = Folder() + "/audio_after_video.mp4";
  if (fs::exists(out)) return out;
  std::string v =
      Make("only_video.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v mpeg4");
  std::string a = Make("only_audio.m4a", "-f lavfi -i sine=f=440:r=48000:d=2 -c:a aac");
  if (!WriteAudioAfterVideo(v, a, out)) throw std::runtime_error("cannot write " + out);
  return out;
}

}  // namespace testmedia
