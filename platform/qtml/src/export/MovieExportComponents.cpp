// The seven movie export components: each is the base with its device's profile.

#include "MovieExportComponent.h"

namespace qtml {
namespace {

// The base stores a reference to the profile, not a copy, so the object Profile3GPP() returns must
// outlive the component. The same holds for the profile of each class below.
class C3gppExportComponent : public CMovieExportComponent {
 public:
  C3gppExportComponent() : CMovieExportComponent(Profile3GPP()) {}
};

class CMp4ExportComponent : public CMovieExportComponent {
 public:
  CMp4ExportComponent() : CMovieExportComponent(ProfileMP4()) {}
};

class CMovieFileExportComponent : public CMovieExportComponent {
 public:
  CMovieFileExportComponent() : CMovieExportComponent(ProfileMovie()) {}
};

class CIpodExportComponent : public CMovieExportComponent {
 public:
  CIpodExportComponent() : CMovieExportComponent(ProfileIPod()) {}
};

class CIphoneExportComponent : public CMovieExportComponent {
 public:
  CIphoneExportComponent() : CMovieExportComponent(ProfileIPhone()) {}
};

class CAppleTvExportComponent : public CMovieExportComponent {
 public:
  CAppleTvExportComponent() : CMovieExportComponent(ProfileAppleTV()) {}
};

class CAiffExportComponent : public CMovieExportComponent {
 public:
  CAiffExportComponent() : CMovieExportComponent(ProfileAIFF()) {}
};

// Gives every component class a creating function of one signature, so that a single table field
// can hold any of them.
template <typename T>
std::unique_ptr<CComponentInstance> Make() {
  return std::make_unique<T>();
}

// One row of the table below. What the components have in common, the type and the capability
// flag, is left to the registration loop.
struct SExportEntry {
  OSType subtype;
  OSType manufacturer;
  const char* name;
  ComponentFactory factory;
};

}  // namespace

// The table lives only for this call. The names are string literals, so pointers to them stay
// valid afterwards. A new component needs a class above and a row here.
void RegisterMovieExportComponents(CComponentRegistry& registry) {
  // The sound file is found under the sound manufacturer, as callers look for it.
  const SExportEntry entries[] = {
      {kQTFileType3GPP, 0, "3GPP", Make<C3gppExportComponent>},
      {kQTFileTypeMP4, 0, "MPEG-4", Make<CMp4ExportComponent>},
      {kQTFileTypeMovie, 0, "QuickTime Movie", Make<CMovieFileExportComponent>},
      {kQTFileTypeM4V, 0, "iPod", Make<CIpodExportComponent>},
      {kQTFileTypeM4VP, 0, "iPhone", Make<CIphoneExportComponent>},
      {kQTFileTypeM4VH, 0, "Apple TV", Make<CAppleTvExportComponent>},
      {kQTFileTypeAIFF, kSoundManufacturer, "AIFF", Make<CAiffExportComponent>},
  };
  for (const SExportEntry& e : entries)
    registry.Register({MovieExportType, e.subtype, e.manufacturer, canMovieExportFromProcedures, 0},
                      e.name, e.factory);
}

}  // namespace qtml
