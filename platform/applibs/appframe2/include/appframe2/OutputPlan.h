#pragma once
// Where each file of a run is converted to, and what the conversion task is given for it: the
// same for the command line and the window.

#include <string>
#include <utility>
#include <vector>

#include "appframe2/DeviceProfile.h"
#include "appframe2/EncoderChoice.h"
#include "graphengine2/DxTask.h"

// NAME<ext> in `folder` (empty: each file's own folder), unless the run reads that file (the
// file itself, an MP4 converted beside itself, another of the files or of `alsoInputs`) or an
// earlier file of the run goes there; then "NAME (DEVICE)<ext>", "NAME (DEVICE 2)<ext>" and so
// on. `notes` says, per file, why another name was taken (empty when none was).
std::vector<std::string> PlanOutputPaths(const std::vector<std::string>& files,
                                         const std::string& folder, const SDeviceProfile& device,
                                         std::vector<std::string>& notes,
                                         const std::vector<std::string>& alsoInputs = {});

// The task's item for one file: the device's picture, sound and bit rates at `quality`. For
// the QuickTime encoder's device also its codecs, `encoder` or the defaults when null, and the
// picture in the sides the codec takes.
SDxTaskItem DeviceTaskItem(const std::string& source, const std::string& output,
                           const SDeviceProfile& device, EQuality quality, bool overwrite,
                           std::vector<std::pair<std::string, std::string>> tags,
                           const SEncoderChoice* encoder = nullptr);
