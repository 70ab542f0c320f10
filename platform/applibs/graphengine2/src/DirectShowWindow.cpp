/*
 * Plays a file's pictures in a window, over and over, without sound. Preview probes the file,
 * makes the window if needed and starts a thread that runs Decode. Decode paces the pictures by
 * the clock, leaves the newest one in m_newest under m_newestLock and posts ShowNewest, which
 * gives it to the widget. StopPreview ends the thread; it runs before a new preview, on closing
 * and on destruction, so one decoding thread exists at a time.
 */
#include "graphengine2/DirectShowWindow.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <vector>

#include "MediaFileProbe.h"
#include "VideoDecoder.h"
#include "mfc/Styles.h"

namespace {

// The picture, scaled into the window with its aspect kept, on black.
class CPictureWidget : public QWidget {
 public:
  CPictureWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    // Qt then leaves out erasing the background, so paintEvent must cover the whole widget itself;
    // that is why it fills with black before it looks for a picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
  }
  void SetPicture(QImage image) {
    m_image = std::move(image);
    update();
  }
  QSize sizeHint() const override { return {480, 360}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull()) return;
    // A 640 × 360 picture in a 480 × 360 widget becomes 480 × 270, with 45 rows of black above and
    // below.
    const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
  }

 private:
  QImage m_image;
};

// Previews need no more than this; larger pictures are scaled down while decoding.
constexpr int kLargestWidth = 640;

}  // namespace

struct CDirectShowWindow::SPicture {
  QImage image;
};

CDirectShowWindow::CDirectShowWindow() = default;

CDirectShowWindow::~CDirectShowWindow() { StopPreview(); }

BOOL CDirectShowWindow::CreatePreview(CWnd* owner) {
  return CreateEx(0, nullptr, "Preview", WS_OVERLAPPEDWINDOW, CRect(0, 0, 480, 360), owner, 0);
}

QWidget* CDirectShowWindow::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) {
  const bool child = (cs.style & WS_CHILD) != 0;
  return new CPictureWidget(parent, child ? Qt::Widget : Qt::Window | Qt::Tool);
}

bool CDirectShowWindow::Preview(const std::string& path, std::string& error) {
  StopPreview();
  SMediaFileInfo info;
  std::string why;
  if (!ProbeMediaFile(path, info, why)) {
    error = why;
    return false;
  }
  if (!info.HasVideo()) {
    error = "\"" + path + "\" has no pictures to preview";
    return false;
  }
  if (GetSafeHwnd() == nullptr && !CreatePreview(nullptr)) {
    error = "the preview window cannot be opened";
    return false;
  }
  m_path = path;
  m_shown = 0;
  if (GetWidget()->isWindow()) {
    SetWindowText(("Preview - " + path.substr(path.find_last_of('/') + 1)).c_str());
    ShowWindow(SW_SHOWNORMAL);
  } else {
    ShowWindow(SW_SHOW);
  }
  // StopPreview left this flag set, so it must be cleared before the thread starts, or Decode
  // would return at once.
  m_stop = false;
  m_thread = std::thread([this, info] { Decode(info); });
  return true;
}

// May be called when nothing is playing. It must not run on the decoding thread, which would then
// join itself. Clearing m_newest makes a ShowNewest that is still posted find nothing to show.
void CDirectShowWindow::StopPreview() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> hold(m_newestLock);
  m_newest.reset();
}

void CDirectShowWindow::OnClose() {
  StopPreview();
  ShowWindow(SW_HIDE);
}

void CDirectShowWindow::OnDestroy() { StopPreview(); }

void CDirectShowWindow::Decode(const SMediaFileInfo& info) {
  const HWND window = GetSafeHwnd();
  std::string error;
  SVideoOutput output;
  output.subtype = EVideoSubtype::RGB32;
  if (info.displayWidth > kLargestWidth) {
    output.width = kLargestWidth;
    // Rounds an odd height up to an even one: 1366 × 768 gives 359, which becomes 360, while 1920
    // × 1080 gives 360 and stays.
    output.height = (info.displayHeight * kLargestWidth / info.displayWidth + 1) & ~1;
  }
  const AVIOInterruptCB interrupt{FfFlagSet, &m_stop};
  while (!m_stop) {
    CVideoDecoder decoder;
    if (!decoder.Open(info, output, error, &interrupt)) return;
    const SVideoLayout& layout = decoder.Layout();
    std::vector<std::uint8_t> frame(layout.imageSize);
    const auto begin = std::chrono::steady_clock::now();
    bool any = false;
    std::int64_t start = 0, stop = 0;
    while (!m_stop && decoder.Next(frame, start, stop) == EDecodeResult::Sample) {
      any = true;
      // Stream times are in 100 ns, so a tenth of one is microseconds: 400000 waits until 40 ms
      // after the start of this pass.
      std::this_thread::sleep_until(begin + std::chrono::microseconds(start / 10));
      // RGB rows come bottom-up, as Windows decoders give them.
      QImage image(layout.width, layout.height, QImage::Format_RGB32);
      for (int y = 0; y < layout.height; ++y) {
        const std::uint8_t* row = frame.data() + layout.rowBytes[0] * (layout.height - 1 - y);
        std::memcpy(image.scanLine(y), row, static_cast<std::size_t>(layout.width) * 4);
      }
      {
        std::lock_guard<std::mutex> hold(m_newestLock);
        m_newest = std::make_unique<SPicture>(SPicture{std::move(image)});
      }
      // At most one call is waiting at a time. If the window is slow, newer pictures replace the
      // one in m_newest instead of piling up as posted calls.
      if (!m_posted.exchange(true)) {
        if (!AfxPostCall(window, [this] { ShowNewest(); })) return;
      }
    }
    // A pass without a single picture would otherwise reopen the file in an endless busy loop.
    if (!any) return;
  }
}

void CDirectShowWindow::ShowNewest() {
  // Cleared before the picture is taken, so that a picture stored afterwards posts a call of its
  // own. In the other order, one stored in between would wait for a later picture to bring it up.
  m_posted = false;
  std::unique_ptr<SPicture> picture;
  {
    std::lock_guard<std::mutex> hold(m_newestLock);
    picture = std::move(m_newest);
  }
  auto* view = dynamic_cast<CPictureWidget*>(GetWidget());
  if (picture == nullptr || view == nullptr) return;
  view->SetPicture(std::move(picture->image));
  ++m_shown;
}
