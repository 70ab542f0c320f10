// The window converting the same list round after round, as a person leaves it open all day:
// each round its wall and processor time, and its resident memory once the round has ended and
// the window idles. For bench/converter/window-memory.sh.
//   plondermemory ROUNDS ARENAS TRIM FILE...
// ARENAS 0 leaves the C library's arenas; TRIM 0 gives nothing back after each list.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "converter/Heap.h"
#include "converter/PlonderApp.h"
#include "converter/PlonderFrame.h"
#include "converter/Resources.h"

namespace {

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

double ProcessorSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_utime.tv_sec + use.ru_stime.tv_sec +
         (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

int gRounds = 0;
std::vector<std::string> gFiles;

class CMemoryApp : public CPlonderApp {
 public:
  BOOL InitInstance() override {
    if (!CPlonderApp::InitInstance()) return FALSE;
    m_frame = static_cast<CPlonderFrame*>(m_pMainWnd);
    m_frame->PostCall([this] { Round(); });
    return TRUE;
  }

 private:
  void Round() {
    CPlonderMainPanel& panel = m_frame->GetMainPanel();
    panel.GetData().GetConversionList()->RemoveAll();
    panel.GetConversionList().AddPaths(gFiles);
    SPlonderSettings settings = panel.GetData().GetSettings();
    settings.device = "PSP";
    settings.outputFolder = std::string(std::getenv("HOME")) + "/out" + std::to_string(m_round);
    std::filesystem::create_directories(settings.outputFolder);
    panel.GetData().SetSettings(settings);
    m_begin = std::chrono::steady_clock::now();
    m_cpu = ProcessorSeconds();
    m_frame->SendMessage(WM_COMMAND, ID_VIDEO_CONVERT);
    Wait();
  }
  void Wait() {
    m_frame->PostCall([this] {
      CPlonderMainPanel& panel = m_frame->GetMainPanel();
      if (panel.IsConverting()) {
        // Again once the queue is through.
        m_frame->PostCall([this] { Later(); });
        return;
      }
      Ended();
    });
  }
  void Later() {
    std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      m_frame->PostCall([this] { Wait(); });
    }).detach();
  }
  void Ended() {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
    const double cpu = ProcessorSeconds() - m_cpu;
    int converted = 0;
    for (const auto& item : m_frame->GetMainPanel().GetData().GetConversionList()->GetItems())
      if (item->GetState() == EConversionState::Completed) ++converted;
    // Idle a moment: what a person sees in the system's monitor after the list.
    std::thread([this, wall, cpu, converted] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      m_frame->PostCall([this, wall, cpu, converted] {
        std::printf("round %d: %d converted, %.2f s wall, %.2f s processor, idle RSS %.0f MB\n",
                    m_round + 1, converted, wall, cpu, ResidentKilobytes() / 1024.0);
        std::fflush(stdout);
        if (++m_round < gRounds)
          Round();
        else
          m_frame->DestroyWindow();
      });
    }).detach();
  }

  CPlonderFrame* m_frame = nullptr;
  int m_round = 0;
  std::chrono::steady_clock::time_point m_begin;
  double m_cpu = 0;
};

CMemoryApp theApp;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: plondermemory ROUNDS ARENAS TRIM FILE...\n";
    return 2;
  }
  gRounds = std::atoi(argv[1]);
  UHeap::BoundArenas(std::atoi(argv[2]));
  UHeap::sTrim = std::atoi(argv[3]) != 0;
  gFiles.assign(argv + 4, argv + argc);
  if (!AfxWinInit(1, argv)) {
    std::cerr << "plondermemory: " << AfxGetWinInitError() << "\n";
    return 1;
  }
  return AfxWinMain();
}
