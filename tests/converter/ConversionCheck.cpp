/*
 * Starts programs for the end-to-end tests and turns what they write into values a test can
 * compare. The first use builds one temporary folder and points this process's environment
 * variables into it; children inherit them, so Run asks for the folder before it starts anything.
 * Environment also registers the filter modules, through Run, and Make goes through Environment to
 * keep its generated inputs in that folder. The readers run ffprobe, ffmpeg or exiftool on a
 * finished file and pick values out of the printed text.
 */
#include "ConversionCheck.h"
#include "support/Eventually.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SEnvironment {
  CTempFolder folder{"converter-e2e"};
  std::string root = folder.Path().string();

  SEnvironment() {
    if (!folder.Made()) throw std::runtime_error("mkdtemp failed");
    const std::string shared = root + "/xdg";
    const std::string home = root + "/home";
    fs::create_directories(shared + "/Quorvane G5");
    fs::create_directories(home + "/.config");
    fs::create_directories(root + "/media");
    fs::create_directories(root + "/runs");
    // The last argument replaces values from the caller's shell, so a user's own registry and
    // settings stay out of the tests. Only the registry's path is set here; the file is not made.
    setenv("QUORVANE_REGISTRY", (root + "/registry.xml").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", shared.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    std::ofstream ini(shared + "/Quorvane G5/etc.ini");
    ini << "[ffMpeg]\nEncoder=" << QUORVANE_BIN_DIR << "\n";
  }
};

std::mutex gMakeLock;
std::atomic<int> gRunCount{0};

std::string Value(const CProbeValues& r, const std::string& key) {
  auto it = r.find(key);
  return it == r.end() ? std::string() : it->second;
}

const SEnvironment& Folders() {
  static SEnvironment environment;
  return environment;
}

}  // namespace

// Run must ask Folders, not this function, for the folder: the call below would otherwise enter
// the same once_flag again and wait for itself. If a registration throws, the flag stays unset and
// the next caller tries again.
const std::string& Environment() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    for (const char* module : {"pspexport.ax", "mediaexport.ax"}) {
      const SRun r = Run({Bin("regsvr"), Bin(module)});
      if (r.exitCode != 0)
        throw std::runtime_error(std::string("regsvr ") + module + " failed: " + r.out + r.err);
    }
  });
  return Folders().root;
}

