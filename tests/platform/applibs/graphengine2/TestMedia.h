#pragma once
// Test inputs made with the ffmpeg tool into a temporary folder, once per test program.

#include <cstdint>
#include <string>
#include <vector>

namespace testmedia {

// The temporary folder of this test program (created on first use, removed at exit).
const std::string& Folder();
// Runs `ffmpeg -y -v error <args> <folder>/<name>` once and answers the file's path.
std::string Make(const std::string& name, const std::string& args);
std::string Shared(const std::string& relative);
std::vector<std::uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// A copy of `path` cut to `fraction` of its length.
std::string Truncated(const std::string& path, double fraction, const std::string& name);
// An MP4 of 2 s whose audio samples all lie after its video samples.
std::string AudioAfterVideo();

}  // namespace testmedia
