#pragma once
// The panels of the device: which device (CPlonderDeviceTypePanel, which hands the conversion
// data to the panels that depend on the device), what its files are like
// (CDeviceProfilePanel), how good (CDeviceQualityPanel), and what to do with them on the
// device (CTargetPlatformInfoPanel). Each shows the conversion data (CPlonderData).

#include <string>
#include <vector>

#include "mfc/Controls.h"
#include "uikit/Panel.h"

class QLabel;
class CPlonderData;
struct SDeviceProfile;

class CPlonderDeviceTypePanel : public CPanel {
 public:
  CPlonderDeviceTypePanel();
  // The panels that show the data for the device chosen here.
  void SetPanels(CPanel* profile, CPanel* quality, CPanel* saveDir, CPanel* music, CPanel* sync,
                 CPanel* target);
  // Only this device when not empty.
  void SetFilter(const std::string& device) { m_filter = device; }
  // Which kinds of device are offered: the converter's (video), ringtones (sound only).
  void SetPlonder(bool plonder) { m_plonder = plonder; }
  void SetRingtone(bool ringtone) { m_ringtone = ringtone; }
  // The devices offered, in the table's order.
  std::vector<const SDeviceProfile*> GetOfferedDevices() const;

 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;

 private:
  void Chosen();
  CComboBox m_device;
  std::vector<CPanel*> m_panels;  // not owned
  std::string m_filter;
  bool m_plonder = true;
  bool m_ringtone = false;
};

class CDeviceProfilePanel : public CPanel {
 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;

 private:
  QLabel* m_picture = nullptr;
  QLabel* m_sound = nullptr;
  QLabel* m_file = nullptr;
  QLabel* m_writer = nullptr;
};

class CDeviceQualityPanel : public CPanel {
 public:
  CDeviceQualityPanel();

 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;

 private:
  CComboBox m_quality;
  QLabel* m_rates = nullptr;
};

// The QuickTime encoder's codecs, for the device that has them ("QuickTime"): the picture codec,
// the sound format and how often a key frame comes; shown only for that device.
class CEncoderChoicePanel : public CPanel {
 public:
  CEncoderChoicePanel();
  bool WantsShown() const override;
  // The key-frame distances offered, in frames; 0 is every frame.
  static const std::vector<int>& KeyFrameChoices();

 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;

 private:
  void Chosen();
  CComboBox m_codec;
  CComboBox m_sound;
  CComboBox m_keyFrames;
  bool m_shown = false;
};

class CTargetPlatformInfoPanel : public CPanel {
 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;

 private:
  QLabel* m_info = nullptr;
};

// The data a panel shows, or null.
CPlonderData* PlonderDataOf(CPersistObject* object);
