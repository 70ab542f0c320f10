/*
 * Keeps what a stream remembers between calls: the stop time of the last accepted sample and the
 * cached row size.
 */
#include "exportfilter/ExportStream.h"

bool CExportStream::Deliver(const BYTE* data, DWORD size, double start, double stop) {
  if (!Write(data, size, start, stop)) return false;
  m_lastStopTime = stop;
  return true;
}

void CVideoExportStream::SetWidth(WORD width) {
  if (width == m_width) return;
  m_width = width;
  m_rowSize = 0;
}

void CVideoExportStream::SetPixelFormat(INT code) {
  if (code == m_pixelFormat) return;
  m_pixelFormat = code;
  m_rowSize = 0;
}

std::int32_t CVideoExportStream::GetRowSize() {
  // RGB24 at width 5 gives (15 + 3) & ~3 = 16.
  if (m_rowSize == 0) m_rowSize = RowSizeFor(m_pixelFormat, m_width);
  return m_rowSize;
}
