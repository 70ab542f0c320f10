#pragma once
// INI files in the shared data folder, each of which a user may override with a copy of the
// same name below the per-user data folder: when that copy exists it is read instead.

#include <string>

#include "win32/WinTypes.h"

class CIniFile {
 public:
  CIniFile() = default;
  CIniFile(const CIniFile&) = delete;
  CIniFile& operator=(const CIniFile&) = delete;
  virtual ~CIniFile() = default;

  // The per-user path is the user data folder followed by the part of `path` after the shared
  // data folder, when `path` lies in it (case-sensitive); otherwise empty. A path of more than
  // 259 characters is refused (answers false, both paths become empty); a per-user path that
  // would be too long stays empty.
  bool SetPath(const char* path);

  // The value as a scratch string, read from the per-user file when it exists (even when it
  // lacks the key), else from the primary file; at most 1023 characters. A copy of the
  // default when the file, section or key is missing; empty for a null default.
  const char* ReadString(const char* section, const char* key, const char* defaultValue) const;

  const char* Path() const { return m_path; }
  const char* UserPath() const { return m_userPath; }

 private:
  char m_path[MAX_PATH] = {};
  char m_userPath[MAX_PATH] = {};
};

// One value of an INI file, which is borrowed: the caller keeps it alive.
class CIniSetting {
 public:
  CIniSetting(const char* section, const char* key, const CIniFile& file);
  virtual ~CIniSetting() = default;

  virtual const char* GetString(const char* defaultValue) const;

 private:
  std::string m_section;
  std::string m_key;
  const CIniFile& m_file;
};
