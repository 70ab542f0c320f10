#include "converter/ConvertCommand.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include <CLI/CLI.hpp>

#include "BasicUtils/Broadcaster.h"
#include "appframe2/DeviceProfile.h"
#include "com/Activation.h"
#include "com/Com.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/DxTask.h"
#include "tags/TagMaps.h"

namespace fs = std::filesystem;

namespace {

// Prints the task's messages: a progress line per file on a terminal, and how each file ended.
class CConsoleReporter : public CListener {
 public:
  // `notes`: what to say of each item's output name, by item.
  CConsoleReporter(std::ostream& out, std::ostream& err, bool terminal,
                   const std::vector<std::string>& notes)
      : m_out(out), m_err(err), m_terminal(terminal), m_notes(notes) {}

  bool ListenToMessage(LONG code, void* p, void* q) override {
    switch (code) {
      case kDxTaskStarted:
        m_count = static_cast<const SDxTaskStarted*>(p)->itemCount;
        return true;
      case kDxTaskItemStarted: {
        const auto* m = static_cast<const SDxItemStarted*>(p);
        m_name = fs::path(m->source).filename().string();
        m_lastPercent = -2;
        if (m_terminal) Line(m->item, "starting");
        return true;
      }
      case kDxTaskProgress: {
        const auto* m = static_cast<const SDxProgress*>(p);
        if (!m_terminal || m->percent == m_lastPercent) return true;
        m_lastPercent = m->percent;
        char text[64];
        if (m->percent >= 0)
          std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(m->percent));
        else
          std::snprintf(text, sizeof text, "%.1f s", m->position);
        Line(m->item, text);
        return true;
      }
      case kDxTaskItemEnded: {
        const auto* m = static_cast<const SDxItemEnded*>(p);
        if (m_terminal) m_out << "\r\033[K";
        if (m->succeeded) {
          m_out << "converted " << m_name << " -> " << m->output;
          if (m->damagedPackets > 0)
            m_out << " (" << m->damagedPackets << " damaged packets skipped)";
          if (m->item >= 0 && static_cast<std::size_t>(m->item) < m_notes.size() &&
              !m_notes[m->item].empty())
            m_out << "; " << m_notes[m->item];
          if (m->warning != nullptr && *m->warning != '\0') m_out << "; " << m->warning;
          m_out << '\n';
        } else {
          m_err << "converter: " << m_name << ": " << (m->cancelled ? "cancelled" : m->error)
                << '\n';
        }
        m_out.flush();
        return true;
      }
      default:
        return CListener::ListenToMessage(code, p, q);
    }
  }

 private:
  void Line(LONG item, const char* state) {
    m_out << "\r\033[K[" << item + 1 << '/' << m_count << "] " << m_name << ": " << state
          << std::flush;
  }

  std::ostream& m_out;
  std::ostream& m_err;
  bool m_terminal;
  const std::vector<std::string>& m_notes;
  LONG m_count = 0;
  std::string m_name;
  LONG m_lastPercent = -2;
};

// Ctrl-C, a hang-up or a termination request cancels the task instead of ending the program
// at once, so the file being converted leaves no partial output behind. The signals are
// blocked while the task runs (its threads inherit that) and taken here by a thread of its own.
class CInterruptWatch {
 public:
  explicit CInterruptWatch(CDxTask& task) : m_task(task) {
    sigemptyset(&m_set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&m_set, s);
    pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    m_thread = std::thread([this] { Watch(); });
  }
  ~CInterruptWatch() {
    m_done = true;
    pthread_kill(m_thread.native_handle(), SIGINT);  // wakes the watcher; taken, not acted on
    m_thread.join();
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
  std::atomic<bool> m_done{false};
  std::atomic<int> m_signal{0};
  std::thread m_thread;
};

// A tag given as NAME=VALUE: NAME is a tag key ("TT2") or its display name ("Title").
bool ResolveTag(const CTagMaps& maps, const std::string& text,
                std::pair<std::string, std::string>& tag, std::string& why) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    why = "a tag is written NAME=VALUE: '" + text + "'";
    return false;
  }
  const std::string name = text.substr(0, eq);
  std::string key;
  if (*maps.DisplayNameFromKey(name.c_str()) != '\0')
    key = name;
  else
    key = maps.KeyFromDisplayName(name.c_str());
  if (key.empty()) {
    why = "unknown tag '" + name + "' (use a key such as TT2 or a name such as Title)";
    return false;
  }
  tag = {key, text.substr(eq + 1)};
  return true;
}

