#pragma once
// A tag file held in memory, for checking the writer over arbitrary bytes. It can be told to
// fail one write part-way, as a full disk would.

#include "tags/TagFile.h"

#include <vector>

class CMemoryTagFile : public CTagFile {
 public:
  explicit CMemoryTagFile(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

  std::uint64_t Size() const override { return m_bytes.size(); }
  bool ReadAt(std::uint64_t offset, void* bytes, std::uint32_t n) override;
  bool WriteAt(std::uint64_t offset, const void* bytes, std::uint32_t n) override;
  bool Truncate(std::uint64_t size) override;
  bool Grow(std::uint64_t size) override;
  bool Flush() override { return true; }

  // The write with this number (0 = the first) stores only half of its bytes and fails; a
  // Grow counts as a write, and fails leaving the size as it was.
  void FailWrite(int number) { m_failAt = number; }
  int WriteCount() const { return m_writes; }
  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
  int m_failAt = -1;
  int m_writes = 0;
};
