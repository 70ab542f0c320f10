#pragma once
// The files a conversion writes. Each writes under a hidden temporary name beside its output
// (".NAME.partial-PID-START[-N]EXT": the run's process and its start time, so that a later run
// can tell a dead run's file from a live one's and remove it, and a media library skips it),
// and the finished file takes its place only when complete: replacing an existing file when
// that is allowed, else under the first free name ("NAME (1)EXT"), never replacing one.

#include <string>

class UOutputFiles {
 public:
  // The temporary name for `output`, numbered when `n` > 0. The name is shortened (at a
  // character's boundary) where it would not fit a path or a folder entry that the output
  // itself fits.
  static std::string PartialPath(const std::string& output, int n = 0);
  // Creates a temporary file for `output` exclusively, so that two conversions never share one:
  // 0 and its path, or the errno of the failure.
  static int ReservePartial(const std::string& output, std::string& path);
  // Removes the temporary files in `folder` whose run has ended; answers how many.
  static int RemoveDeadPartials(const std::string& folder);
  // Puts the finished `partial` in place of `output`: over an existing file when `replace`,
  // else under `output` or the first free numbered name, atomically. 0 and the name taken, or
  // an errno (the partial file is then left to the caller).
  static int Place(const std::string& partial, const std::string& output, bool replace,
                   std::string& placed);
  // Writes the file's data through to the device, where a full disk shows at the latest.
  static int Commit(const std::string& path);
};
