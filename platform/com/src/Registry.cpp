/*
 * Implements the Win32 registry calls on one XML file. A handle holds a path, not a node: each
 * call walks the path again in the current tree, so a handle can outlive its key. Look loads the
 * file for a read; Change takes StoreLock and then a file lock, reads, applies the change and
 * replaces the file. A StRegistryTransaction keeps both locks and one tree for its thread, so that
 * its changes reach the file together at Commit. Failures of the store itself leave a text for
 * RegistryLastErrorText.
 */
#include "com/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "win32/ShellFolders.h"

// What a handle points to, unless it is one of the predefined roots. The names keep the caller's
// spelling and are folded when the path is walked.
struct RegistryKey {
  std::vector<std::string> path;  // root name first
};

namespace {

constexpr LONG ERROR_KEY_DELETED = 1018;

// Texts are held without a terminator, a REG_DWORD as four bytes in the machine's order, and other
// types as the raw bytes given.
struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// The map key is the folded name and name the spelling to show, so Software and SOFTWARE meet in
// one entry. Subkeys are held by value: erasing an entry drops everything below it.
struct Node {
  std::string name;
  std::map<std::string, Node> keys;     // by folded name
  std::map<std::string, Value> values;  // by folded name
};

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Worth reading after ERROR_BADDB or ERROR_CANTWRITE, which are set through Fail. Codes such as
// ERROR_FILE_NOT_FOUND leave the previous text in place; a successful Look or Change clears it.
thread_local std::string tLastErrorText;

LONG Fail(LONG code, std::string text) {
  tLastErrorText = std::move(text);
  return code;
}

// Guards LiveKeys and the keys in it. It is apart from StoreLock because a transaction holds that
// one throughout, while handles must still be resolved, made and closed.
std::mutex& ProcessLock() {
  static std::mutex m;
  return m;
}

// Serialises the changes of the store within the process; a transaction holds it throughout.
std::mutex& StoreLock() {
  static std::mutex m;
  return m;
}

// The handles given out and not yet closed. A handle is looked up here before it is dereferenced,
// so a closed or foreign one is refused without being read.
std::unordered_set<RegistryKey*>& LiveKeys() {
  static std::unordered_set<RegistryKey*> keys;
  return keys;
}

const char* RootName(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return nullptr;
}

// The full path of `key` followed by `subKey` (backslash-separated, empty parts ignored).
bool ResolvePath(HKEY key, LPCSTR subKey, std::vector<std::string>& out) {
  out.clear();
  if (const char* root = RootName(key)) {
    out.push_back(root);
  } else {
    std::lock_guard lock(ProcessLock());
    if (key == nullptr || !LiveKeys().contains(key)) return false;
    // Copied under the lock, so that another thread closing the handle cannot free the path while
    // it is read.
    out = key->path;
  }
  if (subKey != nullptr) {
    std::string_view rest(subKey);
    while (!rest.empty()) {
      const std::size_t cut = rest.find('\\');
      const std::string_view part = rest.substr(0, cut);
      if (!part.empty()) out.emplace_back(part);
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
  }
  return true;
}

// Without create, a missing part gives null and the tree is left unchanged; readers rely on that
// when they cast away const. With create, each missing part is added in the spelling of path, and
// created reports whether at least one was. The pointer holds until that key or one above it is
// erased, as map entries do not move.
Node* Walk(Node& root, const std::vector<std::string>& path, bool create, bool* created = nullptr) {
  Node* node = &root;
  if (created) *created = false;
  for (const std::string& part : path) {
    const std::string folded = Fold(part);
    auto it = node->keys.find(folded);
    if (it == node->keys.end()) {
      if (!create) return nullptr;
      it = node->keys.emplace(folded, Node{part, {}, {}}).first;
      if (created) *created = true;
    }
    node = &it->second;
  }
  return node;
}

// --- the file ---

std::string HexOf(const std::vector<BYTE>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (BYTE b : data) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Takes digits of either case, two per byte: 1f gives 1 * 16 + 15 = 31. An odd count or another
// character fails; an empty text gives no bytes.
bool BytesOfHex(std::string_view hex, std::vector<BYTE>& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = hex[i + k];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out.push_back(static_cast<BYTE>(v));
  }
  return true;
}

bool LoadNode(const pugi::xml_node& xml, Node& node, std::string& why, int depth) {
  // Bounds the recursion. The registry element is at depth 0, so keys may be nested 64 deep and
  // the next level is refused.
  if (depth > 64) {
    why = "keys nested too deeply";
    return false;
  }
  for (const pugi::xml_node& child : xml.children()) {
    // Skips comments and stray text between the elements.
    if (child.type() != pugi::node_element) continue;
    const std::string_view tag = child.name();
    const char* name = child.attribute("name").as_string(nullptr);
    if (name == nullptr) {
      why = "an element without a name";
      return false;
    }
    if (tag == "key") {
      // Elements whose names fold alike merge into one key, and the last spelling stays. Values
      // that fold alike replace one another below.
      Node& sub = node.keys[Fold(name)];
      sub.name = name;
      if (!LoadNode(child, sub, why, depth + 1)) return false;
    } else if (tag == "value") {
      Value v;
      v.name = name;
      // A missing type reads as REG_NONE, whose content is taken as hexadecimal.
      v.type = child.attribute("type").as_uint(REG_NONE);
      const char* text = child.child_value();
      if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
        v.data.assign(text, text + std::strlen(text));
      } else if (v.type == REG_DWORD) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(text, &end, 10);
        // The three tests refuse an empty text, trailing characters, and numbers beyond 32 bits. A
        // text of -1 fails the last one, as strtoull wraps it to the largest 64-bit number.
        if (end == text || *end != '\0' || n > 0xFFFFFFFFull) {
          why = "a number value that is not a number";
          return false;
        }
        const DWORD d = static_cast<DWORD>(n);
        v.data.resize(4);
        std::memcpy(v.data.data(), &d, 4);
      } else if (!BytesOfHex(text, v.data)) {
        why = "a binary value that is not hexadecimal";
        return false;
      }
      node.values[Fold(name)] = std::move(v);
    } else {
      why = "an unknown element <" + std::string(tag) + ">";
      return false;
    }
  }
  return true;
}

