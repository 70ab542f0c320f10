#pragma once
// The converter's data: the conversion list with the device and the settings every item is
// converted with, kept in the program's settings file (a CXmlPersistent). A change of the
// settings is broadcast as kPlonderDataChangedMessage (p: the data).
//
// The file:
//   <Plonder version="1">
//     <Settings device="PSP" quality="normal" folder="/home/me/Videos" sync="none" jobs="0"
//               overwrite="false" artist="" album="" genre="" codec="avc1" sound="mp4a"
//               keyFrames="30"/>
//     <Window width="1100" height="800" maximized="false" settings="240"/>
//     <Items>
//       <Item input="/home/me/a.mov" state="completed" output="/home/me/Videos/a.mp4"
//             device="PSP" quality="normal" folder="/home/me/Videos">
//         <Earlier output="/home/me/Videos/a.m4v"/>   (written before it was converted again)
//       </Item>
//       <Item inputBytes="2f746d702fff2e6d6f76" state="waiting"/>   (a name that is no UTF-8)
//     </Items>
//   </Plonder>

#include <string>

#include "appframe2/DeviceProfile.h"
#include "appframe2/EncoderChoice.h"
#include "mediadata2/ConversionBatch.h"
#include "uikit/PersistHost.h"

inline constexpr DWORD kPlonderDataClassId = MakeClassId("pldt");
inline constexpr LONG kPlonderDataChangedMessage = MakeClassId("pdCh");

enum class ESyncTarget { None, ITunes, WindowsMedia };

struct SPlonderSettings {
  std::string device;  // a device of the table, or empty
  EQuality quality = EQuality::Normal;
  std::string outputFolder;  // empty: the user's videos folder
  ESyncTarget sync = ESyncTarget::None;
  int jobs = 0;  // conversions at once; 0: what fills the machine
  bool overwrite = false;
  std::string artist;
  std::string album;
  std::string genre;
  // The QuickTime encoder's codecs (the "QuickTime" device).
  SEncoderChoice encoder = DefaultEncoderChoice();
  bool operator==(const SPlonderSettings&) const = default;
};

// How the window was left, for its next start: its size when not maximized (pixels), whether
// it was maximized, and the settings area's height; 0 for what the window chooses.
struct SPlonderWindow {
  int width = 0;
  int height = 0;
  bool maximized = false;
  int settingsHeight = 0;
  bool operator==(const SPlonderWindow&) const = default;
};

class CPlonderData : public CConversionBatch, public CXmlPersistent {
 public:
  CPlonderData();
  ~CPlonderData() override;

  DWORD GetClassId() const override { return kPlonderDataClassId; }
  bool IsKindOf(DWORD classId) const override {
    return classId == kPlonderDataClassId || CConversionBatch::IsKindOf(classId);
  }

  // Empty when none is set.
  const std::string& GetDevice() const { return m_settings.device; }
  // A device of the table (any case; stored as the table spells it); false, changing nothing,
  // for a name the table does not hold.
  bool SetDevice(const std::string& name);
  // The device's row, or null.
  const SDeviceProfile* GetDeviceProfile() const;

  const SPlonderSettings& GetSettings() const { return m_settings; }
  void SetSettings(const SPlonderSettings& settings);
  // The folder outputs go to: the setting, or the user's videos folder.
  std::string GetOutputFolder() const;

  // Kept with the list, but no setting of the conversion: not broadcast.
  const SPlonderWindow& GetWindow() const { return m_window; }
  void SetWindow(const SPlonderWindow& window);

  const char* PersistRootName() const override { return "Plonder"; }
  void SaveTo(pugi::xml_node root) const override;
  bool LoadFrom(const pugi::xml_node& root, std::string& why) override;
  void ClearPersistent() override;

 private:
  class CListWatch : public CListener {
   public:
    explicit CListWatch(CPlonderData& data) : m_data(data) {}
    bool ListenToMessage(LONG code, void* p, void* q) override;

   private:
    CPlonderData& m_data;
  };
  void SettingsChanged();

  SPlonderSettings m_settings;
  SPlonderWindow m_window;
  CListWatch m_watch{*this};
};
