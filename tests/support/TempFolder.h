#pragma once
// The one temporary folder of the tests: a fresh folder under the system's temporary folder
// (mkdtemp, so tests running at once never share one), removed with everything in it when
// its holder goes. A test or fixture holds one and names its files in it.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class CTempFolder {
 public:
  // `prefix` names the folder after its tests, for whoever finds one left by a killed run.
  explicit CTempFolder(const std::string& prefix = "quorvane") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~CTempFolder() {
    std::error_code ignored;
    if (!m_path.empty() && !m_keep) std::filesystem::remove_all(m_path, ignored);
  }
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  // Leaves the folder in place, for a person to look at what a test wrote.
  void Keep() { m_keep = true; }

  // False when no folder could be made; every path is then empty.
  bool Made() const { return !m_path.empty(); }
  const std::filesystem::path& Path() const { return m_path; }
  // The path of `name` (which may hold subfolders) inside the folder.
  std::string File(const std::string& name) const { return (m_path / name).string(); }
  // Writes `bytes` to `name`, making its subfolders; the file's path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = m_path / name;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path.string();
  }

 private:
  std::filesystem::path m_path;
  bool m_keep = false;
};

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}
