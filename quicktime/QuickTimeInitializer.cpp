/*
 * Pairs InitializeQTML and EnterMovies in the constructor with ExitMovies and TerminateQTML in the
 * destructor, while two atomics shared by all objects hold the version and the live count.
 */
#include "quicktime/QuickTimeInitializer.h"

#include <atomic>

#include "qtml/QuickTime.h"

namespace {
std::atomic<std::int32_t> sQuickTimeVersion{0};
std::atomic<std::int32_t> sInitializationCount{0};
}  // namespace

CQuickTimeInitializer::CQuickTimeInitializer() {
  if (InitializeQTML(0) != noErr) return;
  std::int32_t version = 0;
  if (Gestalt(gestaltQuickTime, &version) == noErr) sQuickTimeVersion = version;
  if (EnterMovies() != noErr) {
    // QTML is already up and the destructor will skip this object, so it is undone here.
    TerminateQTML();
    return;
  }
  m_initialized = true;
  ++sInitializationCount;
}

CQuickTimeInitializer::~CQuickTimeInitializer() {
  // Only what this object entered is left: another filter's QuickTime stays up.
  if (!m_initialized) return;
  ExitMovies();
  TerminateQTML();
  --sInitializationCount;
}

std::int32_t CQuickTimeInitializer::QuickTimeVersion() { return sQuickTimeVersion; }

std::int32_t CQuickTimeInitializer::InitializationCount() { return sInitializationCount; }
