/*
 * Defines the concrete export filters as thin classes over one template, which takes the derived
 * class as its parameter so that a single creation function can build any of them. Each
 * constructor passes its name, class identifier and export type up to the template. The type then
 * steers the shared exporter: which movie export component it opens and how it writes the tags.
 */
#pragma once
// The six QuickTime export filters: each is the common filter with its name, class identifier
// and export type, and QuickTime entered once more for its own life.

#include <new>

#include "quicktime/QuickTimeErrors.h"
#include "quicktime/QuickTimeExportFilter.h"

// What the six share: the creation function of the module's table and their own initialiser.
template <typename Filter>
class CQuickTimeExportFilterOf : public CQuickTimeExportFilter {
 public:
  // Null comes back only when memory runs out. A constructor that fails reports through `phr` and
  // still yields an object, so a caller has to look at both.
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* filter = new (std::nothrow) Filter(outer, phr);
    if (filter == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return filter;
  }

 protected:
  CQuickTimeExportFilterOf(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid, OSType exportType,
                           HRESULT* phr)
      : CQuickTimeExportFilter(name, outer, clsid, phr) {
    // Assigned in the body because the member belongs to the base class; while the base
    // constructor runs, the type is still 0.
    m_exportType = exportType;
  }

 private:
  // Built after the common filter and destroyed before it, so its life lies inside that of the
  // base's own initialiser.
  CQuickTimeInitializer m_ownInitializer;
};

// The derived class names itself as the template argument, which is how CreateInstance knows what
// to construct.
class CQuickTime3gpExportFilter : public CQuickTimeExportFilterOf<CQuickTime3gpExportFilter> {
 public:
  CQuickTime3gpExportFilter(LPUNKNOWN outer, HRESULT* phr)
      : CQuickTimeExportFilterOf("Plonder QT 3GP Export", outer, CLSID_QuickTime3gpExportFilter,
                                 kQTFileType3GPP, phr) {}
};

class CQuickTimeMp4ExportFilter : public CQuickTimeExportFilterOf<CQuickTimeMp4ExportFilter> {
 public:
  CQuickTimeMp4ExportFilter(LPUNKNOWN outer, HRESULT* phr)
      : CQuickTimeExportFilterOf("Plonder QT MP4 Export", outer, CLSID_QuickTimeMp4ExportFilter,
                                 kQTFileTypeMP4, phr) {}
};

class CQuickTimeMovExportFilter : public CQuickTimeExportFilterOf<CQuickTimeMovExportFilter> {
 public:
  CQuickTimeMovExportFilter(LPUNKNOWN outer, HRESULT* phr)
      : CQuickTimeExportFilterOf("Plonder QT MOV Export", outer, CLSID_QuickTimeMovExportFilter,
                                 kQTFileTypeMovie, phr) {
    // Only this type has its tags written by CMovieTagWriter, whose limits FitMovieTag applies;
    // the exporter gives the other five types to the MPEG-4 tag writer. With this set, a text too
    // long is shortened and reported when the application sets it.
    Tags().SetFit(&FitMovieTag);
  }
};

class CQuickTimeIpodExportFilter : public CQuickTimeExportFilterOf<CQuickTimeIpodExportFilter> {
 public:
  // The iPod, iPhone and Apple TV filters differ in export type alone, which selects a separate
  // component for each device; their files are tagged like MP4 ones.
  CQuickTimeIpodExportFilter(LPUNKNOWN outer, HRESULT* phr)
      : CQuickTimeExportFilterOf("Plonder QT iPod Export", outer, CLSID_QuickTimeIpodExportFilter,
                                 kQTFileTypeM4V, phr) {}
};

class CQuickTimeIphoneExportFilter : public CQuickTimeExportFilterOf<CQuickTimeIphoneExportFilter> {
 public:
  CQuickTimeIphoneExportFilter(LPUNKNOWN outer, HRESULT* phr)
      : CQuickTimeExportFilterOf("Plonder QT iPhone Export", outer,
                                 CLSID_QuickTimeIphoneExportFilter, kQTFileTypeM4VP, phr) {}
};

// Its own name is spelt without the space its registration has.
class CQuickTimeAppleTvExportFilter
    : public CQuickTimeExportFilterOf<CQuickTimeAppleTvExportFilter> {
 public:
  CQuickTimeAppleTvExportFilter(LPUNKNOWN outer, HRESULT* phr)
      : CQuickTimeExportFilterOf("Plonder QT AppleTv Export", outer,
                                 CLSID_QuickTimeAppleTvExportFilter, kQTFileTypeM4VH, phr) {}
};
