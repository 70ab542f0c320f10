#pragma once
// The file a tag writer edits in place. Every read is all-or-nothing and bounded by the
// file's current size, so a size field read from the file can never lead a read outside it.

#include <cstdint>
#include <memory>

class CTagFile {
 public:
  virtual ~CTagFile() = default;

  virtual std::uint64_t Size() const = 0;
  // True only when all n bytes lie inside the file and were read.
  virtual bool ReadAt(std::uint64_t offset, void* bytes, std::uint32_t n) = 0;
  // True only when all n bytes were written; writing at Size() appends.
  virtual bool WriteAt(std::uint64_t offset, const void* bytes, std::uint32_t n) = 0;
  // Cuts the file back to a size it had before, to undo a failed append.
  virtual bool Truncate(std::uint64_t size) = 0;
  // Extends the file to `size` bytes (no smaller than it is), the new bytes zero: room for
  // bytes about to be moved up.
  virtual bool Grow(std::uint64_t size) = 0;
  // Makes what was written so far durable before the next step depends on it.
  virtual bool Flush() = 0;
  // The system's error (an errno value) of the last operation that failed; 0 when none did,
  // or when what failed was no call of the system's.
  virtual int LastError() const { return 0; }
};

// A file on disk, opened for reading and writing. The file must exist; Open holds an
// exclusive lock on it for the object's lifetime and answers null when it cannot, with the
// system's error in `error` when one says why.
class CDiskTagFile : public CTagFile {
 public:
  static std::unique_ptr<CDiskTagFile> Open(const char* path, int* error = nullptr);
  ~CDiskTagFile() override;
  CDiskTagFile(const CDiskTagFile&) = delete;
  CDiskTagFile& operator=(const CDiskTagFile&) = delete;

  std::uint64_t Size() const override { return m_size; }
  bool ReadAt(std::uint64_t offset, void* bytes, std::uint32_t n) override;
  bool WriteAt(std::uint64_t offset, const void* bytes, std::uint32_t n) override;
  bool Truncate(std::uint64_t size) override;
  bool Grow(std::uint64_t size) override;
  bool Flush() override;
  int LastError() const override { return m_error; }
  // Closes the file and answers whether everything written reached it.
  bool Close();

 private:
  CDiskTagFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
  bool Failed(int error) {
    m_error = error;
    return false;
  }
  int m_fd;
  std::uint64_t m_size;
  int m_error = 0;
};
