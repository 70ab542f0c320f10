#pragma once
// StComRef: one reference of a COM interface, released when the holder goes. It is how our
// code keeps an interface for a scope, in a container or as a member, so that no path (an
// early return, a failed step) forgets a Release:
//
//   StComRef<IPin> peer;
//   if (SUCCEEDED(pin->ConnectedTo(peer.Out())) && peer) peer->Disconnect();
//
//   StComRef<IMediaSeeking> seeking;
//   if (SUCCEEDED(filter->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()))) ...
//
// A pointer given to the constructor or to Reset is adopted: the reference it carries
// becomes the holder's. Share takes a new reference of a borrowed pointer. Detach hands the
// reference on to a caller. Not thread-safe: one holder belongs to one thread at a time.
// The DirectShow base classes keep their known raw members (m_Connected, m_pAllocator,
// m_pInputPin), whose references they manage themselves.

#include <utility>

template <typename T>
class StComRef {
 public:
  StComRef() = default;
  explicit StComRef(T* adopted) : m_p(adopted) {}
  StComRef(StComRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  StComRef& operator=(StComRef&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.m_p, nullptr));
    return *this;
  }
  StComRef(const StComRef&) = delete;
  StComRef& operator=(const StComRef&) = delete;
  ~StComRef() { Reset(); }

  // A new reference of `borrowed`, which may be null.
  static StComRef Share(T* borrowed) {
    if (borrowed != nullptr) borrowed->AddRef();
    return StComRef(borrowed);
  }

  // Releases the reference held, then holds `adopted`.
  void Reset(T* adopted = nullptr) {
    T* old = std::exchange(m_p, adopted);
    if (old != nullptr) old->Release();
  }
  // The reference, for the caller to keep; the holder is empty afterwards.
  T* Detach() { return std::exchange(m_p, nullptr); }

  // For a call that hands out a reference (ConnectedTo, EnumPins): the one held is released
  // first. OutVoid is the same for QueryInterface and its kin.
  T** Out() {
    Reset();
    return &m_p;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};
