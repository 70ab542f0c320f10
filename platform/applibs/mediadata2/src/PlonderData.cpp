/*
 * Keeps the settings, the window's size and the conversion list, and writes them to and reads them
 * from XML. SaveTo and LoadFrom mirror each other, with names from the tables and paths through
 * PutPath and GetPath. The setters ignore a value that changes nothing and otherwise call
 * PersistentChanged; changed settings are broadcast as well. Changes in the list arrive through
 * m_watch, which listens from construction to destruction. LoadFrom clears first and stores what
 * it read only at its end, so a refused file leaves the defaults.
 */
#include "mediadata2/PlonderData.h"

#include <algorithm>
#include <cstring>

#include "graphengine2/DxTask.h"
#include "win32/ShellFolders.h"
#include "winkit/FileUtils.h"

namespace {

// LoadFrom refuses a higher number than this, so raising it shuts out programs that know only the
// older format.
constexpr int kVersion = 1;
// A saved list holds what a person adds by hand; more is no list of ours.
constexpr std::size_t kMostItems = 100000;
// An item's earlier outputs kept: a person converts a file again a few times, not thousands.
constexpr std::size_t kMostEarlier = 100;
// A window's side, in pixels: more is no screen's.
constexpr int kMostPixels = 16384;

// A missing, negative or too large value becomes 0, meaning no usable size: 16384 is kept, 16385
// is not.
int Pixels(const pugi::xml_attribute& attribute) {
  const int value = attribute.as_int(0);
  return value > 0 && value <= kMostPixels ? value : 0;
}

struct SNamed {
  int value;
  const char* name;
};
// These names stand in saved files; renaming one makes LoadFrom fall back to the default for files
// that hold the old name. NameOf uses a table's first entry for a value it does not find, so the
// order matters too.
constexpr SNamed kQualities[] = {{static_cast<int>(EQuality::Low), "low"},
                                 {static_cast<int>(EQuality::Normal), "normal"},
                                 {static_cast<int>(EQuality::High), "high"}};
constexpr SNamed kSyncs[] = {{static_cast<int>(ESyncTarget::None), "none"},
                             {static_cast<int>(ESyncTarget::ITunes), "itunes"},
                             {static_cast<int>(ESyncTarget::WindowsMedia), "wmp"}};

template <std::size_t N>
const char* NameOf(const SNamed (&table)[N], int value) {
  for (const SNamed& e : table)
    if (e.value == value) return e.name;
  return table[0].name;
}

// An unknown name returns false and leaves value alone, which lets LoadFrom keep the default
// setting. Case counts in the comparison.
template <std::size_t N>
bool ValueOf(const SNamed (&table)[N], const char* name, int& value) {
  for (const SNamed& e : table) {
    if (std::strcmp(e.name, name) == 0) {
      value = e.value;
      return true;
    }
  }
  return false;
}

// XML carries UTF-8 text without control characters; any other path goes as hex bytes.
bool PlainText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // The top bits of the first byte give the length of the character. C3 A9 passes: C3 >> 5 is 6,
    // so 2 bytes are due, and A9 & C0 is 80. A lone E9 at the end asks for 3 bytes and fails.
    std::size_t length = c < 0x80           ? 1
                         : (c >> 5) == 0x6  ? 2
                         : (c >> 4) == 0xE  ? 3
                         : (c >> 3) == 0x1E ? 4
                                            : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Writes two digits a byte, the high half first: 2F E9 becomes "2fe9". FromHex reads lowercase
// digits only, so the two have to change together.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 0xF];
  }
  return hex;
}

// An odd length or a foreign character returns false. In the second case bytes may already hold
// the part before it, so the result is of use only on true.
bool FromHex(const char* hex, std::string& bytes) {
  const std::size_t length = std::strlen(hex);
  if (length % 2 != 0) return false;
  bytes.clear();
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t i = 0; i < length; i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high << 4 | low);
  }
  return true;
}

// The attribute's name tells the form: "folder" holds plain text, "folderBytes" holds hex. An
// empty path writes neither.
void PutPath(pugi::xml_node node, const char* name, const std::string& path) {
  if (path.empty()) return;
  if (PlainText(path)) {
    node.append_attribute(name) = path.c_str();
  } else {
    node.append_attribute((std::string(name) + "Bytes").c_str()) = Hex(path).c_str();
  }
}

// Looks for the hex form first. With neither attribute there, the path is empty and the result
// still true; only bad hex fails, so a caller that needs a path has to test for an empty one.
bool GetPath(const pugi::xml_node& node, const char* name, std::string& path) {
  if (const pugi::xml_attribute bytes = node.attribute((std::string(name) + "Bytes").c_str()))
    return FromHex(bytes.value(), path);
  path = node.attribute(name).value();
  return true;
}

}  // namespace

bool CPlonderData::CListWatch::ListenToMessage(LONG code, void* p, void* q) {
  // Progress is not kept; what the list holds and how each item ended is.
  if (code == kConversionListChangedMessage || (code == kConversionItemChangedMessage && q)) {
    m_data.PersistentChanged();
    return true;
  }
  return CListener::ListenToMessage(code, p, q);
}

