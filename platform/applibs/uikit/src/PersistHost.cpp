/*
 * Keeps a CXmlPersistent object in an XML file under the user's application-data folder. Attach
 * sets the object and the path, so it comes before Load and Save. Changes set m_changed, which
 * SaveIfChanged tests and a successful Save clears. Load leaves the object either read or cleared,
 * and tries to move an unreadable file aside before a later save can overwrite it. Write replaces
 * the file by renaming a finished one over it.
 */
#include "uikit/PersistHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "win32/ShellFolders.h"

namespace fs = std::filesystem;

namespace {

std::string ConfigFolder(const std::string& program) {
  char folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                              SHGFP_TYPE_CURRENT, folder)))
    return {};
  return (fs::path(folder) / "Quorvane G5" / program).string();
}

// Writes all of `text` to a new file and flushes it to the device.
int WriteWhole(const std::string& path, const std::string& text) {
  // O_EXCL makes an existing file of this name an error, which is why Write unlinks the temporary
  // name first.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  std::size_t done = 0;
  int error = 0;
  // One write may take only part of the text: if 4096 of 10000 bytes go out, the next call starts
  // at 4096 and asks for 5904.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the device before Write renames the file; otherwise a crash could leave
  // the real name on an incomplete file.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // A failed close also fails the write, but the first error is the one kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path.c_str());
  return error;
}

// All of a regular file. Anything else is refused before it is read: a FIFO would keep the
// program waiting for a writer, a device would never end.
bool ReadWhole(const std::string& path, std::string& text, std::string& error) {
  // O_NONBLOCK lets the open of a FIFO return without a writer. The type is then checked on the
  // open descriptor, so the file checked is the file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "it cannot be opened (" + std::string(std::strerror(errno)) + ")";
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = std::string("it is ") +
            (S_ISDIR(st.st_mode)    ? "a folder"
             : S_ISFIFO(st.st_mode) ? "a FIFO (a named pipe)"
             : S_ISSOCK(st.st_mode) ? "a socket"
                                    : "a device") +
            ", not a regular file";
    ::close(fd);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "it cannot be read (" + std::string(std::strerror(errno)) + ")";
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

void SyncFolder(const fs::path& folder) {
  // A bare file name has an empty parent path, which means the current folder. Syncing the folder
  // makes the rename itself durable; a failure is ignored because the new file is already in
  // place.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void CPersistHost::Attach(const std::string& folder, const std::string& name,
                          CXmlPersistent* object) {
  m_object = object;
  const std::string config = ConfigFolder(folder);
  std::error_code ec;
  // A failure here is not reported; it shows up later as an error from Write.
  if (!config.empty()) fs::create_directories(config, ec);
  // Without a configuration folder the bare name is used, relative to the current directory.
  m_path = config.empty() ? name : (fs::path(config) / name).string();
  // CMainPanel sets a handler of its own after Attach and calls MarkChanged from it.
  if (m_object != nullptr) m_object->SetChangeHandler([this] { m_changed = true; });
}

bool CPersistHost::Load(std::string& message) {
  message.clear();
  m_changed = false;
  if (m_object == nullptr) return true;
  std::error_code ec;
  // A missing file is the normal first start: the object is cleared and no message is given.
  if (!fs::exists(m_path, ec)) {
    m_object->ClearPersistent();
    // Reset after the object is filled or cleared, since that may call the change handler, and
    // loading must not count as a change to save.
    m_changed = false;
    return true;
  }
  std::string why;
  if (Read(m_path, *m_object, why)) {
    m_changed = false;
    return true;
  }
  // A failed read may have filled part of the object, so it is cleared before use.
  m_object->ClearPersistent();
  const std::string aside = SetAside(m_path);
  message = "The saved conversion list \"" + m_path + "\" cannot be read: " + why + ". ";
  message += aside.empty()
                 ? "It could not be moved aside and will be replaced."
                 : "It was kept as \"" + aside + "\"; the program starts with an empty list.";
  m_changed = false;
  return false;
}

bool CPersistHost::SaveIfChanged(std::string& error) { return !m_changed || Save(error); }

bool CPersistHost::Save(std::string& error) {
  if (m_object == nullptr) return true;
  if (!Write(m_path, *m_object, error)) return false;
  // Reached only after a successful write, so a failed save stays pending and the next
  // SaveIfChanged tries again.
  m_changed = false;
  return true;
}

bool CPersistHost::Write(const std::string& path, const CXmlPersistent& object,
                         std::string& error) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  object.SaveTo(doc.append_child(object.PersistRootName()));
  std::ostringstream text;
  doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  // Beside the file, so the rename stays on one device; the process id keeps two programs'
  // temporary files apart.
  const fs::path target(path);
  // For list.xml and process 4321 the temporary name is .list.xml.tmp-4321. A leftover of that
  // name from an earlier process is removed first.
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".tmp-" +
                                                     std::to_string(getpid()));
  ::unlink(temporary.c_str());
  if (const int failed = WriteWhole(temporary.string(), text.str()); failed != 0) {
    error = "cannot write \"" + path + "\": " + std::strerror(failed);
    return false;
  }
  // The rename swaps the files in one step, so until it succeeds the old file stays whole under
  // its name.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = "cannot write \"" + path + "\": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolder(target.parent_path());
  return true;
}

bool CPersistHost::Read(const std::string& path, CXmlPersistent& object, std::string& error) {
  std::string text;
  if (!ReadWhole(path, text, error)) return false;
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed) {
    error = std::string("it is not a well-formed XML file (") + parsed.description() + " at byte " +
            std::to_string(parsed.offset) + ")";
    return false;
  }
  const pugi::xml_node root = doc.document_element();
  // The root name must match exactly, including case, before LoadFrom sees the document.
  if (std::strcmp(root.name(), object.PersistRootName()) != 0) {
    error = std::string("it is not a ") + object.PersistRootName() + " file (its root is <" +
            root.name() + ">)";
    return false;
  }
  return object.LoadFrom(root, error);
}

std::string CPersistHost::SetAside(const std::string& path) {
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // The first try is list.xml.damaged- plus the local time stamp; if that name is taken, -1 to -99
  // are added in turn.
  const std::string base = path + ".damaged-" + stamp;
  std::error_code ec;
  for (int n = 0; n < 100; ++n) {
    const std::string aside = n == 0 ? base : base + "-" + std::to_string(n);
    // link + unlink never replaces an earlier copy set aside.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      return aside;
    }
    // Only a taken name is worth another try. Any other error ends with an empty result, which
    // Load words as a file that could not be moved.
    if (errno != EEXIST) break;
  }
  return {};
}