// The counterpart of LoadNode: texts are written as they are, numbers in decimal and the rest in
// hexadecimal. A change to one of these forms has to be made on both sides.
void SaveNode(pugi::xml_node xml, const Node& node) {
  for (const auto& [folded, v] : node.values) {
    pugi::xml_node e = xml.append_child("value");
    e.append_attribute("name") = v.name.c_str();
    e.append_attribute("type") = static_cast<unsigned>(v.type);
    std::string text;
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
      text.assign(v.data.begin(), v.data.end());
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
      DWORD d;
      std::memcpy(&d, v.data.data(), 4);
      text = std::to_string(d);
    } else {
      text = HexOf(v.data);
    }
    e.text() = text.c_str();
  }
  for (const auto& [folded, sub] : node.keys) {
    pugi::xml_node e = xml.append_child("key");
    e.append_attribute("name") = sub.name.c_str();
    SaveNode(e, sub);
  }
}

LONG LoadStore(const std::string& path, Node& root) {
  root = Node{};
  struct stat st {};
  // Only a file that does not exist counts as an empty store. Were other errors taken for that
  // too, the next change would save a nearly empty tree over the real one.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return ERROR_SUCCESS;  // no store yet: empty
    return Fail(ERROR_BADDB, "registry store " + path + " cannot be read: " + std::strerror(errno));
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
  if (!parsed)
    return Fail(ERROR_BADDB, "registry store " + path + " is damaged: " + parsed.description() +
                                 " at byte " + std::to_string(parsed.offset));
  const pugi::xml_node top = doc.child("registry");
  if (!top)
    return Fail(ERROR_BADDB, "registry store " + path + " is damaged: no <registry> element");
  std::string why;
  if (!LoadNode(top, root, why, 0))
    return Fail(ERROR_BADDB, "registry store " + path + " is damaged: " + why);
  return ERROR_SUCCESS;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes a temporary file and renames it over the store, so whoever opens the store finds the old
// content or the new, not a part. The temporary file lies in the same folder because rename cannot
// cross file systems, and the process id in its name keeps processes apart.
LONG SaveStore(const std::string& path, const Node& root) {
  pugi::xml_document doc;
  pugi::xml_node top = doc.append_child("registry");
  top.append_attribute("version") = 1;
  SaveNode(top, root);
  std::ostringstream text;
  doc.save(text, "  ");
  const std::string tmp = path + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return Fail(ERROR_CANTWRITE,
                "registry store " + path + " cannot be written: " + std::strerror(errno));
  // The data is flushed before the rename; otherwise a crash could leave the store's name on
  // content that never reached the disk.
  const bool ok = WriteAll(fd, text.str()) && ::fsync(fd) == 0;
  // Kept now, because close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // If the write went well it was rename that failed, and errno is still its own; otherwise the
    // saved code tells the reason.
    const int why = ok ? errno : err;
    ::unlink(tmp.c_str());
    return Fail(ERROR_CANTWRITE,
                "registry store " + path + " cannot be written: " + std::strerror(why));
  }
  return ERROR_SUCCESS;
}