CPlonderData::CPlonderData() { GetConversionList()->AddListener(&m_watch); }

// m_watch is a member and dies with this object, so the list has to let go of it first.
CPlonderData::~CPlonderData() { GetConversionList()->RemoveListener(&m_watch); }

// Stores the profile's own name and not the argument, so that comparing and saving work on one
// spelling. An unknown name returns false and changes nothing; the present device returns true
// without a message.
bool CPlonderData::SetDevice(const std::string& name) {
  const SDeviceProfile* profile = FindDeviceProfile(name);
  if (profile == nullptr) return false;
  if (m_settings.device != profile->name) {
    m_settings.device = profile->name;
    SettingsChanged();
  }
  return true;
}

const SDeviceProfile* CPlonderData::GetDeviceProfile() const {
  return m_settings.device.empty() ? nullptr : FindDeviceProfile(m_settings.device);
}

void CPlonderData::SetSettings(const SPlonderSettings& settings) {
  SPlonderSettings wanted = settings;
  if (!wanted.device.empty()) {
    const SDeviceProfile* profile = FindDeviceProfile(wanted.device);
    // An unknown device keeps the present one while the other settings are still taken. An empty
    // name is let through and means that none is chosen.
    wanted.device = profile != nullptr ? profile->name : m_settings.device;
  }
  wanted.jobs = std::clamp(wanted.jobs, 0, CDxTask::MostJobs());
  // Compared after the corrections above, so a call that comes down to the present settings sends
  // no message.
  if (wanted == m_settings) return;
  m_settings = wanted;
  SettingsChanged();
}

std::string CPlonderData::GetOutputFolder() const {
  if (!m_settings.outputFolder.empty()) return m_settings.outputFolder;
  return UFileUtils::ShellFolder(CSIDL_MYVIDEO);
}

// A side out of range becomes 0, the same rule Pixels applies on loading. No message is broadcast,
// unlike for settings; the change is only reported for saving.
void CPlonderData::SetWindow(const SPlonderWindow& window) {
  SPlonderWindow wanted = window;
  for (int* side : {&wanted.width, &wanted.height, &wanted.settingsHeight})
    if (*side < 0 || *side > kMostPixels) *side = 0;
  if (wanted == m_window) return;
  m_window = wanted;
  PersistentChanged();
}

void CPlonderData::SettingsChanged() {
  BroadcastMessage(kPlonderDataChangedMessage, this, nullptr);
  PersistentChanged();
}

void CPlonderData::SaveTo(pugi::xml_node root) const {
  root.append_attribute("version") = kVersion;
  pugi::xml_node settings = root.append_child("Settings");
  settings.append_attribute("device") = m_settings.device.c_str();
  settings.append_attribute("quality") = NameOf(kQualities, static_cast<int>(m_settings.quality));
  PutPath(settings, "folder", m_settings.outputFolder);
  settings.append_attribute("sync") = NameOf(kSyncs, static_cast<int>(m_settings.sync));
  settings.append_attribute("jobs") = m_settings.jobs;
  settings.append_attribute("overwrite") = m_settings.overwrite;
  settings.append_attribute("artist") = m_settings.artist.c_str();
  settings.append_attribute("album") = m_settings.album.c_str();
  settings.append_attribute("genre") = m_settings.genre.c_str();
  // Codec and sound are written only if the encoder's tables know them. A missing attribute makes
  // LoadFrom keep the default.
  if (const SEncoderCodec* codec = EncoderCodecOf(m_settings.encoder.videoCodec))
    settings.append_attribute("codec") = codec->name.c_str();
  for (const SEncoderSound& sound : EncoderSounds())
    if (sound.type == m_settings.encoder.audioFormat)
      settings.append_attribute("sound") = sound.name;
  settings.append_attribute("keyFrames") = m_settings.encoder.keyFrameRate;
  pugi::xml_node window = root.append_child("Window");
  window.append_attribute("width") = m_window.width;
  window.append_attribute("height") = m_window.height;
  window.append_attribute("maximized") = m_window.maximized;
  window.append_attribute("settings") = m_window.settingsHeight;
  pugi::xml_node items = root.append_child("Items");
  for (const auto& item : GetConversionList()->GetItems()) {
    pugi::xml_node node = items.append_child("Item");
    PutPath(node, "input", item->GetInput()->GetPath());
    node.append_attribute("state") = ConversionStateName(item->GetState());
    PutPath(node, "output", item->GetOutput());
    if (!item->GetError().empty()) node.append_attribute("error") = item->GetError().c_str();
    if (!item->GetWarning().empty()) node.append_attribute("warning") = item->GetWarning().c_str();
    const SConversionTarget& target = item->GetTarget();
    // The device decides whether there is a target: without one, its quality and folder are not
    // written either.
    if (!target.device.empty()) {
      node.append_attribute("device") = target.device.c_str();
      node.append_attribute("quality") = target.quality.c_str();
      PutPath(node, "folder", target.folder);
    }
    for (const std::string& earlier : item->GetEarlierOutputs())
      PutPath(node.append_child("Earlier"), "output", earlier);
  }
}

