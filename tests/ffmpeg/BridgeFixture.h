#pragma once
// Points the shared and per-user data folders at temporary folders and writes "etc.ini".

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ffmpeg/Kernel32Library.h"
#include "support/TempFolder.h"
#include "win32/Library.h"

class BridgeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Made());
    m_root = m_folder.Path();
    std::filesystem::create_directories(m_root / "common");
    std::filesystem::create_directories(m_root / "user");
    setenv("XDG_CONFIG_DIRS", (m_root / "common").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_root / "user").c_str(), 1);
    // A bridge of an earlier test may have set the process's library folder (its stub's).
    CKernel32Library().SetDllDirectory(nullptr);
  }
  static std::string Stubs(const char* which) { return std::string(BRIDGE_STUBS) + "/" + which; }

  void WriteIni(const std::string& text, bool user = false) {
    auto folder =
        user ? m_root / "user" / "Quorvane G5" / "Common" : m_root / "common" / "Quorvane G5";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "etc.ini") << text;
  }
  void RemoveIni() {
    std::filesystem::remove(m_root / "user" / "Quorvane G5" / "Common" / "etc.ini");
    std::filesystem::remove(m_root / "common" / "Quorvane G5" / "etc.ini");
  }
  void SetEncoder(const std::string& folder, bool user = false) {
    WriteIni("[ffMpeg]\nEncoder=" + folder + "\n", user);
  }

  // A counter the stub library keeps, read through its own handle.
  static int StubValue(const std::string& folder, const char* name) {
    HMODULE module = LoadLibraryA((folder + "/encbridge.so").c_str());
    if (!module) return -1;
    auto fn = reinterpret_cast<int (*)()>(GetProcAddress(module, name));
    int value = fn ? fn() : -1;
    FreeLibrary(module);
    return value;
  }

  CTempFolder m_folder{"bridge"};
  std::filesystem::path m_root;
};
