#pragma once
// ffprobe's reading of a file, and the ffmpeg tool's decoding of it: the independent readers
// of the files the tests write.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/RunCommand.h"

// Values by the names of ffprobe's flat writer ("format.format_name",
// "streams.stream.0.codec_name", "packets.packet.3.flags"), quotes taken off.
using CProbeValues = std::map<std::string, std::string>;

// Runs `ffprobe -v error -of flat <args> <path>`, each argument one word; empty when ffprobe
// read nothing.
inline CProbeValues ProbeValues(const std::string& path, const std::vector<std::string>& args) {
  std::string command = "ffprobe -v error -of flat";
  for (const std::string& arg : args) command += " " + ShellQuoted(arg);
  CProbeValues values;
  std::istringstream lines(RunCommand(command + " " + ShellQuoted(path)));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    values[line.substr(0, eq)] = value;
  }
  return values;
}

// The entries ("codec_name,width") of the first stream that `which` selects ("v", "a:0"),
// by their bare names; `args` go before them ("-count_packets").
inline CProbeValues ProbeStream(const std::string& path, const std::string& which,
                                const std::string& entries, std::vector<std::string> args = {}) {
  args.insert(args.end(), {"-select_streams", which, "-show_entries", "stream=" + entries});
  const std::string prefix = "streams.stream.0.";
  CProbeValues stream;
  for (const auto& [key, value] : ProbeValues(path, args))
    if (key.rfind(prefix, 0) == 0) stream[key.substr(prefix.size())] = value;
  return stream;
}

// The values alone, one a line in ffprobe's order ("mpeg4\n"): `args` are shell words.
inline std::string ProbeText(const std::string& path, const std::string& args) {
  return RunCommand("ffprobe -v error " + args + " -of default=nw=1:nk=1 " + ShellQuoted(path));
}

// A value as a number, a fraction ("30000/1001") divided out; -1 when it is absent, "N/A" or
// not a number.
inline double ProbeNumber(const CProbeValues& values, const std::string& key) {
  const auto it = values.find(key);
  if (it == values.end()) return -1;
  const char* text = it->second.c_str();
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  if (end == text) return -1;
  if (*end != '/') return number;
  const double divisor = std::strtod(end + 1, nullptr);
  return divisor != 0 ? number / divisor : -1;
}

// The first presentation time and the end (the last packet's time plus its duration) of a
// stream ("v:0", "a:0"), from its packets: exact where a container only estimates the
// duration. Packets that end by time 0 (an encoder's priming, which the edit list cuts off)
// are not shown and do not count. -1 each when the stream has no packet shown.
struct SPacketSpan {
  double start = -1;
  double end = -1;
};

inline SPacketSpan PacketSpan(const std::string& path, const std::string& stream) {
  SPacketSpan span;
  const CProbeValues packets = ProbeValues(
      path, {"-select_streams", stream, "-show_entries", "packet=pts_time,duration_time"});
  bool timed = false;
  for (int i = 0;; ++i) {
    const std::string prefix = "packets.packet." + std::to_string(i) + ".";
    const auto pts = packets.find(prefix + "pts_time");
    if (pts == packets.end()) break;
    if (pts->second == "N/A") continue;
    const double start = ProbeNumber(packets, pts->first);
    const double duration = std::max(0.0, ProbeNumber(packets, prefix + "duration_time"));
    if (start < 0 && start + duration <= 1e-9) continue;  // priming, never shown
    span.start = timed ? std::min(span.start, start) : start;
    span.end = timed ? std::max(span.end, start + duration) : start + duration;
    timed = true;
  }
  return span;
}

// The ffmpeg tool decodes the whole file (its first video and sound streams): what it says,
// empty when it found no fault.
inline std::string DecodeErrors(const std::string& path) {
  return RunCommand("ffmpeg -nostdin -v error -i " + ShellQuoted(path) + " -f null - 2>&1");
}

// The largest lead of one stream over the other, in media time, along the file's bytes, and
// the longest packet: how a player reading the file in order finds it interleaved.
struct SInterleave {
  double lead = -1, longestPacket = 0;
};
inline SInterleave Interleave(const std::string& path) {
  std::istringstream lines(RunCommand(
      "ffprobe -v error -show_entries packet=pos,stream_index,pts_time,duration_time -of csv=p=0 " +
      ShellQuoted(path)));
  std::vector<std::tuple<long long, int, double>> packets;  // position, stream, time
  SInterleave found;
  for (std::string line; std::getline(lines, line);) {
    int stream = 0;
    double time = 0, duration = 0;
    long long pos = 0;
    if (std::sscanf(line.c_str(), "%d,%lf,%lf,%lld", &stream, &time, &duration, &pos) == 4) {
      packets.emplace_back(pos, stream, time);
      found.longestPacket = std::max(found.longestPacket, duration);
    }
  }
  std::sort(packets.begin(), packets.end());
  double reached[2] = {0, 0};
  if (!packets.empty()) found.lead = 0;
  for (const auto& [pos, stream, time] : packets) {
    reached[stream & 1] = time;
    found.lead = std::max(found.lead, std::fabs(reached[0] - reached[1]));
  }
  return found;
}
