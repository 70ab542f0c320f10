#include "converter/TagNames.h"

#include <strings.h>
#include <algorithm>

#include "ffmpeg/ffMpegCodecs.h"
#include "quicktime/QuickTimeInterfaces.h"
#include "tags/MovieTagWriter.h"
#include "tags/Mp4TagWriter.h"
#include "tags/TagMaps.h"

namespace {

// What users type for the common fields, beside the table's own names.
struct SCommonName {
  const char* name;
  const char* key;
};
constexpr SCommonName kCommonNames[] = {
    {"Album", "TAL"}, {"Album artist", "TP2"}, {"Comment", "COM"}, {"Composer", "TCM"},
    {"Date", "TYE"},  {"Genre", "TCO"},        {"Track", "TRK"},
};

// Names come from the command line, where no name holds a zero byte.
bool SameWord(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

std::string UTagNames::KeyFor(const CTagMaps& maps, const std::string& name) {
  for (int i = 0; i < maps.DisplayNameCount(); ++i) {
    const char* display = maps.DisplayNameAt(i);
    const char* key = maps.KeyFromDisplayName(display);
    if (SameWord(name, key) || SameWord(name, display)) return key;
  }
  for (const SCommonName& common : kCommonNames)
    if (SameWord(name, common.name)) return common.key;
  return {};
}

std::string UTagNames::Accepted(const CTagMaps& maps) {
  std::string names;
  for (int i = 0; i < maps.DisplayNameCount(); ++i)
    names += (names.empty() ? "" : ", ") + std::string(maps.DisplayNameAt(i));
  for (const SCommonName& common : kCommonNames)
    if (*maps.KeyFromDisplayName(common.name) == '\0') names += ", " + std::string(common.name);
  return names;
}

std::vector<std::string> UTagNames::NotHeld(const CTagMaps& maps, const CLSID& filter,
                                            const std::vector<std::string>& keys) {
  // QuickTime movies keep user-data items; 3GP files add the 3GPP asset boxes to what every
  // MPEG-4 file keeps in its item list.
  const bool movie =
      filter == CLSID_QuickTimeMovExportFilter || filter == CLSID_QuickTimeEncoderFilter;
  const bool threeGpp = filter == CLSID_QuickTime3gpExportFilter;
  std::vector<std::string> names;
  for (const std::string& key : keys) {
    const bool held =
        movie ? CMovieTagWriter::Holds(key.c_str()) : CMp4TagWriter::Holds(key.c_str(), threeGpp);
    const std::string name = maps.DisplayNameFromKey(key.c_str());
    if (!held && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}
