/*
 * Builds the panels on which a user picks an output device, a quality and, for a profile with its
 * own encoder, the codecs. Their state lives in a CPlonderData: OnBuild makes the controls,
 * OnShowObject copies the data into them, and a changed selection is written back with SetDevice
 * or SetSettings. The device panel passes its object on to the panels given to SetPanels, so that
 * they show the same data. Combo positions double as indexes into the tables the combos are filled
 * from, so both must keep the same order.
 */
#include "appframe2/DevicePanels.h"

#include <QLabel>
#include <algorithm>
#include <cstdio>

#include "appframe2/DeviceProfile.h"
#include "appframe2/EncoderChoice.h"
#include "appframe2/PanelControls.h"
#include "mediadata2/MediaText.h"
#include "mediadata2/PlonderData.h"

namespace {

// The combo's position indexes both arrays, so they must stay in step and in this order; the bound
// of 3 in the handler and in OnShowObject has to change with them.
constexpr EQuality kQualities[] = {EQuality::Low, EQuality::Normal, EQuality::High};
constexpr const char* kQualityNames[] = {"Low", "Normal", "High"};

// A drop-down list takes no typed text, so a selection is either an entry's position or -1.
BOOL MakeCombo(CComboBox& combo, CWnd* parent, UINT id) {
  return combo.Create(WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, CRect(0, 0, 120, 24), parent, id);
}

}  // namespace

// Null and objects of another class both give null, so callers need a single test; the class check
// is what makes the static_cast valid.
CPlonderData* PlonderDataOf(CPersistObject* object) {
  return object != nullptr && object->IsKindOf(kPlonderDataClassId)
             ? static_cast<CPlonderData*>(object)
             : nullptr;
}

CPlonderDeviceTypePanel::CPlonderDeviceTypePanel() {
  MapNotify(IDC_DEVICE, CBN_SELCHANGE, [this](void*) { Chosen(); });
}

// Entries may be null. The pointers are kept and used again at each OnShowObject, so a panel must
// live as long as this one uses it. Each panel gets the current object at once, without waiting
// for the next show.
void CPlonderDeviceTypePanel::SetPanels(CPanel* profile, CPanel* quality, CPanel* saveDir,
                                        CPanel* music, CPanel* sync, CPanel* target) {
  m_panels = {profile, quality, saveDir, music, sync, target};
  for (CPanel* panel : m_panels)
    if (panel != nullptr) panel->SetObject(GetObject());
}

// The pointers lead into the static profile table and stay valid. A filter is compared by the
// profile it finds, so its case does not matter: "psp" keeps only PSP, and a name that finds no
// profile leaves the list empty.
std::vector<const SDeviceProfile*> CPlonderDeviceTypePanel::GetOfferedDevices() const {
  std::vector<const SDeviceProfile*> devices;
  for (const SDeviceProfile& device : DeviceProfiles()) {
    if (!m_filter.empty() && FindDeviceProfile(m_filter) != &device) continue;
    // A device without pictures is for sound only; one that keeps sound alone (a movie) is
    // still a converter's device.
    if (device.pictures.empty() ? !m_ringtone : !m_plonder) continue;
    devices.push_back(&device);
  }
  return devices;
}

void CPlonderDeviceTypePanel::OnBuild() {
  MakeCombo(m_device, this, IDC_DEVICE);
  AddRow("Device:", m_device);
}

void CPlonderDeviceTypePanel::OnShowObject(CPersistObject* object) {
  CPlonderData* data = PlonderDataOf(object);
  for (CPanel* panel : m_panels)
    if (panel != nullptr && panel->GetObject() != object) panel->SetObject(object);
  // The list is made anew at each show, because what is offered depends on the filter and the two
  // device kinds.
  m_device.ResetContent();
  const std::vector<const SDeviceProfile*> devices = GetOfferedDevices();
  for (const SDeviceProfile* device : devices) m_device.AddString(device->name.c_str());
  m_device.EnableWindow(data != nullptr && !devices.empty());
  if (data == nullptr || devices.empty()) return;
  // Starting at -1 searches the whole list from its first entry.
  const int at = m_device.FindStringExact(-1, data->GetDevice().c_str());
  if (at >= 0) {
    m_device.SetCurSel(at);
  } else {
    // The data's device is not offered here: the first one is.
    m_device.SetCurSel(0);
    // Showing can therefore change the data. With the filter at iPod and PSP in the data, iPod is
    // selected and written back, so the data agrees with what the combo displays.
    data->SetDevice(devices.front()->name);
  }
}

