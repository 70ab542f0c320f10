#pragma once
// `converter convert`: converts files for a device from the command line, without any
// window.
//
//   converter convert [--device NAME] [--output DIR] [--quality low|normal|high]
//                     [--tag NAME=VALUE]... [--overwrite] [--jobs N]
//                     [--video-codec NAME] [--audio-format NAME] [--key-frame-rate N] FILE...
//
// The last three choose the QuickTime device's codecs (H.264, AAC and a key frame every 30
// frames unless told) and are refused for the other devices.
//
// Each FILE becomes NAME<ext> in the output folder (default: the file's own folder), or
// "NAME (DEVICE)<ext>" where that is a file the run converts or an earlier file's output. An
// existing file is replaced only with --overwrite; otherwise the file takes the first free name,
// "NAME (1)<ext>". A file counts as converted only when all of it reached the device; every
// message names the file really written, or says why none was and what to do. Only regular
// files are converted; "--" ends the options (for a file whose name begins with a dash). N files
// convert at once (default: CDxTask::DefaultJobs()). Exit
// code 0 when every file converted, 1 when any failed (the others still convert), 2 for a
// command line that cannot be run, 128 + the signal's number when an interrupt (SIGINT, SIGTERM,
// SIGHUP) stopped the conversion (no partial file is left). A signal the program started with
// ignored (nohup) stays ignored.

#include <iosfwd>
#include <string>
#include <vector>

int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
