/*
 * Turns source files and a device profile into output paths, and then into conversion task items.
 * Planning gives each source a path that matches neither an input nor an output planned earlier in
 * the same call; the item builder then puts the profile's rates, picture size and stream needs
 * around one such path. The two functions share no state, so the caller carries each path from the
 * first to the second. Planning does not look for files that merely exist on disk; the overwrite
 * flag travels in the item instead.
 */
#include "appframe2/OutputPlan.h"

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// Makes two spellings of one path compare equal. The weak form accepts a path whose last parts do
// not exist yet, as is usual for an output; on an error the path is compared as it was given.
std::string Canonical(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  return (ec ? path : canonical).string();
}

}  // namespace

std::vector<std::string> PlanOutputPaths(const std::vector<std::string>& files,
                                         const std::string& outputFolder,
                                         const SDeviceProfile& device,
                                         std::vector<std::string>& notes,
                                         const std::vector<std::string>& alsoInputs) {
  std::set<std::string> taken;
  for (const std::string& file : files) taken.insert(Canonical(file));
  for (const std::string& file : alsoInputs) taken.insert(Canonical(file));
  // Copied before outputs join the set, so that a note can tell a clash with an input from one
  // with an earlier output.
  const std::set<std::string> inputs = taken;
  std::vector<std::string> outputs;
  notes.assign(files.size(), {});
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path input(files[i]);
    fs::path folder = outputFolder.empty() ? input.parent_path() : fs::path(outputFolder);
    // A source given as a bare name has an empty parent path.
    if (folder.empty()) folder = ".";
    const std::string stem = input.stem().string();
    fs::path output = folder / (stem + device.extension);
    const fs::path wanted = output;
    // With a device X and extension .mp4, a.avi, a.mov and a.mkv in one folder become "a.mp4", "a
    // (X).mp4" and "a (X 2).mp4": the number appears from the second retry on.
    for (int n = 1; taken.count(Canonical(output)) != 0; ++n)
      output = folder / (stem + " (" + device.name + (n > 1 ? " " + std::to_string(n) : "") + ")" +
                         device.extension);
    if (output != wanted)
      notes[i] = "named so, since " + wanted.filename().string() +
                 (inputs.count(Canonical(wanted)) ? " is a file this run converts"
                                                  : " is written by an earlier file of this run");
    taken.insert(Canonical(output));
    outputs.push_back(output.string());
  }
  return outputs;
}

SDxTaskItem DeviceTaskItem(const std::string& source, const std::string& output,
                           const SDeviceProfile& device, EQuality quality, bool overwrite,
                           std::vector<std::pair<std::string, std::string>> tags,
                           const SEncoderChoice* encoder) {
  const SBitRates& rates = device.RatesFor(quality);
  SDxTaskItem item;
  item.source = source;
  item.exportFilter = device.exportFilter;
  item.output = output;
  item.overwrite = overwrite;
  item.videoBitRate = rates.video;
  item.audioBitRate = rates.audio;
  item.quality = rates.quality;
  if (!device.pictures.empty()) {
    item.width = device.pictures.front().width;
    item.height = device.pictures.front().height;
    item.frameRate = device.pictures.front().frameRate;
  }
  // These values stay for a device without an encoder choice and for a codec that has no table
  // entry.
  ESideRule sides = ESideRule::Even;
  SPictureLimit largest{};
  if (device.encoder) {
    const SEncoderChoice choice = encoder != nullptr ? *encoder : DefaultEncoderChoice();
    item.videoCodec = choice.videoCodec;
    item.audioFormat = choice.audioFormat;
    item.keyFrameRate = choice.keyFrameRate;
    if (const SEncoderCodec* codec = EncoderCodecOf(choice.videoCodec)) {
      sides = codec->sides;
      largest = codec->largest;
    }
  }
  // Exact pictures keep that size whatever the source; the others follow the source's.
  if (!device.pictures.empty() && (device.fit == EPictureFit::Inside || device.keepSourceRate)) {
    const SDeviceProfile* profile = &device;  // the table lives as long as the program
    // Everything is captured by value because the item outlives this call. The profile is held by
    // pointer, so `device` must not be a temporary.
    item.choosePicture = [profile, sides, largest](int w, int h, double rate, int& width,
                                                   int& height, double& frameRate) {
      const SPictureChoice choice = profile->ChoosePicture(w, h, rate, sides, largest);
      width = choice.width;
      height = choice.height;
      // A rate the device takes goes on as the file has it, exactly (24000/1001 stays so);
      // only one that must be reduced is handed over as a number.
      frameRate = profile->keepSourceRate && choice.frameRate == rate ? 0 : choice.frameRate;
    };
  }
  item.audioRate = static_cast<int>(device.audioRate);
  item.audioChannels = device.audioChannels;
  item.silentAudio = device.needsAudio;
  item.needsVideo = device.needsVideo;
  item.exportSettings = device.ExportSettings(quality);
  item.tags = std::move(tags);
  return item;
}