std::string Canonical(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  return (ec ? path : canonical).string();
}

// Where each file's conversion goes: NAME<ext> in the folder, unless the run reads that file
// (the file itself, an MP4 converted beside itself, or another of the files) or an earlier file
// of the run goes there; then "NAME (DEVICE)<ext>", "NAME (DEVICE 2)<ext>" and so on. `note` says
// why another name was taken.
std::vector<std::string> OutputPathsFor(const std::vector<std::string>& files,
                                        const std::string& outputFolder,
                                        const SDeviceProfile& device,
                                        std::vector<std::string>& notes) {
  std::set<std::string> taken;
  for (const std::string& file : files) taken.insert(Canonical(file));
  const std::set<std::string> inputs = taken;
  std::vector<std::string> outputs;
  notes.assign(files.size(), {});
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path input(files[i]);
    fs::path folder = outputFolder.empty() ? input.parent_path() : fs::path(outputFolder);
    if (folder.empty()) folder = ".";
    const std::string stem = input.stem().string();
    fs::path output = folder / (stem + device.extension);
    const fs::path wanted = output;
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

// An argument that looks like an option but is none: most likely a file whose name begins with
// a dash, which the parser would take for an option. Empty when there is none.
std::string UnknownOption(const std::vector<std::string>& args) {
  static const std::set<std::string> withValue = {"--device", "--output", "--quality", "--tag"};
  static const std::set<std::string> flags = {"--overwrite", "-h", "--help"};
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

}  // namespace

int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{"Converts media files for a portable player.", "converter convert"};
  std::string deviceName = "PSP";
  std::string outputFolder;
  std::string qualityText = "normal";
  std::vector<std::string> tagTexts;
  std::vector<std::string> files;
  bool overwrite = false;
  app.add_option("--device", deviceName, "target device (PSP)");
  app.add_option("--output", outputFolder, "output folder (default: each file's own folder)");
  app.add_option("--quality", qualityText, "bit-rate preset: low, normal or high");
  app.add_option("--tag", tagTexts, "a tag NAME=VALUE; NAME is a key (TT2) or a name (Title)")
      ->allow_extra_args(false);
  app.add_flag("--overwrite", overwrite, "replace an existing output file");
  app.add_option("files", files, "files to convert")->required();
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

  const SDeviceProfile* device = FindDeviceProfile(deviceName);
  if (device == nullptr) {
    err << "converter convert: unknown device '" << deviceName << "'; devices:";
    for (const SDeviceProfile& p : DeviceProfiles()) err << ' ' << p.name;
    err << '\n';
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
  if (!outputFolder.empty()) {
    std::error_code ec;
    if (!fs::exists(outputFolder, ec)) fs::create_directories(outputFolder, ec);
    if (!fs::is_directory(outputFolder, ec)) {
      err << "converter convert: the output folder " << outputFolder
          << " is not a folder that can be written\n";
      return 2;
    }
  }

  const SBitRates& rates = device->RatesFor(*quality);
  std::vector<std::string> notes;
  const std::vector<std::string> outputs = OutputPathsFor(files, outputFolder, *device, notes);
  std::vector<SDxTaskItem> items;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SDxTaskItem item;
    item.source = files[i];
    item.exportFilter = device->exportFilter;
    item.output = outputs[i];
    item.overwrite = overwrite;
    item.videoBitRate = rates.video;
    item.audioBitRate = rates.audio;
    item.quality = rates.quality;
    item.width = device->width;
    item.height = device->height;
    item.frameRate = device->frameRate;
    item.audioRate = static_cast<int>(device->audioRate);
    item.audioChannels = device->audioChannels;
    item.silentAudio = device->needsAudio;
    item.needsVideo = device->needsVideo;
    item.tags = tags;
    items.push_back(std::move(item));
  }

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
    CConsoleReporter reporter(out, err, isatty(STDOUT_FILENO) == 1 && &out == &std::cout, notes);
    CDxTask task;
    task.AddListener(&reporter);
    task.SetData(std::move(items));
    CInterruptWatch watch(task);
    if (!task.Start()) {
      err << "converter convert: the conversion could not be started\n";
      failed = 1;
    } else {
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
