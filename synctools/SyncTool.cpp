// itunessync and wmpsync: hand a finished file to a media library.
//   itunessync FILE [-p DESTINATION]      wmpsync FILE [-p DESTINATION]
// Exit codes: 0 synced, 1 no file name, 2 the syncer failed, 3 file not found.
// Built twice: SYNCTOOL_ITUNES chooses the iTunes syncer, otherwise Windows Media Player's.

#include <cstdio>

#include "com/Com.h"
#include "mfc/WinApp.h"
#include "uikit/CommandLineParams.h"
#include "winkit/FileUtils.h"

#if defined(SYNCTOOL_ITUNES)
#include "uikit/iTunesSyncer.h"
using CSyncer = CiTunesSyncer;
static const char* const kSyncFailed = "Error: Unable to sync to iTunes";
#else
#include "uikit/WmpSyncer.h"
using CSyncer = CWmpSyncer;
static const char* const kSyncFailed = "Error: Unable to sync to Windows Media Player";
#endif

namespace {
CWinApp theApp;
}

int main(int argc, char* argv[]) {
  CoInitialize(nullptr);
  int exitCode = 0;
  {
    CCommandLineParams params;
    params.Parse(argc, argv);
    const char* file = params.GetFile();
    if (file[0] == '\0') {
      std::printf("Error: No file name specified\n");
      exitCode = 1;
    } else if (!UFileUtils::FileExist(file)) {
      std::printf("Error: File not found\n");
      exitCode = 3;
    } else {
      CSyncer syncer;
      syncer.SetFromFile(file);
      syncer.SetDestination(params.GetParams().GetValue("p"));
      if (!syncer.Sync()) {
        std::printf("%s\n", kSyncFailed);
        exitCode = 2;
      }
    }
  }
  std::fflush(stdout);
  CoUninitialize();
  return exitCode;
}
