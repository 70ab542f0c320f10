#pragma once
// What must hold for any bytes handed to a movie export component as its settings: reading
// never fails unsafely, refused bytes change nothing, and settings taken from them write a
// container that reads back to the same settings and writes the same bytes again.

#include "export/ExportSettings.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qtmlcheck {

inline std::string CheckExportSettings(std::span<const std::uint8_t> bytes) {
  const qtml::SExportProfile* profiles[] = {&qtml::ProfileIPod(), &qtml::ProfileMovie(),
                                            &qtml::Profile3GPP(), &qtml::ProfileAIFF()};
  for (const qtml::SExportProfile* profile : profiles) {
    qtml::SMovieExportSettings settings = qtml::DefaultExportSettings(*profile);
    std::vector<std::uint8_t> before, after;
    qtml::BuildExportSettings(settings, before);
    if (!qtml::ParseExportSettings(bytes, settings)) {
      qtml::BuildExportSettings(settings, after);
      if (after != before) return "refused settings changed the component's";
      continue;
    }
    std::vector<std::uint8_t> built;
    qtml::BuildExportSettings(settings, built);
    qtml::SMovieExportSettings fresh = qtml::DefaultExportSettings(*profile);
    if (!qtml::ParseExportSettings(built, fresh)) return "a written container is refused";
    std::vector<std::uint8_t> again;
    qtml::BuildExportSettings(fresh, again);
    if (again != built) return "a written container reads back to other settings";
  }
  return "";
}

}  // namespace qtmlcheck
