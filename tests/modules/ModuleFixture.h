#pragma once
// A fresh registry store per test, and the views of it the module tests compare.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "com/Com.h"
#include "com/Registry.h"
#include "support/TempFolder.h"

class ModuleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_temp.Made());
    m_folder = m_temp.Path().string();
    m_store = m_folder + "/registry.xml";
    setenv("QUORVANE_REGISTRY", m_store.c_str(), 1);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    CoUninitialize();
    unsetenv("QUORVANE_REGISTRY");
  }

  // Runs a tool of the build with the test's store; its exit code.
  int RunTool(const std::string& args, const std::string& workingFolder) const {
    const std::string command = "cd '" + workingFolder + "' && QUORVANE_REGISTRY='" + m_store +
                                "' '" + QUORVANE_BIN_DIR + "/" + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Copies a built module into the test's folder under `relative`; its resolved path.
  std::string CopyModule(const std::string& builtName, const std::string& relative) const {
    const std::filesystem::path target = std::filesystem::path(m_folder) / relative;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(std::string(QUORVANE_BIN_DIR) + "/" + builtName, target);
    return std::filesystem::canonical(target).string();
  }

  CTempFolder m_temp{"quorvane-modules"};
  std::string m_folder;
  std::string m_store;
};

// Every key below HKEY_CLASSES_ROOT, by path.
inline void CollectKeys(HKEY key, const std::string& path, std::set<std::string>& keys) {
  for (DWORD index = 0;; ++index) {
    char name[MAX_PATH];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    const std::string child = path.empty() ? name : path + "\\" + name;
    keys.insert(child);
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      CollectKeys(sub, child, keys);
      RegCloseKey(sub);
    }
  }
}

inline std::set<std::string> AllKeys() {
  std::set<std::string> keys;
  CollectKeys(HKEY_CLASSES_ROOT, "", keys);
  return keys;
}

// A text value ("" names the default value); nothing when the key or value is missing.
inline std::optional<std::string> QueryText(const std::string& keyPath, const char* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  char data[1024];
  DWORD size = sizeof data;
  DWORD type = 0;
  const LONG r =
      RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ || size == 0) return std::nullopt;
  return std::string(data, size - 1);
}