// Returns false with the reason in why, worded to follow on from a mention of the file. Everything
// is read into locals first, so after a failure the object stays as ClearPersistent left it.
bool CPlonderData::LoadFrom(const pugi::xml_node& root, std::string& why) {
  ClearPersistent();
  const int version = root.attribute("version").as_int(0);
  // A missing or unreadable number reads as 0 and ends here too.
  if (version < 1) {
    why = "it has no version";
    return false;
  }
  if (version > kVersion) {
    why =
        "it was written by a later version of the program (format " + std::to_string(version) + ")";
    return false;
  }
  SPlonderSettings settings;
  const pugi::xml_node s = root.child("Settings");
  if (const char* device = s.attribute("device").value(); *device != '\0') {
    // A device this build lacks is dropped: the window then chooses one it has.
    if (const SDeviceProfile* profile = FindDeviceProfile(device)) settings.device = profile->name;
  }
  int value = 0;
  if (ValueOf(kQualities, s.attribute("quality").as_string("normal"), value))
    settings.quality = static_cast<EQuality>(value);
  if (!GetPath(s, "folder", settings.outputFolder)) {
    why = "its output folder is damaged";
    return false;
  }
  if (ValueOf(kSyncs, s.attribute("sync").as_string("none"), value))
    settings.sync = static_cast<ESyncTarget>(value);
  settings.jobs = std::clamp(s.attribute("jobs").as_int(0), 0, CDxTask::MostJobs());
  settings.overwrite = s.attribute("overwrite").as_bool(false);
  settings.artist = s.attribute("artist").value();
  settings.album = s.attribute("album").value();
  settings.genre = s.attribute("genre").value();
  // A codec this build lacks, or a number out of range, gives way to the default.
  if (const SEncoderCodec* codec = FindEncoderCodec(s.attribute("codec").value()))
    settings.encoder.videoCodec = codec->type;
  if (const SEncoderSound* sound = FindEncoderSound(s.attribute("sound").value()))
    settings.encoder.audioFormat = sound->type;
  // A missing attribute reads as -1 and fails the range test, while 0 is a valid value and is
  // kept.
  if (const int frames = s.attribute("keyFrames").as_int(-1);
      frames >= 0 && frames <= kMostKeyFrameRate)
    settings.encoder.keyFrameRate = frames;

  CConversionItems items;
  for (const pugi::xml_node node : root.child("Items").children("Item")) {
    // Checked before an item is read, so 100000 items are accepted and one more refuses the whole
    // file.
    if (items.size() >= kMostItems) {
      why = "it lists more than " + std::to_string(kMostItems) + " items";
      return false;
    }
    std::string input, output;
    EConversionState state = EConversionState::Waiting;
    // The input is required, while an empty output is fine. An unknown state name counts as
    // damage. The number in the message starts from 1: with two items read, the next one is "item
    // 3".
    if (!GetPath(node, "input", input) || input.empty() || !GetPath(node, "output", output) ||
        !ParseConversionState(node.attribute("state").as_string("waiting"), state)) {
      why = "item " + std::to_string(items.size() + 1) + " is damaged";
      return false;
    }
    SConversionTarget target{
        node.attribute("device").value(), node.attribute("quality").value(), {}};
    std::vector<std::string> earlier;
    bool readable = GetPath(node, "folder", target.folder);
    for (const pugi::xml_node written : node.children("Earlier")) {
      // Surplus outputs are left out and the file is still accepted, unlike surplus items.
      if (earlier.size() >= kMostEarlier) break;
      std::string path;
      // After one bad path readable stays false and later paths are not decoded, so the item is
      // refused below.
      readable = readable && GetPath(written, "output", path);
      if (!path.empty()) earlier.push_back(std::move(path));
    }
    if (!readable) {
      why = "item " + std::to_string(items.size() + 1) + " is damaged";
      return false;
    }
    auto item = std::make_shared<CMediaConversionData>(input);
    item->Restore(state, output, node.attribute("error").value(), node.attribute("warning").value(),
                  std::move(target), std::move(earlier));
    items.push_back(std::move(item));
  }
  const pugi::xml_node w = root.child("Window");
  m_window = {Pixels(w.attribute("width")), Pixels(w.attribute("height")),
              w.attribute("maximized").as_bool(false), Pixels(w.attribute("settings"))};
  // No check can refuse the file from here on. Settings and window are in place before SetItems,
  // so a listener told of the new list already finds the settings that belong to it.
  m_settings = settings;
  GetConversionList()->SetItems(std::move(items));
  BroadcastMessage(kPlonderDataChangedMessage, this, nullptr);
  return true;
}

// Also the first step of LoadFrom, so listeners hear of the defaults before they hear of the
// loaded values.
void CPlonderData::ClearPersistent() {
  m_settings = SPlonderSettings{};
  m_window = SPlonderWindow{};
  GetConversionList()->RemoveAll();
  BroadcastMessage(kPlonderDataChangedMessage, this, nullptr);
}
