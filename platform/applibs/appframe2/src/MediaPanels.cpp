#include "appframe2/MediaPanels.h"

#include <QLabel>
#include <filesystem>

#include "appframe2/PlonderFormatDecision.h"
#include "graphengine2/DirectShowWindow.h"
#include "mediadata2/MediaConversionData.h"
#include "mediadata2/MediaText.h"
#include "mediadata2/PlonderData.h"

namespace {

CMediaFileData* AsFile(CPersistObject* object) {
  return object != nullptr && object->IsKindOf(kMediaFileClassId)
             ? static_cast<CMediaFileData*>(object)
             : nullptr;
}

std::string StreamsText(const SMediaDescription& d, SStreamDescription::EKind kind) {
  std::string text;
  for (const SStreamDescription& s : d.streams) {
    if (s.kind != kind) continue;
    if (!text.empty()) text += "\n";
    text += StreamText(s, true);
  }
  return text.empty() ? "none" : text;
}

}  // namespace

std::string CConversionMediaPanel::GetEmptyText() const {
  return "Select one file in the list to see it here.";
}

void CConversionMediaPanel::SetFormatDecision(CPlonderFormatDecision* decision) {
  if (m_decision != nullptr && m_decision->GetData() != nullptr)
    m_decision->GetData()->RemoveListener(this);
  m_decision = decision;
  // A planned output follows the device, the quality and the folder.
  if (m_decision != nullptr && m_decision->GetData() != nullptr)
    m_decision->GetData()->AddListener(this);
}

void CConversionMediaPanel::OnBuild() {
  m_file = AddNameRow("File:");
  m_status = AddTextRow("Status:");
  m_output = AddNameRow("Output:");
}

void CConversionMediaPanel::OnShowObject(CPersistObject* object) {
  auto* item = object != nullptr && object->IsKindOf(kMediaConversionClassId)
                   ? static_cast<CMediaConversionData*>(object)
                   : nullptr;
  if (item == nullptr) {
    for (QLabel* label : {m_file, m_status, m_output}) SetText(label, "");
    return;
  }
  SetText(m_file, item->GetInput()->GetName());
  std::string status = item->GetStatusText(true);
  if (!item->GetWarning().empty()) status += "\n" + item->GetWarning();
  SetText(m_status, status);
  std::string output = item->GetOutput();
  // Planned names only for what waits; a running or finished item knows its own.
  if ((item->GetState() != EConversionState::Completed &&
       item->GetState() != EConversionState::Converting) &&
      m_decision != nullptr)
    output = m_decision->GetOutputFor(item);
  SetText(m_output, output);
}

CMediaFile2Panel::CMediaFile2Panel() = default;

CMediaFile2Panel::~CMediaFile2Panel() = default;

void CMediaFile2Panel::OnBuild() {
  m_format = AddTextRow("Format:");
  m_length = AddTextRow("Length:");
}

void CMediaFile2Panel::OnShowObject(CPersistObject* object) {
  CMediaFileData* file = AsFile(object);
  const SMediaDescription* d = file != nullptr ? file->Describe() : nullptr;
  if (file == nullptr) {
    SetText(m_format, "");
    SetText(m_length, "");
  } else if (d == nullptr) {
    SetText(m_format, "cannot be read: " + file->GetProblem());
    SetText(m_length, "");
  } else {
    SetText(m_format, FormatText(*d));
    std::string length = d->duration >= 0 ? DurationText(d->duration) : "unknown";
    length += ", " + FileSizeText(d->size);
    if (const std::string rate = BitRateText(d->bitRate); !rate.empty()) length += ", " + rate;
    SetText(m_length, length);
  }
}

void CMediaFile2Panel::Preview() {
  CMediaFileData* file = AsFile(GetObject());
  if (file == nullptr) return;
  if (!m_preview) m_preview = std::make_unique<CDirectShowWindow>();
  std::string error;
  if (!m_preview->Preview(file->GetPath(), error))
    MessageBox(("Cannot preview \"" + file->GetName() + "\": " + error).c_str(), nullptr,
               MB_OK | MB_ICONINFORMATION);
}

void CInputVideo2Panel::OnBuild() {
  m_video = AddTextRow("Video:");
  m_audio = AddTextRow("Audio:");
}

void CInputVideo2Panel::OnShowObject(CPersistObject* object) {
  CMediaFileData* file = AsFile(object);
  const SMediaDescription* d = file != nullptr ? file->Describe() : nullptr;
  SetText(m_video, d != nullptr ? StreamsText(*d, SStreamDescription::EKind::Video) : "");
  SetText(m_audio, d != nullptr ? StreamsText(*d, SStreamDescription::EKind::Audio) : "");
}
