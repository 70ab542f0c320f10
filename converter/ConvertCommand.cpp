#include "converter/ConvertCommand.h"

#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

#include <CLI/CLI.hpp>

#include "BasicUtils/Broadcaster.h"
#include "appframe2/DeviceProfile.h"
#include "appframe2/EncoderChoice.h"
#include "appframe2/OutputPlan.h"
#include "com/Activation.h"
#include "com/Com.h"
#include "converter/ConsoleReporter.h"
#include "converter/TagNames.h"
#include "exportfilter/FileFailure.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/DxTask.h"
#include "tags/TagMaps.h"

namespace fs = std::filesystem;

namespace {

// Ctrl-C, a hang-up or a termination request cancels the task instead of ending the program
// at once, so the file being converted leaves no partial output behind. The signals are
// blocked while the task runs (its threads inherit that) and taken here by a thread of its own.
// A signal the program started with ignored (nohup, a background job of a shell) stays ignored:
// blocking it would let it through.
class CInterruptWatch {
 public:
  explicit CInterruptWatch(CDxTask& task) : m_task(task) {
    sigemptyset(&m_set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction now {};
      if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
      sigaddset(&m_set, s);
      if (m_wake == 0) m_wake = s;
    }
    pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    if (m_wake != 0) m_thread = std::thread([this] { Watch(); });
  }
  ~CInterruptWatch() {
    m_done = true;
    if (m_thread.joinable()) {
      pthread_kill(m_thread.native_handle(), m_wake);  // wakes the watcher; taken, not acted on
      m_thread.join();
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  CInterruptWatch(const CInterruptWatch&) = delete;
  CInterruptWatch& operator=(const CInterruptWatch&) = delete;
  // The signal that cancelled the task, 0 when none came.
  int Signal() const { return m_signal; }

 private:
  void Watch() {
    const timespec tick{1, 0};
    while (!m_done) {
      const int s = sigtimedwait(&m_set, nullptr, &tick);
      if (s > 0 && !m_done) {
        m_signal = s;
        m_task.Cancel();
      }
    }
  }

  CDxTask& m_task;
  sigset_t m_set{};
  sigset_t m_old{};
  int m_wake = 0;  // a signal of the set
  std::atomic<bool> m_done{false};
  std::atomic<int> m_signal{0};
  std::thread m_thread;
};

// A tag given as NAME=VALUE: NAME is a tag key ("TT2"), its display name ("Title") or the
// name users type for it ("Album"), in any case.
bool ResolveTag(const CTagMaps& maps, const std::string& text,
                std::pair<std::string, std::string>& tag, std::string& why) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    why = "a tag is written NAME=VALUE: '" + text + "'";
    return false;
  }
  const std::string name = text.substr(0, eq);
  const std::string key = UTagNames::KeyFor(maps, name);
  if (key.empty()) {
    why = "unknown tag '" + name +
          "'; a tag is named by a key such as TT2 or by one of: " + UTagNames::Accepted(maps);
    return false;
  }
  tag = {key, text.substr(eq + 1)};
  return true;
}

// An argument that looks like an option but is none: most likely a file whose name begins with
// a dash, which the parser would take for an option. Empty when there is none.
std::string UnknownOption(const std::vector<std::string>& args) {
  static const std::set<std::string> withValue = {
      "--device", "--output",      "--quality",      "--tag",
      "--jobs",   "--video-codec", "--audio-format", "--key-frame-rate"};
  static const std::set<std::string> flags = {"--overwrite", "--list-devices", "-h", "--help"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a.size() < 2 || a[0] != '-') continue;
    const std::string name = a.substr(0, a.find('='));
    if (withValue.count(name)) {
      if (name == a) ++i;  // its value follows
      continue;
    }
    if (!flags.count(a)) return a;
  }
  return {};
}

// The names of a table of the encoder's choices, between `separator`s.
template <class TChoice>
std::string NamesOf(const std::vector<TChoice>& table, const char* separator) {
  std::string names;
  for (const TChoice& each : table)
    names += (names.empty() ? "" : separator) + std::string(each.name);
  return names;
}

// The four-character code `name` stands for in `table`; false (with why) for one it lacks.
template <class TChoice>
bool ResolveName(const std::vector<TChoice>& table, const TChoice* found, const char* option,
                 const std::string& name, DWORD& type, std::string& why) {
  if (name.empty()) return true;
  if (found == nullptr) {
    why = std::string(option) + " is one of " + NamesOf(table, " ") + ", not '" + name + "'";
    return false;
  }
  type = found->type;
  return true;
}

