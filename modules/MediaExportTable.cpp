// mediaexport: the QuickTime filters and the FFmpeg MPEG-4 export filter, which the filter
// mapper lists under its own setup name.
#include "ffmpeg/ffMpeg4ExportFilter.h"
#include "modules/FactoryTemplate.h"

namespace {
constexpr AMOVIESETUP_FILTER kMpeg4Setup = {&CLSID_ffMpeg4ExportFilter, u"Plonder ff MP4 Export",
                                            MERIT_DO_NOT_USE, kRegisteredPinCount,
                                            g_RegisteredPins};
}  // namespace

const CFactoryTemplate g_Templates[] = {
    {u"Plonder ff MPEG-4 Export", &CLSID_ffMpeg4ExportFilter, &CffMpeg4ExportFilter::CreateInstance,
     nullptr, &kMpeg4Setup},
};
const int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
