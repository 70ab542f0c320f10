/*
 * Translates QuickTime error codes into the text and HRESULT that an export reports, and prepares
 * output paths for the Movie Toolbox. FailExport joins the two translations and records the result
 * with the exporter. OutputPathProblem is meant to be asked before MakeOutputSpec, which cuts a
 * longer path off silently.
 */
#include "quicktime/QuickTimeErrors.h"

#include <algorithm>
#include <cstring>

#include "exportfilter/MediaExporter.h"
#include "qtml/QTMLClient.h"
#include "qtml/QuickTime.h"
#include "win32/WinError.h"

namespace {
// A Pascal string: a length byte, then the characters.
constexpr size_t kMaxSpecPath = 255;
}  // namespace

std::string FourCCText(OSType type) {
  std::string text(4, ' ');
  // The highest byte comes first: 0x72707A61 becomes "rpza".
  for (int i = 0; i < 4; ++i) text[size_t(i)] = char(type >> (24 - 8 * i));
  return text;
}

std::string OutputErrorText(OSErr err) {
  switch (err) {
    case dskFulErr:
      return "no space left on the output device";
    case fsDataTooBigErr:
      return "the output file grew past the largest file the output device or the system allows";
    case ioErr:
      return "the output file could not be written";
    case bdNamErr:
    case fnfErr:
    case dirNFErr:
    case permErr:
    case wrPermErr:
    case dupFNErr:
    case couldNotResolveDataRef:
      return "the output file could not be created";
    case memFullErr:
      return "out of memory";
    case qtmlDllLoadErr:
      return "QuickTime is not available (its library qtmlclient.so was not found)";
    default:
      // Empty means there is no general wording, and FailureText then uses the caller's own.
      return {};
  }
}

HRESULT QuickTimeErrorResult(OSErr err) {
  switch (err) {
    case dskFulErr:
      return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case fsDataTooBigErr:
      return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    case memFullErr:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

std::string FailureText(OSErr err, const std::string& what) {
  if (std::string text = OutputErrorText(err); !text.empty()) return text;
  // With noErr the caller's text stands alone; an error of -50 would add " (error -50)".
  return err == noErr ? what : what + " (error " + std::to_string(err) + ")";
}

bool FailExport(CMediaExporter& exporter, OSErr err, const std::string& what) {
  exporter.Fail(QuickTimeErrorResult(err),
                QTMLClientIsAvailable() ? FailureText(err, what) : OutputErrorText(qtmlDllLoadErr));
  return false;
}

std::string OutputPathProblem(const char* path, HRESULT& hr) {
  // hr is a failure code even when the path is fine; the returned text, empty or not, is the
  // answer.
  hr = E_FAIL;
  if (path == nullptr || path[0] == '\0') return "no output file is set";
  if (std::strlen(path) <= kMaxSpecPath) return {};
  hr = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  return "the output path is longer than the 255 characters QuickTime takes";
}

void MakeOutputSpec(const char* path, FSSpec& spec) {
  unsigned char name[kMaxSpecPath + 1] = {};
  // The length has to fit the single byte in front, and the buffer holds that byte plus 255
  // characters.
  const size_t length = std::min(std::strlen(path), kMaxSpecPath);
  name[0] = std::uint8_t(length);
  std::memcpy(name + 1, path, length);
  // Reports the missing file, which is what a new output is.
  FSMakeFSSpec(0, 0, name, &spec);
}
