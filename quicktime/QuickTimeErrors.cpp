/*
 * Turns QuickTime result codes into the three things a failed export needs: a file-failure cause,
 * an HRESULT and a sentence. One switch maps codes to causes, and the text and result functions
 * both go through it, so a code added there changes them together. The rest checks an output path,
 * packs it into an FSSpec and reports shortened tags. Nothing here keeps state.
 */
#include "quicktime/QuickTimeErrors.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "exportfilter/MediaExporter.h"
#include "qtml/QTMLClient.h"
#include "qtml/QuickTime.h"
#include "tags/MovieTagWriter.h"
#include "win32/WinError.h"

namespace {
// A Pascal string: a length byte, then the characters.
constexpr size_t kMaxSpecPath = 255;
}  // namespace

// The highest byte comes first whatever the machine's byte order: 0x61766331 gives 'avc1'.
std::string FourCCText(OSType type) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[size_t(i)] = char(type >> (24 - 8 * i));
  return text;
}

// Codes may share a cause, as permErr and wrPermErr do. No value means the code is no file
// failure, and callers then fall back on general wording or E_FAIL.
std::optional<EFileFailure> QuickTimeFileFailure(OSErr err) {
  switch (err) {
    case dskFulErr:
      return EFileFailure::kDiskFull;
    case errFSQuotaExceeded:
      return EFileFailure::kQuotaUsedUp;
    case fsDataTooBigErr:
      return EFileFailure::kTooLarge;
    case ioErr:
      return EFileFailure::kDeviceFailed;
    case vLckdErr:
      return EFileFailure::kReadOnly;
    case permErr:
    case wrPermErr:
      return EFileFailure::kNotPermitted;
    case dirNFErr:
    case couldNotResolveDataRef:
      return EFileFailure::kNoFolder;
    case bdNamErr:
      return EFileFailure::kNameTooLong;
    case dupFNErr:
      return EFileFailure::kNameTaken;
    case tmfoErr:
      return EFileFailure::kTooManyFiles;
    case memFullErr:
      return EFileFailure::kOutOfMemory;
    default:
      return std::nullopt;
  }
}

std::string OutputErrorText(OSErr err) {
  if (const auto cause = QuickTimeFileFailure(err)) return FileFailureText(*cause);
  if (err == qtmlDllLoadErr)
    return "QuickTime is not available (its library qtmlclient.so was not found)";
  return {};
}

// The missing library has a sentence in OutputErrorText but no cause here, so qtmlDllLoadErr gives
// E_FAIL.
HRESULT QuickTimeErrorResult(OSErr err) {
  const auto cause = QuickTimeFileFailure(err);
  return cause ? FileFailureResult(*cause) : E_FAIL;
}

std::string FailureText(OSErr err, const std::string& what) {
  if (std::string text = OutputErrorText(err); !text.empty()) return text;
  // With paramErr (-50), which names no file failure, "x failed" becomes "x failed (error -50)".
  return err == noErr ? what : what + " (error " + std::to_string(err) + ")";
}

// Without the library the sentence ignores `err` and `what`, though the result still comes from
// `err`. The constant false lets a caller return this call directly.
bool FailExport(CMediaExporter& exporter, OSErr err, const std::string& what) {
  exporter.Fail(QuickTimeErrorResult(err),
                QTMLClientIsAvailable() ? FailureText(err, what) : OutputErrorText(qtmlDllLoadErr));
  return false;
}

std::string FitMovieTag(const char* name, std::string& value) {
  std::string shortened = CMovieTagWriter::FitText(name, value);
  if (shortened.empty()) return {};
  // The cast matters because tolower is undefined for a negative char, which a byte above 127 can
  // be.
  shortened[0] = char(std::tolower(static_cast<unsigned char>(shortened[0])));
  return FileFailureText(EFileFailure::kTagShortened, shortened);
}

// `hr` is set to E_FAIL even for a usable path, so it counts only when the returned text is not
// empty. A path of 255 characters passes and one of 256 does not.
std::string OutputPathProblem(const char* path, HRESULT& hr) {
  hr = E_FAIL;
  if (path == nullptr || path[0] == '\0') return "no output file is set";
  if (std::strlen(path) <= kMaxSpecPath) return {};
  hr = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  return "the output path is longer than the 255 characters QuickTime takes";
}

void MakeOutputSpec(const char* path, FSSpec& spec) {
  unsigned char name[kMaxSpecPath + 1] = {};
  // The cut keeps the length within its single byte and the copy within the 256-byte buffer;
  // `path` must not be null.
  const size_t length = std::min(std::strlen(path), kMaxSpecPath);
  name[0] = std::uint8_t(length);
  std::memcpy(name + 1, path, length);
  // Reports the missing file, which is what a new output is.
  FSMakeFSSpec(0, 0, name, &spec);
}
