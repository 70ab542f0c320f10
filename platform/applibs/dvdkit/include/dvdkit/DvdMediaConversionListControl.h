#pragma once
// The conversion list with DVDs: Add DVD takes a DVD's VIDEO_TS folder (or the folder or disc
// that holds it) and adds the video files of its titles, in title order. A title's files are
// whole parts of it (the disc splits titles at 1 GB), each converted on its own; the menus
// (VIDEO_TS.VOB, VTS_nn_0.VOB) are left out.

#include <string>
#include <vector>

#include "mediadata2/MediaConversionListControl.h"

class CDvdMediaConversionListControl : public CMediaConversionListControl {
 public:
  CDvdMediaConversionListControl(bool acceptDrops, bool undoable, bool audioOnly);

  void AddDvd() override;
  // The title files of the DVD at `folder`, in order; empty when it holds no DVD video.
  static std::vector<std::string> FindDvdTitles(const std::string& folder);
};
