#pragma once
// What QuickTime's results mean for a person, and for COM.

#include <optional>
#include <string>

#include "exportfilter/FileFailure.h"
#include "qtml/QTTypes.h"
#include "win32/WinTypes.h"

class CMediaExporter;
struct FSSpec;

// A four-character code as its text: 'avc1'.
std::string FourCCText(OSType type);
// The cause of a file failure that `err` names (a full disk, a missing folder); none for the
// other results.
std::optional<EFileFailure> QuickTimeFileFailure(OSErr err);
// The sentence of the file failure `err` names, or QuickTime's absence; empty for the others.
std::string OutputErrorText(OSErr err);
// The result of the file failure `err` names; E_FAIL for the others.
HRESULT QuickTimeErrorResult(OSErr err);
// `what` failed with `err`, for a person: the file's own trouble where the result is one (a
// full disk), else `what`, with the error number unless `err` is noErr.
std::string FailureText(OSErr err, const std::string& what);
// Records on the exporter why its export failed: FailureText, or QuickTime's absence when its
// library is missing. Answers false.
bool FailExport(CMediaExporter& exporter, OSErr err, const std::string& what);

// What a movie keeps of a tag the application sets (CExportTags::SetFit): a text longer than a
// text item holds is shortened, and the answer says so.
std::string FitMovieTag(const char* name, std::string& value);

// Why `path` cannot name a QuickTime output (none is set, or it is longer than the 255
// characters of a Pascal string), with the result to fail with; empty when it can.
std::string OutputPathProblem(const char* path, HRESULT& hr);
// The FSSpec naming a path that has no such problem.
void MakeOutputSpec(const char* path, FSSpec& spec);