// Whatever an earlier caller left under the name is removed, so a name belongs to one test at a
// time; "media" and "runs" are taken by the inputs and by Run's output.
std::string NewFolder(const std::string& name) {
  const std::string path = Environment() + "/" + name;
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

std::string Bin(const std::string& name) { return std::string(QUORVANE_BIN_DIR) + "/" + name; }

std::string Shared(const std::string& relative) {
  const char* over = std::getenv("QUORVANE_SHARED_MEDIA");
  return std::string(over != nullptr && *over != '\0' ? over : QUORVANE_SHARED_MEDIA) + "/" +
         relative;
}

// Sends the output to files, not pipes, so a program that fills both streams cannot block while
// this side only waits for its end. argv needs at least the program's name. A program that cannot
// be started leaves exitCode at -1 and a message in err.
SRun Run(const std::vector<std::string>& argv) {
  const std::string base = Folders().root + "/runs/" + std::to_string(gRunCount++);
  const std::string outPath = base + ".out", errPath = base + ".err";
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  SRun r;
  // Names without a slash, such as ffmpeg, are looked up in PATH; those from Bin are paths and are
  // taken as they are.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    r.err = "cannot start " + argv[0];
    return r;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is told as a shell tells it: SIGKILL, 9, gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadText(outPath);
  r.err = ReadText(errPath);
  return r;
}

SRun Converter(const std::vector<std::string>& args) {
  std::vector<std::string> argv{Bin("converter"), "convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv);
}

std::string Make(const std::string& name, const std::vector<std::string>& args) {
  // Held from the check to the end of ffmpeg, so a second thread asking for the same input waits
  // for the whole file.
  std::lock_guard<std::mutex> lock(gMakeLock);
  const std::string path = Environment() + "/media/" + name;
  // Only the name is compared, so a name must go with the same arguments everywhere, and a test
  // that changes the file changes it for later callers.
  if (fs::exists(path)) return path;
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-y", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  const SRun r = Run(argv);
  if (r.exitCode != 0 || !fs::exists(path))
    throw std::runtime_error("ffmpeg could not make " + name + ": " + r.err);
  return path;
}

std::string AudioVideoInput() {
  return Make("av_640x480.mp4",
              {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30000/1001:duration=2", "-f",
               "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:v",
               "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

std::string VideoOnlyInput() {
  return Make("video_only_25fps.mp4",
              {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=2", "-c:v", "libx264",
               "-preset", "veryfast", "-pix_fmt", "yuv420p"});
}

std::string LongInput() {
  return Make("long_60s.mp4",
              {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=60", "-f", "lavfi",
               "-i", "sine=frequency=440:sample_rate=44100:duration=60", "-c:v", "mpeg4", "-q:v",
               "5", "-c:a", "aac"});
}

std::string SlowInput() {
  return Make("slow_600s.mp4",
              {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=600", "-f", "lavfi",
               "-i", "sine=frequency=440:sample_rate=22050:duration=600", "-c:v", "mpeg4", "-q:v",
               "10", "-c:a", "aac", "-b:a", "32k"});
}

SSignalled SignalWhileWriting(const std::vector<std::string>& args, const std::string& folder,
                              int signal, int waitMs, bool inherited) {
  std::vector<std::string> argv{Bin("converter"), "convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the child gets it back at its default; with
  // inherited the set is empty and nothing is reset.
  if (!inherited) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  SSignalled result;
  const int spawned =
      posix_spawn(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // status stays 0 here, which reads as a normal exit; secondsToEnd at -1 tells that nothing ran.
  if (spawned != 0) return result;
  // The program's interrupt watch holds the signal back on its main thread, which /proc shows;
  // a signal it ignores, or one that cannot be held back, needs no waiting for.
  const auto ready = [pid, signal] {
    if (signal == SIGKILL || signal == SIGSTOP) return true;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool held = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return true;
      // The masks are hexadecimal with signal n at bit n - 1: SIGINT, 2, is 0x2 and SIGTERM, 15,
      // is 0x4000. SigBlk comes before SigIgn in the file, so both have been read when the answer
      // is given.
      if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
        held = held || ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
      if (line.rfind("SigIgn:", 0) == 0) return held;
    }
    return true;  // gone
  };
  Eventually(ready, std::chrono::seconds(60));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (FolderEntries(folder).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  result.seen = FolderEntries(folder);
  const auto signalled = std::chrono::steady_clock::now();
  // Nothing has waited for the child yet, so pid is still its own even if it has ended, and the
  // signal cannot reach another process.
  kill(pid, signal);
  while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  result.secondsToEnd =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  return result;
}

std::string AudioOnlyInput() {
  return Make("audio_only.m4a", {"-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "aac"});
}

// An index of -1, for an absent stream, finds no key and gives an empty string, so the caller's
// comparison fails and not the lookup.
std::string SStreams::Stream(int index, const std::string& key) const {
  return Value(all, "streams.stream." + std::to_string(index) + "." + key);
}

double SStreams::StreamNumber(int index, const std::string& key) const {
  return ProbeNumber(all, "streams.stream." + std::to_string(index) + "." + key);
}

SStreams ReadStreams(const std::string& path) {
  SStreams s;
  s.all =
      ProbeValues(path, {"-show_entries",
                         "format=format_name,duration:format_tags=major_brand:stream=codec_type,"
                         "codec_name,profile,level,width,height,"
                         "sample_rate,channels,start_time,duration,r_frame_rate"});
  s.format = Value(s.all, "format.format_name");
  s.brand = Value(s.all, "format.tags.major_brand");
  s.duration = ProbeNumber(s.all, "format.duration");
  // Streams are numbered from 0 without gaps, so the first index with no codec_type is the end.
  // The first of each kind is kept: sound before picture gives audio 0 and video 1. streamCount
  // takes in other kinds too.
  for (int i = 0; s.all.count("streams.stream." + std::to_string(i) + ".codec_type") != 0; ++i) {
    const std::string type = s.Stream(i, "codec_type");
    if (type == "video" && s.video < 0) s.video = i;
    if (type == "audio" && s.audio < 0) s.audio = i;
    s.streamCount = i + 1;
  }
  return s;
}

bool DecodesCleanly(const std::string& path, std::string& errors) {
  const SRun r = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  errors = r.err;
  // ffmpeg can report damaged frames and still exit with 0, so its error output has to be empty as
  // well.
  return r.exitCode == 0 && r.err.empty();
}

// Reads the file twice, as packets and as decoded frames. They are paired by pts, since packets
// come in decoding order and frames in display order, and the n-th of one need not be the n-th of
// the other.
SKeyFrames ReadKeyFrames(const std::string& path) {
  SKeyFrames k;
  const CProbeValues packets =
      ProbeValues(path, {"-select_streams", "v:0", "-show_entries", "packet=pts,flags"});
  const CProbeValues frames =
      ProbeValues(path, {"-select_streams", "v:0", "-show_entries", "frame=pts,pict_type"});
  std::vector<std::string> flaggedPts, intraPts;
  for (;; ++k.packets) {
    const std::string prefix = "packets.packet." + std::to_string(k.packets) + ".";
    if (packets.count(prefix + "flags") == 0) break;
    if (Value(packets, prefix + "flags").find('K') != std::string::npos) {
      ++k.flagged;
      flaggedPts.push_back(Value(packets, prefix + "pts"));
    }
  }
  for (;; ++k.frames) {
    const std::string prefix = "frames.frame." + std::to_string(k.frames) + ".";
    if (frames.count(prefix + "pict_type") == 0) break;
    if (Value(frames, prefix + "pict_type") == "I") {
      ++k.intra;
      intraPts.push_back(Value(frames, prefix + "pts"));
    }
  }
  // Sorted as text, so "1024" comes before "512"; that is enough, as the search uses the same
  // order and looks only for equal stamps.
  std::sort(flaggedPts.begin(), flaggedPts.end());
  std::sort(intraPts.begin(), intraPts.end());
  for (const std::string& pts : flaggedPts)
    if (!std::binary_search(intraPts.begin(), intraPts.end(), pts)) ++k.flaggedNotIntra;
  for (const std::string& pts : intraPts)
    if (!std::binary_search(flaggedPts.begin(), flaggedPts.end(), pts)) ++k.intraNotFlagged;
  return k;
}

double MaxVolume(const std::string& path) {
  const SRun r = Run({"ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-map", "0:a:0", "-af",
                      "volumedetect", "-f", "null", "-"});
  const std::size_t at = r.err.find("max_volume:");
  if (at == std::string::npos) return 1000;  // no audio was read
  // Skips the 11 characters of "max_volume:"; strtod passes over the blank and stops at the unit,
  // so "max_volume: -17.9 dB" gives -17.9.
  return std::strtod(r.err.c_str() + at + 11, nullptr);
}

std::map<std::string, std::string> ItemList(const std::string& path) {
  return ExifTags(path, "ItemList");
}

std::map<std::string, std::string> ExifTags(const std::string& path, const std::string& group) {
  std::map<std::string, std::string> tags;
  const SRun r = Run({"exiftool", "-a", "-G1", "-s", "-" + group + ":all", path});
  std::istringstream lines(r.out);
  std::string line;
  const std::string prefix = "[" + group + "]";
  while (std::getline(lines, line)) {
    // "[ItemList]      Title                           : value"
    if (line.rfind(prefix, 0) != 0) continue;
    // The first " : " ends the name, so a value may hold the same characters. A tag listed twice
    // keeps its last value.
    const std::size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(prefix.size(), colon - prefix.size());
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    tags[name] = line.substr(colon + 3);
  }
  return tags;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, the same as an empty folder.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorted by bytes, the names can be compared as a list. "clip
  // (PSP 2).mp4" comes before "clip (PSP).mp4", as a blank sorts before a bracket.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace e2e
