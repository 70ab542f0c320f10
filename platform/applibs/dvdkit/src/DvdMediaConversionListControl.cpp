/*
 * Finds the title files of a DVD folder chosen by the user and adds them to the conversion list in
 * title order. The folder may be VIDEO_TS itself or the one directly above it, and names are
 * compared in upper case, so the case used on the disc does not matter. The search needs no
 * control object and answers with an empty list when it finds nothing, which AddDvd turns into a
 * message.
 */
#include "dvdkit/DvdMediaConversionListControl.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "mfc/FileDialog.h"

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string text) {
  // The lambda takes unsigned char because toupper is undefined for negative values other than
  // EOF, which bytes above 127 may be as plain char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// "VTS_nn_m.VOB" with m from 1: a part of title set nn.
bool IsTitlePart(const std::string& name) {
  // The length is tested first, so the fixed positions exist. In VTS_01_1.VOB, 4 and 5 hold the
  // set and 7 the part; VTS_01_0.VOB fails at 7.
  const std::string n = Upper(name);
  return n.size() == 12 && n.compare(0, 4, "VTS_") == 0 &&
         std::isdigit(static_cast<unsigned char>(n[4])) &&
         std::isdigit(static_cast<unsigned char>(n[5])) && n[6] == '_' && n[7] >= '1' &&
         n[7] <= '9' && n.compare(8, 4, ".VOB") == 0;
}

}  // namespace

CDvdMediaConversionListControl::CDvdMediaConversionListControl(bool acceptDrops, bool undoable,
                                                               bool audioOnly)
    : CMediaConversionListControl(acceptDrops, undoable, audioOnly) {}

std::vector<std::string> CDvdMediaConversionListControl::FindDvdTitles(const std::string& folder) {
  std::error_code ec;
  fs::path videoTs(folder);
  // If no such folder is found inside, `folder` itself is searched. That also serves a path with a
  // trailing slash, whose file name is empty.
  if (Upper(videoTs.filename().string()) != "VIDEO_TS") {
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.is_directory(ec) && Upper(entry.path().filename().string()) == "VIDEO_TS") {
        videoTs = entry.path();
        break;
      }
    }
  }
  std::vector<std::string> parts;
  // With the error code, a folder that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(videoTs, ec)) {
    if (entry.is_regular_file(ec) && IsTitlePart(entry.path().filename().string()))
      parts.push_back(entry.path().string());
  }
  // Title set, then part: the names sort so once upper-cased alike.
  std::sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) {
    return Upper(fs::path(a).filename().string()) < Upper(fs::path(b).filename().string());
  });
  return parts;
}

void CDvdMediaConversionListControl::AddDvd() {
  CFolderPickerDialog picker(StartFolder().c_str(), 0, this);
  picker.SetTitle("Add DVD (choose its VIDEO_TS folder)");
  if (picker.DoModal() != IDOK) return;
  SetLastFolder(picker.GetFolderPath());
  const std::vector<std::string> titles = FindDvdTitles(picker.GetFolderPath());
  if (titles.empty()) {
    MessageBox(("\"" + picker.GetFolderPath() +
                "\" holds no DVD video: choose a DVD's VIDEO_TS folder, or the disc that holds it.")
                   .c_str(),
               nullptr, MB_OK | MB_ICONINFORMATION);
    return;
  }
  AddFileItems(titles);
}
