#include "BasicUtils/IniFile.h"

#include <cstring>

#include "BasicUtils/Folders.h"
#include "BasicUtils/Scratch.h"
#include "win32/Profile.h"

namespace {

constexpr DWORD kValueBuffer = 1024;

bool CopyPath(char (&to)[MAX_PATH], const char* first, const char* second) {
  std::size_t a = std::strlen(first);
  std::size_t b = std::strlen(second);
  if (a + b > MAX_PATH - 1) return false;
  std::memcpy(to, first, a);
  std::memcpy(to + a, second, b + 1);
  return true;
}

}  // namespace

bool CIniFile::SetPath(const char* path) {
  m_path[0] = '\0';
  m_userPath[0] = '\0';
  if (!path || !CopyPath(m_path, path, "")) return false;
  // Copied at once: the folder texts live in the scratch ring.
  std::string shared = SharedDataFolder();
  // An empty folder would be a prefix of every path.
  if (shared.empty() || std::strncmp(path, shared.c_str(), shared.size()) != 0) return true;
  std::string user = UserDataFolder();
  if (user.empty() || !CopyPath(m_userPath, user.c_str(), path + shared.size()))
    m_userPath[0] = '\0';
  return true;
}

const char* CIniFile::ReadString(const char* section, const char* key,
                                 const char* defaultValue) const {
  const char* fallback = defaultValue ? defaultValue : "";
  // A null section or key would list names rather than read a value.
  if (!section || !key || m_path[0] == '\0') return ScratchCopyN(fallback, kValueBuffer - 1);
  const char* file = m_userPath[0] != '\0' && FileExists(m_userPath) ? m_userPath : m_path;
  char value[kValueBuffer] = {};
  GetPrivateProfileStringA(section, key, fallback, value, kValueBuffer, file);
  return ScratchCopy(value);
}

CIniSetting::CIniSetting(const char* section, const char* key, const CIniFile& file)
    : m_section(section ? section : ""), m_key(key ? key : ""), m_file(file) {}

const char* CIniSetting::GetString(const char* defaultValue) const {
  return m_file.ReadString(m_section.c_str(), m_key.c_str(), defaultValue);
}
