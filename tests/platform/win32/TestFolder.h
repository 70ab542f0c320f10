/*
 * Gives a test a private directory and a changed environment for as long as an object lives:
 * constructors make the change, destructors undo it.
 */
#pragma once
// A temporary folder removed with its contents, and scoped environment variables.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

class CTestFolder {
 public:
  CTestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "win32-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place. If it fails, mPath stays empty and the
    // destructor removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) mPath = pattern;
  }
  ~CTestFolder() {
    std::error_code ignored;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
  }
  CTestFolder(const CTestFolder&) = delete;
  CTestFolder& operator=(const CTestFolder&) = delete;

  const std::string& Path() const { return mPath; }
  std::string operator/(const std::string& name) const { return mPath + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = *this / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  std::string mPath;
};

class StEnv {
 public:
  StEnv(const char* name, const char* value) : mName(name) {
    // The old value is copied first, since setenv may invalidate getenv's pointer. No mOld means
    // the variable was unset, which is not the same as empty.
    if (const char* old = std::getenv(name)) mOld = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~StEnv() {
    if (mOld)
      ::setenv(mName.c_str(), mOld->c_str(), 1);
    else
      ::unsetenv(mName.c_str());
  }
  StEnv(const StEnv&) = delete;
  StEnv& operator=(const StEnv&) = delete;

 private:
  std::string mName;
  std::optional<std::string> mOld;
};
