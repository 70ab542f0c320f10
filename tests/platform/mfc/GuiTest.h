#pragma once
// The GUI tests' window system: one offscreen display for the test program, and helpers to
// let the event loop run and to answer modal boxes.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

// Runs the event loop until done() holds or the time is up; answers done().
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
// Runs the queued events (posted messages, commands, idle updates) once through.
void Pump();

// Calls answer with the next modal widget of type T once it shows, from inside its loop, and
// again every tick while that widget stays open: a file dialog refuses an accept while its folder
// is still being read, and the next try goes through.
template <typename T>
void WhenModal(std::function<void(T*)> answer) {
  struct SState {
    QPointer<T> widget;
    bool answered = false;
  };
  auto* poll = new QTimer(QApplication::instance());
  auto state = std::make_shared<SState>();
  QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, state] {
    T* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!state->answered) {
      if (modal == nullptr) return;
      state->widget = modal;
      state->answered = true;
      answer(modal);
      return;
    }
    if (!state->widget.isNull() && modal == state->widget.data() && modal->isVisible()) {
      answer(modal);
      return;
    }
    poll->stop();
    poll->deleteLater();
  });
  poll->start(10);
}
