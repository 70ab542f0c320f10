#pragma once
// Syncs into "iTunes/iTunes Media/Automatically Add to iTunes" under the user's music folder.

#include "uikit/FileSyncer.h"

class CiTunesSyncer : public CFileSyncer {
 protected:
  bool GetImportFolder(const std::string& file, std::string& folder) const override;
};
