#pragma once
// The export's worker thread: prepares the sources, runs the whole export in one call of the
// movie export component (which pulls the samples through the sources' procedures on this
// thread), and tells the exporter how it ended.

#include "quicktime/WorkerThread.h"

class CQuickTimeExporter;

class CQuickTimeExportThread2 : public CWorkerThread {
 public:
  explicit CQuickTimeExportThread2(CQuickTimeExporter* exporter) : m_exporter(exporter) {}

 protected:
  // The context is the exporter.
  void ExecuteSelf(void* context) override;

 private:
  CQuickTimeExporter* m_exporter;  // not owned: the exporter owns this thread
};
