#include "TestHelpers.h"

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace encbridge_test {

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::map<std::string, std::string> ProbeStream(const std::string& file, const char* type) {
  std::string out = RunCommand(std::string("ffprobe -v error -select_streams ") + type +
                               ":0 -show_entries stream=codec_name,nb_frames,duration,width,height,"
                               "sample_rate,channels -of default=nw=1 '" +
                               file + "'");
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

void ConfigureVideo(EBCodecContext* c, int width, int height, double fps, bool globalHeader) {
  VideoCodecParameters p;
  p.bitRate = 1000000;
  p.width = width;
  p.height = height;
  p.frameRate = fps;
  p.globalHeader = globalHeader;
  ffConfigureVideoCodec(c, p);
}

void ConfigureAudio(EBCodecContext* c, int rate, int channels) {
  ffConfigureAudioCodec(c, {EB_CODEC_ID_AAC, 96000, rate, channels});
}

}  // namespace encbridge_test
