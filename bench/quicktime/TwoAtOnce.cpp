// Conversions at once in one process, as a batch runs them: each through its own conversion
// task (media file source -> QuickTime MP4 export filter). Prints the wall time of each
// conversion when it runs alone and when `count` run together.
//   quicktime_two_at_once INPUT OUTPUT_FOLDER [count, default 2] [rounds, default 3]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "com/Com.h"
#include "com/ComRef.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/DxTask.h"
#include "quicktime/QuickTimeExportFilters.h"

namespace {

HRESULT MakeFilter(REFCLSID, IBaseFilter** filter) {
  HRESULT hr = S_OK;
  CUnknown* object = CQuickTimeMp4ExportFilter::CreateInstance(nullptr, &hr);
  if (object == nullptr) return hr;
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
  object->NonDelegatingRelease();
  return hr;
}

// Runs `count` conversions at once; the seconds each took.
std::vector<double> RunTogether(const std::string& input, const std::string& folder, int count) {
  std::vector<std::unique_ptr<CDxTask>> tasks;
  std::vector<std::chrono::steady_clock::time_point> started;
  for (int i = 0; i < count; ++i) {
    auto task = std::make_unique<CDxTask>();
    SDxTaskItem item;
    item.source = input;
    item.exportFilter = CLSID_QuickTimeMp4ExportFilter;
    item.output = folder + "/out" + std::to_string(i) + ".mp4";
    item.overwrite = true;
    item.width = 320;  // a large source made small: the encoder waits for pictures
    item.height = 240;
    task->SetData({item});
    task->SetFilterFactory(&MakeFilter);
    tasks.push_back(std::move(task));
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto& task : tasks) task->Start();
  std::vector<double> seconds;
  for (auto& task : tasks) {
    task->Wait();
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (task->Results().empty() || !task->Results()[0].succeeded) {
      std::fprintf(stderr, "conversion failed: %s\n",
                   task->Results().empty() ? "?" : task->Results()[0].error.c_str());
      std::exit(1);
    }
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT_FOLDER [count] [rounds]\n", argv[0]);
    return 2;
  }
  const int count = argc > 3 ? std::atoi(argv[3]) : 2;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  CDirectShowSystem2::sNeedsVideo = true;
  CDirectShowSystem2::sNeedsAudio = true;
  CDirectShowSystem2::sLoadff = true;
  CDirectShowSystem2::sQuietLibraries = true;
  CoInitialize(nullptr);
  CQuickTimeInitializer quickTime;
  // The process's processor seconds so far, user and system.
  const auto processor = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  double alone = 1e9, together = 1e9, aloneCpu = 0, togetherCpu = 0;
  for (int r = 0; r < rounds; ++r) {
    double before = processor();
    const double one = RunTogether(argv[1], argv[2], 1)[0];
    const double oneCpu = processor() - before;
    if (one < alone) alone = one, aloneCpu = oneCpu;
    double slowest = 0;
    before = processor();
    for (double s : RunTogether(argv[1], argv[2], count)) slowest = std::max(slowest, s);
    if (slowest < together) together = slowest, togetherCpu = processor() - before;
  }
  std::printf(
      "alone_seconds=%.3f together_seconds=%.3f count=%d alone_cpu=%.3f together_cpu=%.3f "
      "cpu_ratio_per_file=%.2f\n",
      alone, together, count, aloneCpu, togetherCpu, togetherCpu / count / aloneCpu);
  CoUninitialize();
  return 0;
}
