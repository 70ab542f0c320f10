/*
 * Differs from the base MPEG-4 exporter only in members set at construction.
 */
#include "ffmpeg/ffPspExporter.h"

#include <cstring>

CffPspExporter::CffPspExporter() {
  std::strcpy(m_formatName, "psp");
  m_movieFirst = false;
}