// The entries are the profiles' names, so the selected text is itself the key that SetDevice
// takes.
void CPlonderDeviceTypePanel::Chosen() {
  CPlonderData* data = PlonderDataOf(GetObject());
  const int at = m_device.GetCurSel();
  if (data != nullptr && at >= 0) data->SetDevice(m_device.GetLBText(at));
}

void CDeviceProfilePanel::OnBuild() {
  m_picture = AddTextRow("Picture:");
  m_sound = AddTextRow("Sound:");
  m_file = AddTextRow("File type:");
  m_writer = AddTextRow("Written by:");
}

// Without data or a known profile all four rows are blanked, so nothing of the device shown before
// remains.
void CDeviceProfilePanel::OnShowObject(CPersistObject* object) {
  CPlonderData* data = PlonderDataOf(object);
  const SDeviceProfile* device = data != nullptr ? data->GetDeviceProfile() : nullptr;
  if (device == nullptr) {
    for (QLabel* label : {m_picture, m_sound, m_file, m_writer}) SetText(label, "");
    return;
  }
  SetText(m_picture, device->PictureText());
  SetText(m_sound, device->SoundText());
  SetText(m_file, device->extension);
  SetText(m_writer, device->WriterText());
}

CDeviceQualityPanel::CDeviceQualityPanel() {
  MapNotify(IDC_QUALITY, CBN_SELCHANGE, [this](void*) {
    CPlonderData* data = PlonderDataOf(GetObject());
    const int at = m_quality.GetCurSel();
    if (data == nullptr || at < 0 || at >= 3) return;
    // The settings are copied, changed and set as a whole, which keeps the encoder choice and the
    // rest as they were.
    SPlonderSettings settings = data->GetSettings();
    settings.quality = kQualities[at];
    data->SetSettings(settings);
  });
}

void CDeviceQualityPanel::OnBuild() {
  MakeCombo(m_quality, this, IDC_QUALITY);
  for (const char* name : kQualityNames) m_quality.AddString(name);
  AddRow("Quality:", m_quality);
  m_rates = AddTextRow("Bit rates:");
}

void CDeviceQualityPanel::OnShowObject(CPersistObject* object) {
  CPlonderData* data = PlonderDataOf(object);
  const SDeviceProfile* device = data != nullptr ? data->GetDeviceProfile() : nullptr;
  m_quality.EnableWindow(device != nullptr);
  // Cleared first, because the loop below writes the rates only for the quality that matches.
  SetText(m_rates, "");
  if (device == nullptr) {
    m_quality.SetCurSel(-1);
    return;
  }
  // For iPod at normal quality the match is i = 1: "Normal" is selected and the rates come from
  // 1000000 for the picture and 144000 for the sound.
  for (int i = 0; i < 3; ++i) {
    if (data->GetSettings().quality != kQualities[i]) continue;
    m_quality.SetCurSel(i);
    const SBitRates& rates = device->RatesFor(kQualities[i]);
    SetText(m_rates, BitRateText(rates.video) + " picture, " + BitRateText(rates.audio) + " sound");
  }
}

// The three combos share one handler because Chosen writes their values together as one encoder
// choice.
CEncoderChoicePanel::CEncoderChoicePanel() {
  for (UINT id : {IDC_VIDEO_CODEC, IDC_AUDIO_FORMAT, IDC_KEY_FRAMES})
    MapNotify(id, CBN_SELCHANGE, [this](void*) { Chosen(); });
}

// Key frame intervals in the order of the combo; 0 is listed as "every frame". OnShowObject turns
// a value into a position and Chosen turns it back.
const std::vector<int>& CEncoderChoicePanel::KeyFrameChoices() {
  static const std::vector<int> choices = {0, 15, 30, 60, 120, 300};
  return choices;
}

