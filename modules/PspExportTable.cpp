// pspexport: the PSP export filter alone.
#include "ffmpeg/ffPspExportFilter.h"
#include "modules/FactoryTemplate.h"

namespace {
// The mapper entry: two shared inputs, and a merit that keeps automatic graph building from
// choosing the filter.
constexpr AMOVIESETUP_FILTER kPspSetup = {&CLSID_ffPspExportFilter, u"Plonder ff PSP Export",
                                          MERIT_DO_NOT_USE, kRegisteredPinCount, g_RegisteredPins};
}  // namespace

const CFactoryTemplate g_Templates[] = {
    {u"Plonder ff PSP Export", &CLSID_ffPspExportFilter, &CffPspExportFilter::CreateInstance,
     nullptr, &kPspSetup},
};
// One row gives 1; the loops over the table rely on it.
const int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
