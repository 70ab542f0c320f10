// itunessync and wmpsync: hand a finished file to a media library.
//   itunessync FILE [-p DESTINATION]      wmpsync FILE [-p DESTINATION]
// Exit codes: 0 synced, 1 no file name, 2 the syncer failed (its reason follows the message),
// 3 file not found (or a folder given as the file).
// Built twice: SYNCTOOL_ITUNES chooses the iTunes syncer, otherwise Windows Media Player's.

#include <cstdio>
#include <string>

#include "com/Com.h"
#include "exportfilter/FileFailure.h"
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
      // A folder is there, but no file to sync either.
      if (UFileUtils::FolderExist(file))
        std::printf(
            "Error: File not found: %s\n",
            FileFailureText(EFileFailure::kNotAFile, "\"" + std::string(file) + "\" is a folder")
                .c_str());
      else
        std::printf("Error: File not found\n");
      exitCode = 3;
    } else {
      CSyncer syncer;
      syncer.SetFromFile(file);
      syncer.SetDestination(params.GetParams().GetValue("p"));
      if (!syncer.Sync()) {
        std::printf("%s: %s\n", kSyncFailed, syncer.GetFailure().c_str());
        exitCode = 2;
      }
    }
  }
  std::fflush(stdout);
  CoUninitialize();
  return exitCode;
}