// Works upwards to the first folder that exists, then makes the missing ones on the way back: for
// /a/b/registry.xml with neither present, /a and then /a/b. A parent that exists but is no folder
// gives false.
bool MakeParentFolders(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos || cut == 0) return true;
  const std::string parent = path.substr(0, cut);
  struct stat st {};
  if (::stat(parent.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeParentFolders(parent)) return false;
  // EEXIST means that someone else made the folder since the check above, which serves as well.
  return ::mkdir(parent.c_str(), 0700) == 0 || errno == EEXIST;
}

// The store locked against other processes (an advisory lock on a file beside it) and read
// afresh, for one change or a whole transaction. The caller holds StoreLock.
class CLockedStore {
 public:
  // Does not throw for a store that cannot be used but keeps the reason in m_result, so Result has
  // to be checked before Root or Save is used.
  CLockedStore() : m_path(RegistryStorePath()) {
    if (m_path.empty()) {
      m_result = Fail(ERROR_BADDB, "no folder for the registry store");
      return;
    }
    if (!MakeParentFolders(m_path)) {
      m_result = Fail(ERROR_CANTWRITE, "registry store " + m_path + ": its folder cannot be made");
      return;
    }
    // A file of its own, since saving replaces the store's file: a lock on the old file would mean
    // nothing to a process that opens the new one.
    const std::string lockPath = m_path + ".lock";
    m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
      m_result = Fail(ERROR_CANTWRITE,
                      "registry store " + m_path + " cannot be locked: " + std::strerror(errno));
      return;
    }
    // Waits until other holders let go; a wait broken by a signal starts again.
    while (::flock(m_lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Read only now that the lock is held, so that what another process saved during the wait is
    // not overwritten.
    m_result = LoadStore(m_path, m_root);
  }
  ~CLockedStore() {
    if (m_lockFd < 0) return;
    ::flock(m_lockFd, LOCK_UN);
    ::close(m_lockFd);
  }
  CLockedStore(const CLockedStore&) = delete;
  CLockedStore& operator=(const CLockedStore&) = delete;

  // Whether the store could be locked and read.
  LONG Result() const { return m_result; }
  Node& Root() { return m_root; }
  LONG Save() { return SaveStore(m_path, m_root); }

 private:
  std::string m_path;
  int m_lockFd = -1;
  Node m_root;
  LONG m_result = ERROR_SUCCESS;
};

// The calling thread's transaction, if one is open.
struct STransaction {
  // Declared before store, so the mutex is taken before the file lock and released after it, the
  // same order as in Change.
  std::unique_lock<std::mutex> hold{StoreLock()};
  CLockedStore store;
  bool changed = false;
  // Counts the owner and the transactions that joined it.
  int depth = 1;
};
// Other threads see null here: their changes wait on StoreLock until the transaction ends, while
// their reads get the file as last saved.
thread_local STransaction* tTransaction = nullptr;

// One change of the store: within the thread's transaction, or locked, read, changed and
// written back on its own.
LONG Change(const std::function<LONG(Node&, bool&)>& change) {
  if (STransaction* t = tTransaction) {
    // A transaction whose store could not be opened gives this same error to each call made in it.
    if (t->store.Result() != ERROR_SUCCESS) return t->store.Result();
    bool changed = false;
    const LONG result = change(t->store.Root(), changed);
    // Gathers over the whole transaction whether there is something for Commit to write.
    t->changed = t->changed || (result == ERROR_SUCCESS && changed);
    if (result == ERROR_SUCCESS) tLastErrorText.clear();
    return result;
  }
  std::lock_guard lock(StoreLock());
  CLockedStore store;
  LONG result = store.Result();
  if (result == ERROR_SUCCESS) {
    bool changed = false;
    result = change(store.Root(), changed);
    // A change that altered nothing, such as RegCreateKeyExA on an existing key, does not rewrite
    // the file.
    if (result == ERROR_SUCCESS && changed) result = store.Save();
  }
  if (result == ERROR_SUCCESS) tLastErrorText.clear();
  return result;
}

// Reads need no lock: a store file is only ever replaced whole. Within a transaction they see
// its changes.
LONG Look(const std::function<LONG(const Node&)>& look) {
  if (STransaction* t = tTransaction) {
    if (t->store.Result() != ERROR_SUCCESS) return t->store.Result();
    const LONG result = look(t->store.Root());
    if (result == ERROR_SUCCESS) tLastErrorText.clear();
    return result;
  }
  const std::string path = RegistryStorePath();
  Node root;
  LONG result = LoadStore(path, root);
  if (result == ERROR_SUCCESS) result = look(root);
  if (result == ERROR_SUCCESS) tLastErrorText.clear();
  return result;
}

// The caller owns the handle and gives it back through RegCloseKey.
HKEY NewHandle(std::vector<std::string> path) {
  auto* key = new RegistryKey{std::move(path)};
  std::lock_guard lock(ProcessLock());
  LiveKeys().insert(key);
  return key;
}

// A null name and an empty one both mean the key's default value.
std::string ValueKey(LPCSTR name) { return Fold(name ? name : ""); }

}  // namespace

