#pragma once
// Syncs into the user's videos folder, or the music folder for an audio-only file.

#include "uikit/FileSyncer.h"

class CWmpSyncer : public CFileSyncer {
 public:
  // Told by the file's extension, without case.
  static bool IsAudioOnlyFile(const char* file);

 protected:
  bool GetImportFolder(const std::string& file, std::string& folder) const override;
};
