#pragma once
// What the end-to-end tests share: a private environment for the converter and the filter
// modules (registry, shared data folder with "etc.ini", user folders), running programs,
// inputs made with the ffmpeg tool, and independent readings of the results through ffprobe,
// the ffmpeg tool and exiftool.

#include <map>
#include <string>
#include <vector>

#include "support/Probe.h"

namespace e2e {

struct SRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Once per test program: a temporary folder (removed at exit) holding the registry, the
// shared and per-user data folders and the inputs; the environment variables point there, and
// pspexport.ax and mediaexport.ax are registered into that registry. Answers the folder.
const std::string& Environment();
// A fresh, empty folder inside the environment's.
std::string NewFolder(const std::string& name);
std::string Bin(const std::string& name);
std::string Shared(const std::string& relative);

// Runs a program (arguments passed as they are, no shell words) and gathers its output.
SRun Run(const std::vector<std::string>& argv);
SRun Converter(const std::vector<std::string>& args);

// Starts `converter convert <args>` with its output thrown away, waits until its interrupt
// watch holds `signal` back or it ignores it (before that a signal ends it as it would any
// program, however loaded the machine), then until `folder` holds an entry (the file being written)
// or `waitMs` passed, sends `signal`, and waits for the end. The program takes `signal` at its
// default (whatever this process does with it, as when the tests run as a shell's background job),
// unless `inherited`: then as this process leaves it.
struct SSignalled {
  std::vector<std::string> seen;  // the folder's entries when the signal went
  int status = 0;                 // waitpid's
  double secondsToEnd = -1;       // from the signal to the end of the program
};
SSignalled SignalWhileWriting(const std::vector<std::string>& args, const std::string& folder,
                              int signal, int waitMs = 30000, bool inherited = false);

// Runs `ffmpeg -y -v error <args> <folder>/<name>` once per program and answers the path.
std::string Make(const std::string& name, const std::vector<std::string>& args);
// Inputs used by several tests.
std::string AudioVideoInput();  // 2 s 640x480 29.97 H.264 + AAC stereo 44.1 kHz tone
std::string VideoOnlyInput();   // 2 s 640x480 25 fps H.264
std::string AudioOnlyInput();   // 2 s AAC tone
std::string LongInput();        // 60 s 320x240 MPEG-4 + AAC, for runs stopped midway
// 10 min 160x120 MPEG-4 + AAC: a conversion that takes seconds, during which a test acts on it.
std::string SlowInput();

// Overall and per-stream facts of a file, as ffprobe reads them.
struct SStreams {
  CProbeValues all;
  std::string format;    // format_name
  std::string brand;     // major_brand
  double duration = -1;  // format duration, s
  int video = -1;        // stream indices, -1 when absent
  int audio = -1;
  int streamCount = 0;
  std::string Stream(int index, const std::string& key) const;
  double StreamNumber(int index, const std::string& key) const;
};
SStreams ReadStreams(const std::string& path);

// Decoding the whole file reports no error.
bool DecodesCleanly(const std::string& path, std::string& errors);
// Video packets flagged as key frames (the sync sample table) against the frames the decoder
// finds to be intra coded, matched by presentation time.
struct SKeyFrames {
  int packets = 0;
  int frames = 0;
  int flagged = 0;          // packets the container marks as sync samples
  int intra = 0;            // frames decoded as I frames
  int flaggedNotIntra = 0;  // sync samples that cannot be decoded alone
  int intraNotFlagged = 0;
};
SKeyFrames ReadKeyFrames(const std::string& path);
// Loudest audio sample in dBFS (volumedetect); -91 or less is digital silence.
double MaxVolume(const std::string& path);
// exiftool -a -G1 -s -ItemList:all: tag name -> value.
std::map<std::string, std::string> ItemList(const std::string& path);
// The same for any exiftool group ("UserData": a QuickTime movie's text items).
std::map<std::string, std::string> ExifTags(const std::string& path, const std::string& group);

std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace e2e