bool CEncoderChoicePanel::WantsShown() const {
  CPlonderData* data = PlonderDataOf(GetObject());
  const SDeviceProfile* device = data != nullptr ? data->GetDeviceProfile() : nullptr;
  return device != nullptr && device->encoder;
}

// Each combo is filled in the order of its table, with no sorting style, so that Chosen can use a
// position as an index.
void CEncoderChoicePanel::OnBuild() {
  MakeCombo(m_codec, this, IDC_VIDEO_CODEC);
  for (const SEncoderCodec& codec : EncoderCodecs())
    m_codec.AddString((std::string(codec.what) + " (" + codec.name + ")").c_str());
  MakeCombo(m_sound, this, IDC_AUDIO_FORMAT);
  for (const SEncoderSound& sound : EncoderSounds())
    m_sound.AddString((std::string(sound.what) + " (" + sound.name + ")").c_str());
  MakeCombo(m_keyFrames, this, IDC_KEY_FRAMES);
  for (int frames : KeyFrameChoices())
    m_keyFrames.AddString(frames == 0 ? "every frame"
                                      : (std::to_string(frames) + " frames").c_str());
  AddRow("Picture codec:", m_codec);
  AddRow("Sound format:", m_sound);
  AddRow("Key frame every:", m_keyFrames);
}

void CEncoderChoicePanel::OnShowObject(CPersistObject* object) {
  CPlonderData* data = PlonderDataOf(object);
  if (data != nullptr) {
    const SEncoderChoice& choice = data->GetSettings().encoder;
    const std::vector<SEncoderCodec>& codecs = EncoderCodecs();
    for (std::size_t i = 0; i < codecs.size(); ++i)
      if (codecs[i].type == choice.videoCodec) m_codec.SetCurSel(static_cast<int>(i));
    const std::vector<SEncoderSound>& sounds = EncoderSounds();
    for (std::size_t i = 0; i < sounds.size(); ++i)
      if (sounds[i].type == choice.audioFormat) m_sound.SetCurSel(static_cast<int>(i));
    const std::vector<int>& frames = KeyFrameChoices();
    const auto at = std::find(frames.begin(), frames.end(), choice.keyFrameRate);
    // An interval of 30 selects position 2. One that is not listed, such as 25, selects nothing,
    // and Chosen then writes nothing until an interval is picked.
    m_keyFrames.SetCurSel(at != frames.end() ? static_cast<int>(at - frames.begin()) : -1);
  }
  // Shown or hidden with the device.
  if (WantsShown() != m_shown) {
    m_shown = WantsShown();
    RequestArrange();
  }
}

// All three combos need a selection, since a position of -1 would index outside its table.
void CEncoderChoicePanel::Chosen() {
  CPlonderData* data = PlonderDataOf(GetObject());
  const int codec = m_codec.GetCurSel(), sound = m_sound.GetCurSel(), key = m_keyFrames.GetCurSel();
  if (data == nullptr || codec < 0 || sound < 0 || key < 0) return;
  SPlonderSettings settings = data->GetSettings();
  settings.encoder = {EncoderCodecs()[static_cast<std::size_t>(codec)].type,
                      EncoderSounds()[static_cast<std::size_t>(sound)].type,
                      KeyFrameChoices()[static_cast<std::size_t>(key)]};
  data->SetSettings(settings);
}

void CTargetPlatformInfoPanel::OnBuild() { m_info = AddTextRow(nullptr); }

void CTargetPlatformInfoPanel::OnShowObject(CPersistObject* object) {
  CPlonderData* data = PlonderDataOf(object);
  const SDeviceProfile* device = data != nullptr ? data->GetDeviceProfile() : nullptr;
  if (device == nullptr) {
    SetText(m_info, "");
    return;
  }
  // The hint is optional: a profile without one, such as 3GP, shows its description and a full
  // stop alone.
  std::string text = device->description + ".";
  if (!device->hint.empty()) text += " " + device->hint;
  SetText(m_info, text);
}
