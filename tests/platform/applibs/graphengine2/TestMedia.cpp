#include "TestMedia.h"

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
struct SFolder {
  std::string path;
  SFolder() {
    std::string tmpl = (fs::temp_directory_path() / "graphengine2-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path = tmpl;
  }
  ~SFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};
std::mutex gLock;
}  // namespace

const std::string& Folder() {
  static SFolder folder;
  return folder.path;
}

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string Make(const std::string& name, const std::string& args) {
  std::lock_guard<std::mutex> lock(gLock);
  std::string path = Folder() + "/" + name;
  if (fs::exists(path)) return path;
  std::string cmd = "ffmpeg -nostdin -y -v error " + args + " '" + path + "'";
  if (std::system(cmd.c_str()) != 0 || !fs::exists(path)) throw std::runtime_error("ffmpeg failed: " + cmd);
  return path;
}

std::string Shared(const std::string& relative) {
  // A checkout's sibling folder by default; QUORVANE_SHARED_MEDIA names another place.
  const char* env = std::getenv("QUORVANE_SHARED_MEDIA");
  return std::string(env && *env ? env : QUORVANE_SHARED_MEDIA) + "/" + relative;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Truncated(const std::string& path, double fraction, const std::string& name) {
  auto bytes = ReadFile(path);
  bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * fraction));
  std::string out = Folder() + "/" + name;
  WriteFile(out, bytes);
  return out;
}

}  // namespace testmedia
