// mediaexport: the QuickTime export filters, the QuickTime encoder and the FFmpeg MPEG-4 export
// filter. The filter mapper lists the FFmpeg filter under a name of its own ("Plonder ff MP4
// Export"); every other filter under its display name.
#include "ffmpeg/ffMpeg4ExportFilter.h"
#include "modules/FactoryTemplate.h"
#include "quicktime/QuickTimeEncoderFilter.h"
#include "quicktime/QuickTimeExportFilters.h"

namespace {
// Keeps the address of the identifier, not its value, so each record below is a compile-time
// constant, ready before the module's load hook walks the table.
constexpr AMOVIESETUP_FILTER Setup(const CLSID* clsid, LPCWSTR name) {
  // With this merit, automatic graph building passes the filter over; a program has to ask for it
  // by identifier.
  return {clsid, name, MERIT_DO_NOT_USE, kRegisteredPinCount, g_RegisteredPins};
}

// The name is repeated in this filter's row of g_Templates; a rename has to change both.
constexpr AMOVIESETUP_FILTER k3gpSetup =
    Setup(&CLSID_QuickTime3gpExportFilter, u"Plonder QT 3GP Export");
constexpr AMOVIESETUP_FILTER kMp4Setup =
    Setup(&CLSID_QuickTimeMp4ExportFilter, u"Plonder QT MP4 Export");
constexpr AMOVIESETUP_FILTER kAppleTvSetup =
    Setup(&CLSID_QuickTimeAppleTvExportFilter, u"Plonder QT Apple TV Export");
constexpr AMOVIESETUP_FILTER kIphoneSetup =
    Setup(&CLSID_QuickTimeIphoneExportFilter, u"Plonder QT iPhone Export");
constexpr AMOVIESETUP_FILTER kIpodSetup =
    Setup(&CLSID_QuickTimeIpodExportFilter, u"Plonder QT iPod Export");
constexpr AMOVIESETUP_FILTER kEncoderSetup =
    Setup(&CLSID_QuickTimeEncoderFilter, u"Plonder QuickTime Encoder");
constexpr AMOVIESETUP_FILTER kMovSetup =
    Setup(&CLSID_QuickTimeMovExportFilter, u"Plonder QT MOV Export");
constexpr AMOVIESETUP_FILTER kMpeg4Setup =
    Setup(&CLSID_ffMpeg4ExportFilter, u"Plonder ff MP4 Export");
}  // namespace

// DllGetClassObject takes the first row whose identifier matches, so a second row with the same
// one would never be reached. The null init routine makes the attach and detach loops skip a row.
// Rows point to the setup records above, which therefore need static lifetime.
const CFactoryTemplate g_Templates[] = {
    {u"Plonder QT 3GP Export", &CLSID_QuickTime3gpExportFilter,
     &CQuickTime3gpExportFilter::CreateInstance, nullptr, &k3gpSetup},
    {u"Plonder QT MP4 Export", &CLSID_QuickTimeMp4ExportFilter,
     &CQuickTimeMp4ExportFilter::CreateInstance, nullptr, &kMp4Setup},
    {u"Plonder QT Apple TV Export", &CLSID_QuickTimeAppleTvExportFilter,
     &CQuickTimeAppleTvExportFilter::CreateInstance, nullptr, &kAppleTvSetup},
    {u"Plonder QT iPhone Export", &CLSID_QuickTimeIphoneExportFilter,
     &CQuickTimeIphoneExportFilter::CreateInstance, nullptr, &kIphoneSetup},
    {u"Plonder QT iPod Export", &CLSID_QuickTimeIpodExportFilter,
     &CQuickTimeIpodExportFilter::CreateInstance, nullptr, &kIpodSetup},
    {u"Plonder QuickTime Encoder", &CLSID_QuickTimeEncoderFilter,
     &CQuickTimeEncoderFilter::CreateInstance, nullptr, &kEncoderSetup},
    {u"Plonder QT MOV Export", &CLSID_QuickTimeMovExportFilter,
     &CQuickTimeMovExportFilter::CreateInstance, nullptr, &kMovSetup},
    {u"Plonder ff MPEG-4 Export", &CLSID_ffMpeg4ExportFilter, &CffMpeg4ExportFilter::CreateInstance,
     nullptr, &kMpeg4Setup},
};
// Follows the rows by itself: eight now, so loops run from 0 to 7. It has to be computed here,
// because the header declares the array without a size.
const int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
