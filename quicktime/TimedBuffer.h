#pragma once
// One delivered sample in a queue: its bytes, when it starts and how long it lasts.

#include "BasicUtils/ByteBuffer.h"

class CTimedBuffer : public CByteBuffer {
 public:
  double StartTime() const { return m_startTime; }
  double Duration() const { return m_duration; }
  void SetTimes(double start, double duration) {
    m_startTime = start;
    m_duration = duration;
  }

 private:
  double m_startTime = 0.0;  // seconds
  double m_duration = 0.0;   // seconds
};
