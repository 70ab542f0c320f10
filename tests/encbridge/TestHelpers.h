#pragma once

#include <map>
#include <string>

#include "encbridge/encbridge_exports.h"

namespace encbridge_test {

// A folder under the system's temporary folder, removed with its files on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a command and gives its standard output; exit status through *status.
std::string RunCommand(const std::string& command, int* status = nullptr);

// The first stream of one type ("v" or "a") as ffprobe reads it: key=value pairs.
std::map<std::string, std::string> ProbeStream(const std::string& file, const char* type);

// A codec context set up as the MPEG-4 exporter sets its video stream's.
void ConfigureVideo(EBCodecContext* c, int width, int height, double fps, bool globalHeader);
void ConfigureAudio(EBCodecContext* c, int rate, int channels);

}  // namespace encbridge_test
