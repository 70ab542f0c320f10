#pragma once
// QuickTime for the life of a filter object: QTML and the Movie Toolbox are entered when the
// object is made and left when it goes, once for each object that entered them.

#include <cstdint>

class CQuickTimeInitializer {
 public:
  CQuickTimeInitializer();
  CQuickTimeInitializer(const CQuickTimeInitializer&) = delete;
  CQuickTimeInitializer& operator=(const CQuickTimeInitializer&) = delete;
  virtual ~CQuickTimeInitializer();

  bool IsInitialized() const { return m_initialized; }

  // The version Gestalt 'qtim' answered the last time an object initialised QTML
  // (0x07200000 is 7.2); 0 before.
  static std::int32_t QuickTimeVersion();
  // Objects that are initialised now.
  static std::int32_t InitializationCount();

 private:
  bool m_initialized = false;
};
