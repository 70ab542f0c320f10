#pragma once
// The format decision: from the conversion data's device, quality and folder, what each item
// becomes and what the conversion task is given for it.

#include <functional>
#include <string>
#include <vector>

#include "appframe2/DeviceProfile.h"
#include "graphengine2/DxTask.h"
#include "mediadata2/MediaConversionData.h"

class CPlonderData;

class CPlonderFormatDecision {
 public:
  void SetData(CPlonderData* data) { m_data = data; }
  CPlonderData* GetData() const { return m_data; }

  // Takes the data's device as it is now: when the data has none of the table's, the table's
  // first device becomes the data's.
  void UpdateFormat();
  // The device items are converted for; null without data or devices.
  const SDeviceProfile* GetDevice() const;
  // Where the item would be written if converted now.
  std::string GetOutputFor(const CMediaConversionData* item) const;
  // The task's items for every item that is not completed, in list order, with their ids;
  // `skip` leaves out items by id (those a running task holds already). No output is a file of
  // the list: an input, or what an item wrote or is writing, now or before.
  std::vector<SDxTaskItem> MakeTaskItems(std::vector<DWORD>& ids,
                                         const std::function<bool(DWORD)>& skip = {}) const;
  // What the data's settings convert for now.
  SConversionTarget GetTarget() const;

 private:
  std::vector<const CMediaConversionData*> ToConvert(
      const std::function<bool(DWORD)>& skip = {}) const;
  std::vector<std::string> PlanOutputs(const std::vector<const CMediaConversionData*>& items,
                                       const SDeviceProfile& device) const;
  CPlonderData* m_data = nullptr;  // not owned
};
