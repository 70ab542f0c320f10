#pragma once
// For an engine whose deliveries run outside the exporter's lock, each on its own pin's
// thread: the gate admits deliveries only between a successful start and the stop, and the
// stop waits for those already inside before it closes anything.
//
// The engine opens the gate at the end of its Start and closes it first in its Stop; a
// delivery holds a CDeliveryGate::StPass for its whole run and gives up when the pass is
// refused. A delivery must not wait for the exporter's lock while it holds a pass: Stop
// holds that lock while it waits.

#include <condition_variable>
#include <mutex>

class CDeliveryGate {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_open = true;
  }
  // Refuses new deliveries and waits until the last one inside has left.
  void Close() {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_open = false;
    m_left.wait(hold, [this] { return m_inside == 0; });
  }

  class StPass {
   public:
    explicit StPass(CDeliveryGate& gate) : m_gate(gate), m_admitted(gate.Enter()) {}
    ~StPass() {
      if (m_admitted) m_gate.Leave();
    }
    StPass(const StPass&) = delete;
    StPass& operator=(const StPass&) = delete;
    explicit operator bool() const { return m_admitted; }

   private:
    CDeliveryGate& m_gate;
    bool m_admitted;
  };

 private:
  bool Enter() {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!m_open) return false;
    ++m_inside;
    return true;
  }
  void Leave() {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (--m_inside == 0) m_left.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_left;
  bool m_open = false;
  int m_inside = 0;
};
