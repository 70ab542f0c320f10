/*
 * Decides which listed files are still to be converted, for which device and to which path, and
 * builds the task items from that. Files are picked in list order, their paths are planned
 * together, and items and paths are then paired by index. The path reported for a single file
 * comes from the same planning, so it agrees with a task made from the whole list in the same
 * state. Without a known device in the data, the first profile stands in.
 */
#include "appframe2/PlonderFormatDecision.h"

#include "appframe2/OutputPlan.h"
#include "mediadata2/PlonderData.h"

// Writes to the data only when its device has no profile, so a valid choice is kept.
void CPlonderFormatDecision::UpdateFormat() {
  if (m_data == nullptr || m_data->GetDeviceProfile() != nullptr || DeviceProfiles().empty())
    return;
  m_data->SetDevice(DeviceProfiles().front().name);
}

const SDeviceProfile* CPlonderFormatDecision::GetDevice() const {
  if (m_data == nullptr) return nullptr;
  if (const SDeviceProfile* device = m_data->GetDeviceProfile()) return device;
  return DeviceProfiles().empty() ? nullptr : &DeviceProfiles().front();
}

// Each state but Completed qualifies, so a failed file is tried again. An empty `skip` is tested
// first, since calling an empty std::function throws. The pointers are borrowed from the list and
// hold only while it keeps the items.
std::vector<const CMediaConversionData*> CPlonderFormatDecision::ToConvert(
    const std::function<bool(DWORD)>& skip) const {
  std::vector<const CMediaConversionData*> items;
  if (m_data == nullptr) return items;
  for (const auto& item : m_data->GetConversionList()->GetItems())
    if (item->GetState() != EConversionState::Completed && !(skip && skip(item->GetId())))
      items.push_back(item.get());
  return items;
}

SConversionTarget CPlonderFormatDecision::GetTarget() const {
  const SDeviceProfile* device = GetDevice();
  if (device == nullptr) return {};
  // A device was found, which implies that m_data is set.
  return {device->name, QualityName(m_data->GetSettings().quality), m_data->GetOutputFolder()};
}

namespace {

std::vector<std::string> Inputs(const std::vector<const CMediaConversionData*>& items) {
  std::vector<std::string> inputs;
  for (const CMediaConversionData* item : items) inputs.push_back(item->GetInput()->GetPath());
  return inputs;
}

}  // namespace

// m_data must be set; the callers here make sure of it by getting a device first.
std::vector<std::string> CPlonderFormatDecision::PlanOutputs(
    const std::vector<const CMediaConversionData*>& items, const SDeviceProfile& device) const {
  // No output may be a file of the list, converted now or not, nor one an item of it wrote or
  // is writing: converting again never replaces what was written.
  std::vector<std::string> all;
  for (const auto& each : m_data->GetConversionList()->GetItems()) {
    all.push_back(each->GetInput()->GetPath());
    if (!each->GetOutput().empty()) all.push_back(each->GetOutput());
    for (const std::string& earlier : each->GetEarlierOutputs()) all.push_back(earlier);
  }
  std::vector<std::string> notes;
  return PlanOutputPaths(Inputs(items), m_data->GetOutputFolder(), device, notes, all);
}

std::string CPlonderFormatDecision::GetOutputFor(const CMediaConversionData* item) const {
  const SDeviceProfile* device = GetDevice();
  if (device == nullptr || item == nullptr) return {};
  if (item->GetState() == EConversionState::Completed) return item->GetOutput();
  // The whole list is planned even for one item, because a name depends on the paths that earlier
  // items took.
  const std::vector<const CMediaConversionData*> items = ToConvert();
  const std::vector<std::string> outputs = PlanOutputs(items, *device);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] == item) return outputs[i];
  return {};
}

// `ids` runs parallel to the result: ids[i] is the list item that entry i converts. Both stay
// empty when there is no device.
std::vector<SDxTaskItem> CPlonderFormatDecision::MakeTaskItems(
    std::vector<DWORD>& ids, const std::function<bool(DWORD)>& skip) const {
  ids.clear();
  std::vector<SDxTaskItem> taskItems;
  const SDeviceProfile* device = GetDevice();
  if (device == nullptr) return taskItems;
  const SPlonderSettings& settings = m_data->GetSettings();
  std::vector<std::pair<std::string, std::string>> tags;
  // Keys of the tag table: artist, album, genre.
  if (!settings.artist.empty()) tags.emplace_back("TP1", settings.artist);
  if (!settings.album.empty()) tags.emplace_back("TAL", settings.album);
  if (!settings.genre.empty()) tags.emplace_back("TCO", settings.genre);
  const std::vector<const CMediaConversionData*> items = ToConvert(skip);
  const std::vector<std::string> outputs = PlanOutputs(items, *device);
  for (std::size_t i = 0; i < items.size(); ++i) {
    taskItems.push_back(DeviceTaskItem(items[i]->GetInput()->GetPath(), outputs[i], *device,
                                       settings.quality, settings.overwrite, tags,
                                       &settings.encoder));
    ids.push_back(items[i]->GetId());
  }
  return taskItems;
}
