#pragma once
// The GUI tests' window system: one offscreen display for the test program, and helpers to
// let the event loop run and to answer modal boxes.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

// Runs the event loop until done() holds or the time is up; answers done().
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
// Runs the queued events (posted messages, commands, idle updates) once through.
void Pump();

// Calls answer with the next modal widget of type T once it shows, from inside its loop.
template <typename T>
void WhenModal(std::function<void(T*)> answer) {
  auto* poll = new QTimer(QApplication::instance());
  QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
    if (T* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      answer(modal);
    }
  });
  poll->start(10);
}