// The environment variable takes precedence, and an empty one counts as unset. The result is empty
// when no folder can be found; CLockedStore then refuses with ERROR_BADDB.
std::string RegistryStorePath() {
  if (const char* over = std::getenv("QUORVANE_REGISTRY"); over != nullptr && *over != '\0')
    return over;
  char folder[MAX_PATH];
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                              SHGFP_TYPE_CURRENT, folder)))
    return {};
  return std::string(folder) + "/Quorvane G5/registry.xml";
}

std::string RegistryLastErrorText() { return tLastErrorText; }

// The outermost transaction of a thread owns the locks and the tree; its constructor waits until
// it has both. The object must end on the thread that made it, because tTransaction is per thread.
StRegistryTransaction::StRegistryTransaction() {
  if (tTransaction != nullptr) {
    ++tTransaction->depth;  // joins the outer one
    return;
  }
  tTransaction = new STransaction;
  m_owner = true;
}

StRegistryTransaction::~StRegistryTransaction() {
  if (m_done) return;
  Close();
}

// Only the owner writes, and only if something changed; a joined transaction returns success and
// leaves the writing to the outer one. The transaction is closed even if saving fails, so a second
// Commit gets ERROR_INVALID_PARAMETER.
LONG StRegistryTransaction::Commit() {
  if (m_done) return ERROR_INVALID_PARAMETER;
  LONG result = ERROR_SUCCESS;
  if (m_owner) {
    STransaction* t = tTransaction;
    result = t->store.Result();
    if (result == ERROR_SUCCESS && t->changed) result = t->store.Save();
  }
  Close();
  return result;
}

void StRegistryTransaction::Close() {
  m_done = true;
  STransaction* t = tTransaction;
  if (!m_owner) {
    --t->depth;
    return;
  }
  // Cleared before the delete, so that the thread is not left with a pointer to a freed
  // transaction.
  tTransaction = nullptr;
  delete t;  // nothing written: the store stays as it was
}

