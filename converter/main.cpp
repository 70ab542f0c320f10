// converter: the desktop program. `converter convert ...` converts from the command line
// without opening a window.
#include <iostream>
#include <string>
#include <vector>

#include "converter/ConvertCommand.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "convert") {
    const std::vector<std::string> args(argv + 2, argv + argc);
    return RunConvertCommand(args, std::cout, std::cerr);
  }
  std::cerr
      << "usage: converter convert [--device NAME] [--output DIR] [--quality low|normal|high]\n"
         "                         [--tag NAME=VALUE]... [--overwrite] FILE...\n";
  return 2;
}
