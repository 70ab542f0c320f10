/*
 * Gives a test a scratch directory that lives as long as its object, plus helpers that read and
 * write whole files as bytes.
 */
#pragma once
// A temporary folder for one test, removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class CTempFolder {
 public:
  CTempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvane-tags-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name only on success; an empty
    // mPath marks failure.
    if (::mkdtemp(pattern.data()) != nullptr) mPath = pattern;
  }
  ~CTempFolder() {
    std::error_code ignored;
    // The error_code overload reports failures without throwing out of the destructor.
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
  }
  // A copy's destructor would delete the folder while the original still uses it.
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  const std::filesystem::path& Path() const { return mPath; }
  std::string File(const std::string& name) const { return (mPath / name).string(); }

 private:
  std::filesystem::path mPath;
};

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives an empty vector, just like an empty file.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}
