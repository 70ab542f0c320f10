/*
 * Provides what the encoding programs share: a guard against a second running copy, the About and
 * help commands, and lists of the decoders and parsers in use. InitInstance locks a file in the
 * user's application data folder and keeps its descriptor open; ExitInstance or the destructor
 * closes it, which releases the lock. The other commands gather text and show it in a message box
 * or a text dialog.
 */
#include "appframe2/QuorvaneApp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "BasicUtils/Folders.h"
#include "graphengine2/MediaDescription.h"
#include "mfc/Resources.h"
#include "mfc/StandardIds.h"
#include "mfc/Wnd.h"
#include "uikit/TextDialog.h"
#include "win32/ShellFolders.h"
#include "wrapkit/CodecDownloader.h"

namespace fs = std::filesystem;

namespace {

std::string ComponentList(const char* what, const std::vector<SMediaComponent>& list) {
  std::string text = std::to_string(list.size()) + " " + what + " of this build's FFmpeg (" +
                     MediaLibraryVersions() +
                     "), all in use; none is installed or removed here.\n\n";
  for (const SMediaComponent& c : list) text += c.name + "\t" + c.description + "\n";
  return text;
}

}  // namespace

CQuorvaneApp::CQuorvaneApp(LPCSTR appName) : CWinApp(appName) {}

void CQuorvaneApp::Web() {
  AfxMessageBox(("This build has no network to use, so the website is not opened. " +
                 CCodecDownloader::DescribeBuild())
                    .c_str(),
                MB_OK | MB_ICONINFORMATION);
}

CQuorvaneEncodingApp::CQuorvaneEncodingApp(LPCSTR appName) : CQuorvaneApp(appName) {
  MapCommand(ID_APP_ABOUT, [this] { About(); });
  MapCommand(ID_HELP_FINDER, [this] { ShowHelp(); });
}

// Serves an exit that did not pass through ExitInstance, which sets the descriptor to -1 so that
// it is not closed twice.
CQuorvaneEncodingApp::~CQuorvaneEncodingApp() {
  if (m_instanceLock >= 0) ::close(m_instanceLock);
}

BOOL CQuorvaneEncodingApp::InitInstance() {
  if (!CQuorvaneApp::InitInstance()) return FALSE;
  // Only a limit of exactly 1 is enforced. If the folder or the lock file cannot be made, the
  // program starts without the guard.
  if (m_maxInstances == 1 && m_instanceLock < 0) {
    char folder[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                   SHGFP_TYPE_CURRENT, folder))) {
      const fs::path dir = fs::path(folder) / "Quorvane G5" / AfxGetAppName();
      std::error_code ec;
      fs::create_directories(dir, ec);
      const fs::path lock = dir / ".running";
      // The lock counts, not the file: a ".running" left on disk does not stop the next start.
      // O_CLOEXEC keeps the descriptor out of started programs, which could otherwise hold the
      // lock after this one has ended. LOCK_NB makes a second copy fail at once instead of
      // waiting.
      m_instanceLock = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      // The lock goes with the process, however it ends.
      if (m_instanceLock >= 0 && ::flock(m_instanceLock, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_instanceLock);
        m_instanceLock = -1;
        AfxMessageBox((std::string(AfxGetAppName()) +
                       " is running already; use its window (two copies would overwrite each "
                       "other's conversion list).")
                          .c_str(),
                      MB_OK | MB_ICONWARNING);
        return FALSE;
      }
    }
  }
  return TRUE;
}

int CQuorvaneEncodingApp::ExitInstance() {
  if (m_instanceLock >= 0) {
    ::close(m_instanceLock);
    m_instanceLock = -1;
  }
  return CQuorvaneApp::ExitInstance();
}

void CQuorvaneEncodingApp::ManageVideoDecoders() {
  RunTextDialog(m_pMainWnd, "Video Decoders",
                ComponentList("video decoders", MediaVideoDecoders()));
}

void CQuorvaneEncodingApp::ManageAudioDecoders() {
  RunTextDialog(m_pMainWnd, "Audio Decoders",
                ComponentList("audio decoders", MediaAudioDecoders()));
}

void CQuorvaneEncodingApp::ManageFileParsers() {
  RunTextDialog(m_pMainWnd, "File Parsers", ComponentList("file parsers", MediaFileParsers()));
}

void CQuorvaneEncodingApp::About() {
  std::string text;
  // Without a text id, or when its string cannot be loaded, the program's name stands in.
  if (m_aboutTextId == 0 || !AfxLoadString(m_aboutTextId, &text)) text = AfxGetAppName();
  if (!m_version.empty()) text += "\n\nVersion " + m_version;
  text += "\n\n" + CCodecDownloader::DescribeBuild();
  AfxMessageBox(text.c_str(), MB_OK | MB_ICONINFORMATION);
}

std::string CQuorvaneEncodingApp::GetHelpPath() const {
  // A program named Demo looks for Demo.html. The folder must end in a separator, as none is
  // added.
  return std::string(ExecutableFolder()) + AfxGetAppName() + ".html";
}

void CQuorvaneEncodingApp::ShowHelp() {
  const std::string path = GetHelpPath();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    AfxMessageBox(("The help page \"" + path + "\" is missing: reinstall the program.").c_str(),
                  MB_OK | MB_ICONWARNING);
    return;
  }
  std::ostringstream page;
  // An empty page sets the stream's fail bit but throws nothing, and the dialog then opens with no
  // text.
  page << in.rdbuf();
  RunTextDialog(m_pMainWnd, (std::string(AfxGetAppName()) + " Help").c_str(), page.str(), true);
}
