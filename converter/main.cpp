// converter: the desktop program. Without arguments it opens its window; `converter convert ...`
// converts from the command line without one.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "converter/ConvertCommand.h"
#include "converter/PlonderApp.h"
#include "converter/Resources.h"
#include "graphengine2/MediaDescription.h"

namespace {

// A global, so it is constructed before main and registers the resources even when only `convert`
// or `--version` runs.
CPlonderApp theApp;

// The caller picks the stream: standard output when help was asked for, standard error after a bad
// command.
void Usage(std::ostream& out) {
  out << "usage: converter                 open the window (a conversion list and its settings)\n"
         "       converter convert [--device NAME] [--output DIR] [--quality low|normal|high]\n"
         "                         [--tag NAME=VALUE]... [--overwrite] [--jobs N] FILE...\n"
         "       converter --help | --version\n"
         "`converter convert --help` tells more of converting from the command line.\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "convert")
    return RunConvertCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    Usage(std::cout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "converter " << kPlonderVersion << " (Quorvane Plonder), "
              << MediaLibraryVersions() << "\n";
    return 0;
  }
  if (!args.empty()) {
    std::cerr << "converter: unknown command '" << args[0] << "'\n";
    Usage(std::cerr);
    return 2;
  }
  // Past a file-size limit a write fails (EFBIG) and the window says so, as the command line
  // does, rather than the signal ending the program mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  if (!AfxWinInit(argc, argv)) {
    std::cerr
        << "converter: " << AfxGetWinInitError()
        << "; the window needs a display (to convert without one: converter convert FILE...)\n";
    return 1;
  }
  return AfxWinMain();
}
