/*
 * Shows what is known of the selected file: its conversion status and output name, a small picture
 * with format and length, and its streams. OnShowObject checks the object's class and blanks the
 * rows when it does not fit. Pictures are read on a worker thread, which posts its result to the
 * panel's window; there it is cached by path and shown if that file is still selected. The worker
 * uses the panel's members, so EndReading has to join it before they go.
 */
#include "appframe2/MediaPanels.h"

#include <QFormLayout>
#include <QLabel>
#include <filesystem>

#include "appframe2/PlonderFormatDecision.h"
#include "graphengine2/DirectShowWindow.h"
#include "graphengine2/SourcePicture.h"
#include "mediadata2/MediaConversionData.h"
#include "mediadata2/MediaText.h"
#include "mediadata2/PlonderData.h"

namespace {

CMediaFileData* AsFile(CPersistObject* object) {
  return object != nullptr && object->IsKindOf(kMediaFileClassId)
             ? static_cast<CMediaFileData*>(object)
             : nullptr;
}

// One line for each stream of the kind. "none" means the file was described and has no such
// stream, while a blank row means there is no description.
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

// The panel leaves the old data's listeners before it joins the new one's, so the old decision
// must still exist during this call. Null just ends the listening.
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

namespace {

// The picture's width in the panel, pixels; the pictures kept, at most.
constexpr int kPictureWidth = 160;
constexpr std::size_t kMostPictures = 64;

}  // namespace

CMediaFile2Panel::CMediaFile2Panel() = default;

// Destroying a std::thread that is still joinable ends the program, so the worker is joined here
// even if OnDestroy never ran. After OnDestroy this finds nothing to join.
CMediaFile2Panel::~CMediaFile2Panel() { EndReading(); }

void CMediaFile2Panel::OnBuild() {
  m_picture = new QLabel(GetWidget());
  m_picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_picture->hide();
  Form()->addRow(m_picture);
  m_format = AddTextRow("Format:");
  m_length = AddTextRow("Length:");
}

void CMediaFile2Panel::OnDestroy() {
  EndReading();
  CPanel::OnDestroy();
}

// The pointer leads into the cache and is good only until the cache is cleared. A hidden picture
// counts as none.
const QPixmap* CMediaFile2Panel::GetPicture() const {
  const auto found = m_pictures.find(m_picturePath);
  return m_picture != nullptr && m_picture->isVisible() && found != m_pictures.end()
             ? &found->second
             : nullptr;
}

// The flag goes up before the join so that the reading can give up early, and down after it, or
// the next reading would stop at once. The caller waits until the worker has returned.
void CMediaFile2Panel::EndReading() {
  m_stopReading = true;
  if (m_reader.joinable()) m_reader.join();
  m_stopReading = false;
}

void CMediaFile2Panel::ReadPicture(const std::string& path) {
  // Worked out before m_picturePath is overwritten; after that the paths would always be equal.
  const bool reading = path == m_picturePath && m_reader.joinable();
  m_picturePath = path;
  if (m_picture == nullptr) return;
  if (const auto found = m_pictures.find(path); found != m_pictures.end()) {
    m_picture->setPixmap(found->second);
    m_picture->setVisible(!found->second.isNull());
    return;
  }
  m_picture->hide();
  if (reading) return;  // its picture is on its way
  // One worker at a time: a new thread may not be assigned over one that is still joinable.
  EndReading();
  const HWND window = GetSafeHwnd();
  m_reader = std::thread([this, window, path] {
    QImage image;
    std::string error;
    // A file with no picture keeps an empty one, so it is not read again.
    if (!GrabSourcePicture(path, kPictureWidth, image, error, &m_stopReading) && m_stopReading)
      return;
    // Only a QImage is made on the worker, since pixmaps and widgets belong to Qt's GUI thread;
    // the posted call does the rest.
    AfxPostCall(window, [this, path, image] {
      // The whole cache is dropped once it holds 64 pictures, so it never grows past that number.
      if (m_pictures.size() >= kMostPictures) m_pictures.clear();
      const QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
      m_pictures[path] = pixmap;
      // If the user went from one file to another during the reading, the first file's picture is
      // kept for later but not shown.
      if (path != m_picturePath || m_picture == nullptr) return;
      m_picture->setPixmap(pixmap);
      m_picture->setVisible(!pixmap.isNull());
      RequestArrange();
    });
  });
}

void CMediaFile2Panel::OnShowObject(CPersistObject* object) {
  CMediaFileData* file = AsFile(object);
  const SMediaDescription* d = file != nullptr ? file->Describe() : nullptr;
  if (file != nullptr) {
    ReadPicture(file->GetPath());
  } else {
    // With the path cleared, a picture that arrives late no longer matches and stays hidden.
    m_picturePath.clear();
    if (m_picture != nullptr) m_picture->hide();
  }
  if (file == nullptr) {
    SetText(m_format, "");
    SetText(m_length, "");
  } else if (d == nullptr) {
    SetText(m_format, "cannot be read: " + file->GetProblem());
    SetText(m_length, "");
  } else {
    SetText(m_format, FormatText(*d));
    // A negative duration stands for an unknown one. The size always follows, and the bit rate
    // only when it has a text.
    std::string length = d->duration >= 0 ? DurationText(d->duration) : "unknown";
    length += ", " + FileSizeText(d->size);
    if (const std::string rate = BitRateText(d->bitRate); !rate.empty()) length += ", " + rate;
    SetText(m_length, length);
  }
}

void CMediaFile2Panel::Preview() {
  CMediaFileData* file = AsFile(GetObject());
  if (file == nullptr) return;
  // The preview window is made at the first use and kept for the following previews.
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