// The QuickTime encoder's choices from the command line; false (with why) for a name or number
// it does not take.
bool ResolveEncoderChoice(const std::string& codec, const std::string& sound,
                          const std::string& keyFrames, SEncoderChoice& choice, std::string& why) {
  choice = DefaultEncoderChoice();
  if (!ResolveName(EncoderCodecs(), FindEncoderCodec(codec), "--video-codec", codec,
                   choice.videoCodec, why) ||
      !ResolveName(EncoderSounds(), FindEncoderSound(sound), "--audio-format", sound,
                   choice.audioFormat, why))
    return false;
  if (!keyFrames.empty()) {
    int frames = -1;
    const auto [end, error] =
        std::from_chars(keyFrames.data(), keyFrames.data() + keyFrames.size(), frames);
    if (error != std::errc() || end != keyFrames.data() + keyFrames.size() || frames < 0 ||
        frames > kMostKeyFrameRate) {
      why = "--key-frame-rate is a number from 0 (every frame a key frame) to " +
            std::to_string(kMostKeyFrameRate) + ", not '" + keyFrames + "'";
      return false;
    }
    choice.keyFrameRate = frames;
  }
  return true;
}

}  // namespace

int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{"Converts media files for a portable player.", "converter convert"};
  std::string deviceName = "PSP";
  std::string outputFolder;
  std::string qualityText = "normal";
  std::vector<std::string> tagTexts;
  std::vector<std::string> files;
  bool overwrite = false;
  int jobs = 0;
  bool listDevices = false;
  std::string videoCodecText;
  std::string audioFormatText;
  std::string keyFrameText;
  std::string deviceNames;
  for (const SDeviceProfile& p : DeviceProfiles())
    deviceNames += (deviceNames.empty() ? "" : ", ") + p.name;
  app.add_option("--device", deviceName, "target device: " + deviceNames + " (default PSP)");
  app.add_flag("--list-devices", listDevices, "print the devices and what each writes");
  app.add_option("--output", outputFolder, "output folder (default: each file's own folder)");
  app.add_option("--quality", qualityText, "bit-rate preset: low, normal or high");
  app.add_option("--tag", tagTexts,
                 "a tag NAME=VALUE; NAME is a key (TT2) or a name (Title, Album), in any case")
      ->allow_extra_args(false);
  app.add_option("--video-codec", videoCodecText,
                 "the QuickTime device's picture codec: " + NamesOf(EncoderCodecs(), ", ") +
                     " (default avc1)");
  app.add_option(
      "--audio-format", audioFormatText,
      "the QuickTime device's sound format: " + NamesOf(EncoderSounds(), ", ") + " (default mp4a)");
  app.add_option("--key-frame-rate", keyFrameText,
                 "the QuickTime device: frames from one key frame to the next, 0 for every "
                 "frame (default 30)");
  app.add_flag("--overwrite", overwrite, "replace an existing output file");
  app.add_option("--jobs", jobs,
                 "files converted at once (default " + std::to_string(CDxTask::DefaultJobs()) +
                     " on this machine, 3/5 of its cores; at most " +
                     std::to_string(CDxTask::MostJobs()) + ")");
  app.add_option("files", files, "files to convert");
  if (const std::string unknown = UnknownOption(args); !unknown.empty()) {
    err << "converter convert: " << unknown << " is no option";
    std::error_code ec;
    if (fs::exists(unknown, ec))
      err << "; to convert the file of that name, write ./" << unknown
          << " or put -- before the files";
    err << "\n";
    return 2;
  }
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "converter convert: " << e.what() << "\n" << app.help();
    return 2;
  }

  if (listDevices) {
    for (const SDeviceProfile& p : DeviceProfiles())
      out << p.name << std::string(p.name.size() < 10 ? 10 - p.name.size() : 1, ' ') << p.extension
          << std::string(p.extension.size() < 6 ? 6 - p.extension.size() : 1, ' ') << p.description
          << '\n';
    return 0;
  }
  if (files.empty()) {
    err << "converter convert: no files to convert\n" << app.help();
    return 2;
  }
  const SDeviceProfile* device = FindDeviceProfile(deviceName);
  if (device == nullptr) {
    err << "converter convert: unknown device '" << deviceName << "'; devices:";
    for (const SDeviceProfile& p : DeviceProfiles()) err << ' ' << p.name;
    err << '\n';
    return 2;
  }
  SEncoderChoice encoder{};
  if (!videoCodecText.empty() || !audioFormatText.empty() || !keyFrameText.empty()) {
    if (!device->encoder) {
      err << "converter convert: --video-codec, --audio-format and --key-frame-rate are for the "
             "QuickTime device, not "
          << device->name << '\n';
      return 2;
    }
  }
  if (std::string why;
      !ResolveEncoderChoice(videoCodecText, audioFormatText, keyFrameText, encoder, why)) {
    err << "converter convert: " << why << '\n';
    return 2;
  }
  const std::optional<EQuality> quality = ParseQuality(qualityText);
  if (!quality) {
    err << "converter convert: --quality is low, normal or high, not '" << qualityText << "'\n";
    return 2;
  }
  CTagMaps maps;
  std::vector<std::pair<std::string, std::string>> tags;
  for (const std::string& text : tagTexts) {
    std::pair<std::string, std::string> tag;
    std::string why;
    if (!ResolveTag(maps, text, tag, why)) {
      err << "converter convert: " << why << '\n';
      return 2;
    }
    tags.push_back(std::move(tag));
  }
  {
    // A tag the device's files cannot hold is named, not dropped in silence.
    std::vector<std::string> keys;
    for (const auto& [key, value] : tags) keys.push_back(key);
    const std::vector<std::string> left = UTagNames::NotHeld(maps, device->exportFilter, keys);
    std::string names;
    for (const std::string& name : left) names += (names.empty() ? "" : ", ") + name;
    if (!names.empty())
      err << "converter convert: " << device->name << " files have no place for the tag"
          << (left.size() > 1 ? "s " : " ") << names << "; " << (left.size() > 1 ? "they" : "it")
          << " will not be written\n";
  }
  std::vector<std::string> notes;
  const std::vector<std::string> outputs = PlanOutputPaths(files, outputFolder, *device, notes);
  // A folder too deep for any file it would hold is refused before a folder of it is made.
  if (!outputFolder.empty() && std::none_of(outputs.begin(), outputs.end(), CDxTask::OutputFits)) {
    err << "converter convert: "
        << FileFailureText(EFileFailure::kPathTooLong, "\"" + outputs.front() + "\"")
        << "; choose an output folder with a shorter path\n";
    return 2;
  }
  if (!outputFolder.empty()) {
    std::error_code ec;
    if (!fs::exists(outputFolder, ec)) fs::create_directories(outputFolder, ec);
    if (!fs::is_directory(outputFolder, ec)) {
      err << "converter convert: the output folder " << outputFolder
          << " is not a folder that can be written\n";
      return 2;
    }
  }

  const int most = CDxTask::MostJobs();
  if (jobs < 0) {
    err << "converter convert: --jobs is a number from 1 to " << most
        << " (what this machine takes at once), not " << jobs << '\n';
    return 2;
  }
  if (jobs > most) {
    err << "converter convert: --jobs " << jobs << " is more than this machine takes; " << most
        << " convert at once\n";
    jobs = most;
  }

  std::vector<SDxTaskItem> items;
  for (std::size_t i = 0; i < files.size(); ++i)
    items.push_back(
        DeviceTaskItem(files[i], outputs[i], *device, *quality, overwrite, tags, &encoder));

  // Past a file-size limit a write fails (EFBIG) and the conversion says so, rather than the
  // signal ending the program with its temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  CDirectShowSystem2::sNeedsVideo = true;
  CDirectShowSystem2::sNeedsAudio = true;
  CDirectShowSystem2::sLoadff = true;
  CDirectShowSystem2::sQuietLibraries = true;
  CoInitialize(nullptr);
  int failed = 0;
  int interrupted = 0;
  {
    CConsoleReporter::SOptions print;
    print.terminal = isatty(STDOUT_FILENO) == 1 && &out == &std::cout;
    if (winsize size{};
        print.terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
      print.columns = size.ws_col;
    CConsoleReporter reporter(out, err, notes, print);
    CDxTask task;
    task.AddListener(&reporter);
    task.SetData(std::move(items));
    task.SetJobs(jobs);
    CInterruptWatch watch(task);
    if (!task.Start()) {
      err << "converter convert: the conversion could not be started\n";
      failed = 1;
    } else {
      // A signal taken before the task started was cancelled into a task not yet running.
      if (watch.Signal() != 0) task.Cancel();
      task.Wait();
      for (const SDxItemResult& r : task.Results())
        if (!r.succeeded) ++failed;
    }
    interrupted = watch.Signal();
    task.RemoveListener(&reporter);
  }
  CoFreeUnusedLibraries();
  CoUninitialize();
  if (interrupted != 0 && failed > 0) {
    err << "converter convert: interrupted; the file being converted was not kept, the rest were "
           "skipped\n";
    return 128 + interrupted;
  }
  return failed == 0 ? 0 : 1;
}
