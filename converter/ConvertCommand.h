#pragma once
// `converter convert`: converts files for a device from the command line, without any
// window.
//
//   converter convert [--device NAME] [--output DIR] [--quality low|normal|high]
//                     [--tag NAME=VALUE]... [--overwrite] FILE...
//
// Each FILE becomes NAME<ext> in the output folder (default: the file's own folder). Exit
// code 0 when every file converted, 1 when any failed (the others still convert), 2 for a
// command line that cannot be run, 128 + the signal's number when an interrupt (SIGINT, SIGTERM,
// SIGHUP) stopped the conversion (no partial file is left).

#include <iosfwd>
#include <string>
#include <vector>

int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
