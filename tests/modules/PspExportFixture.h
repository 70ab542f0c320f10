/*
 * Redirects both configuration folders into the test's own folder and gives access to class
 * factories without going through the registry. A test may call SetEncoder again to change the
 * bridge folder for filters made later.
 */
#pragma once
// pspexport.ax in a fresh registry, with "etc.ini" naming the real bridge.

#include <filesystem>
#include <fstream>
#include <string>

#include "ModuleFixture.h"
#include "com/Activation.h"
#include "support/RunCommand.h"
#include "win32/Library.h"

class PspExport : public ModuleFixture {
 protected:
  void SetUp() override {
    // Runs first because it sets m_folder, on which the paths below are built.
    ModuleFixture::SetUp();
    std::filesystem::create_directories(m_folder + "/common/Quorvane G5");
    std::filesystem::create_directories(m_folder + "/user");
    setenv("XDG_CONFIG_DIRS", (m_folder + "/common").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_folder + "/user").c_str(), 1);
    SetEncoder(QUORVANE_BIN_DIR);
  }
  void SetEncoder(const std::string& folder) {
    // The temporary stream replaces the old content and closes at the end of the statement, so the
    // file is complete on return.
    std::ofstream(m_folder + "/common/Quorvane G5/etc.ini")
        << "[ffMpeg]\nEncoder=" << folder << "\n";
  }

  // A module's class factory for `clsid`, or the failure.
  static HRESULT ClassFactory(HMODULE module, REFCLSID clsid, IClassFactory** factory) {
    auto get = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    if (get == nullptr) return E_UNEXPECTED;
    return get(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory));
  }
};