// Makes missing keys along the whole path. The disposition reports a new key if at least one part
// was made.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, PHKEY result,
                     LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::string> path;
  if (!ResolvePath(key, subKey, path)) return ERROR_INVALID_HANDLE;
  bool created = false;
  const LONG r = Change([&](Node& root, bool& changed) {
    Walk(root, path, true, &created);
    changed = created;
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(std::move(path));
  return ERROR_SUCCESS;
}

// Existence is checked at this moment only. If the key is deleted later, value and enumeration
// calls on the handle return ERROR_KEY_DELETED.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::string> path;
  if (!ResolvePath(key, subKey, path)) return ERROR_INVALID_HANDLE;
  const LONG r = Look([&](const Node& root) {
    return Walk(const_cast<Node&>(root), path, false) ? ERROR_SUCCESS
                                                      : static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  });
  if (r != ERROR_SUCCESS) return r;
  *result = NewHandle(std::move(path));
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // The roots are fixed values that were never allocated, so closing one does nothing.
  if (RootName(key)) return ERROR_SUCCESS;
  std::lock_guard lock(ProcessLock());
  // Removal from the set and the delete share one lock, so of two threads closing the same handle
  // one gets ERROR_INVALID_HANDLE.
  if (key == nullptr || LiveKeys().erase(key) == 0) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::vector<std::string> path;
  if (!ResolvePath(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
  Value v;
  v.name = valueName ? valueName : "";
  v.type = type;
  if (data) v.data.assign(data, data + size);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Texts are kept without their terminator (and end at the first one).
    const auto end = std::find(v.data.begin(), v.data.end(), BYTE{0});
    v.data.erase(end, v.data.end());
  }
  return Change([&](Node& root, bool& changed) {
    Node* node = Walk(root, path, false);
    if (node == nullptr) return ERROR_KEY_DELETED;
    // Replaces the spelling of the name, the type and the data together. Setting an equal value
    // still counts as a change and is written.
    node->values[Fold(v.name)] = v;
    changed = true;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
  std::vector<std::string> path;
  if (!ResolvePath(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  return Look([&](const Node& root) {
    const Node* node = Walk(const_cast<Node&>(root), path, false);
    if (node == nullptr) return ERROR_KEY_DELETED;
    const auto it = node->values.find(ValueKey(valueName));
    if (it == node->values.end()) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    const Value& v = it->second;
    std::vector<BYTE> bytes = v.data;
    // The terminator dropped on storing is put back and counted: a stored "abc" needs 4 bytes.
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) bytes.push_back(0);
    // Set before the size is looked at, so the type is also known after ERROR_MORE_DATA or when
    // neither data nor size is given.
    if (type) *type = v.type;
    if (size == nullptr) return static_cast<LONG>(ERROR_SUCCESS);
    const DWORD needed = static_cast<DWORD>(bytes.size());
    // A call without a buffer asks for the size; the caller can then allocate and call again.
    if (data == nullptr) {
      *size = needed;
      return static_cast<LONG>(ERROR_SUCCESS);
    }
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  std::vector<std::string> path;
  if (!ResolvePath(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  return Change([&](Node& root, bool& changed) {
    Node* node = Walk(root, path, false);
    if (node == nullptr) return ERROR_KEY_DELETED;
    // A value that was not there leaves changed false, so nothing is written.
    changed = node->values.erase(ValueKey(valueName)) > 0;
    return changed ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  });
}

namespace {
LONG DeleteKey(HKEY key, LPCSTR subKey, bool tree) {
  std::vector<std::string> path;
  if (!ResolvePath(key, subKey, path)) return ERROR_INVALID_HANDLE;
  // False when no subkey is given or the path is a bare root. Then the key stays and only its
  // content goes: RegDeleteTreeA with a null subkey empties the key, and a root itself cannot be
  // removed.
  const bool wholeKey = subKey != nullptr && path.size() > 1;
  return Change([&](Node& root, bool& changed) {
    if (!wholeKey) {
      // Everything below the key itself (RegDeleteTree with no subkey, or a root).
      if (!tree) return static_cast<LONG>(ERROR_ACCESS_DENIED);
      Node* node = Walk(root, path, false);
      if (node == nullptr) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
      changed = !node->keys.empty() || !node->values.empty();
      node->keys.clear();
      node->values.clear();
      return static_cast<LONG>(ERROR_SUCCESS);
    }
    // The key is erased from its parent's map, so the walk stops one part short. wholeKey
    // guarantees at least two parts.
    std::vector<std::string> parentPath(path.begin(), path.end() - 1);
    Node* parent = Walk(root, parentPath, false);
    if (parent == nullptr) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    const auto it = parent->keys.find(Fold(path.back()));
    if (it == parent->keys.end()) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // A plain delete refuses a key that has subkeys; values alone do not stop it.
    if (!tree && !it->second.keys.empty()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    parent->keys.erase(it);
    changed = true;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}
}  // namespace

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  // Refused here because an empty subkey would resolve to the key of the handle itself.
  if (subKey == nullptr || *subKey == '\0') return ERROR_INVALID_PARAMETER;
  return DeleteKey(key, subKey, false);
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey, true); }

// Subkeys come in the order of their folded names. The index is a position in the tree as it is at
// this call, so adding or deleting keys between calls shifts the later ones.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR, LPDWORD,
                   void*) {
  if (name == nullptr || nameSize == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> path;
  if (!ResolvePath(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  return Look([&](const Node& root) {
    const Node* node = Walk(const_cast<Node&>(root), path, false);
    if (node == nullptr) return ERROR_KEY_DELETED;
    if (index >= node->keys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = node->keys.begin();
    std::advance(it, index);
    const std::string& n = it->second.name;
    // The size counts the terminator on the way in but not on the way out: the name CLSID needs 6
    // and reports 5. When it is too small, the needed 6 is returned.
    if (*nameSize <= n.size()) {
      *nameSize = static_cast<DWORD>(n.size() + 1);
      return ERROR_MORE_DATA;
    }
    std::memcpy(name, n.c_str(), n.size() + 1);
    *nameSize = static_cast<DWORD>(n.size());
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}
