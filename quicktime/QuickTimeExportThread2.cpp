/*
 * Passes the worker thread on to RunExport of the exporter given as context.
 */
#include "quicktime/QuickTimeExportThread2.h"

#include "quicktime/QuickTimeExporter.h"

void CQuickTimeExportThread2::ExecuteSelf(void* context) {
  static_cast<CQuickTimeExporter*>(context)->RunExport();
}
