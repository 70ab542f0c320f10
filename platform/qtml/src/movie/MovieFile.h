#pragma once
// A movie file in the data fork: media data in mdat atoms, appended as samples arrive, and
// the movie atom. Writing the movie atom again replaces it in place when it fits, else
// appends the new one before the old one is freed, so the file always holds a complete movie
// atom; or, for a movie atom that goes before the media, moves the media up to make room.

#include "qtml/QTTypes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qtml {

class CMovieFile {
 public:
  ~CMovieFile();
  CMovieFile(const CMovieFile&) = delete;
  CMovieFile& operator=(const CMovieFile&) = delete;

  // A new file with only its file type atom; an existing file is replaced only when asked.
  // `movieFirst`: its first movie atom goes before the media data.
  static OSErr Create(const std::string& path, bool replace, bool movieFirst,
                      std::unique_ptr<CMovieFile>& out);
  static OSErr Open(const std::string& path, bool writable, std::unique_ptr<CMovieFile>& out);

  bool Writable() const { return m_writable; }
  bool MovieFirst() const { return m_movieFirst; }
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }

  // Writes sample bytes at the end of the file, inside an mdat atom; `offset` receives
  // where they start.
  OSErr AppendMedia(std::span<const std::uint8_t> bytes, std::uint64_t& offset);

  // The movie atom the reader takes: of the top-level movie atoms, the last one that lies
  // wholly inside the file and reads as a movie. Fails with noMovieFound when none does.
  OSErr ReadMovieAtom(std::vector<std::uint8_t>& atom, std::uint64_t& offset);

  // Writes the movie atom; `offset`/`size` describe the one it replaces (size 0: none) and
  // receive where the new one lies.
  OSErr WriteMovieAtom(std::span<const std::uint8_t> atom, std::uint64_t& offset,
                       std::uint64_t& size);

  // Where a movie atom at [offset, offset + size) (size 0: none yet) stands against the
  // media data. Ends the open mdat atom first.
  struct SPlacement {
    bool covered = false;          // the top-level atoms cover the file exactly
    bool hasMedia = false;         // the file holds an mdat atom
    std::uint64_t mediaStart = 0;  // the first mdat, with the free and wide atoms right before it
    std::uint64_t roomEnd = 0;     // the end of the free atoms right after the movie atom
    std::uint64_t fileSize = 0;
  };
  OSErr Placement(std::uint64_t offset, std::uint64_t size, SPlacement& out);

  // Moves the bytes from `from` to the end of the file up by `by`, then writes `atom` at `at`
  // followed by a free atom of `room` bytes. A failure part-way leaves the file broken: this is
  // for a file being made.
  OSErr InsertMovieAtom(std::span<const std::uint8_t> atom, std::uint64_t at, std::uint64_t from,
                        std::uint64_t by, std::uint64_t room);

  // Ends the open mdat atom, if any, and closes the file.
  OSErr Close();

 private:
  CMovieFile(int fd, std::string path, bool writable)
      : m_fd(fd), m_path(std::move(path)), m_writable(writable) {}

  struct CTopAtom {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t type;
  };
  // The top-level atoms from the start; `reachesEnd` tells whether they cover the file
  // exactly, so that an atom appended at the end will be found.
  OSErr ScanTopLevel(std::vector<CTopAtom>& atoms, bool& reachesEnd) const;
  OSErr FileSize(std::uint64_t& size) const;
  OSErr WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  OSErr ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const;
  OSErr CloseMediaAtom();

  int m_fd = -1;
  std::string m_path;
  bool m_writable = false;
  bool m_movieFirst = false;
  std::int64_t m_openMdat = -1;  // offset of the 'wide' atom reserved before the open mdat
};

// The largest movie atom the reader loads.
constexpr std::uint64_t kMaxMovieAtomSize = 256u << 20;
// The free space left after a movie atom placed before the media, so that the next save
// (tags, most often) fits without moving the media again.
constexpr std::uint64_t kMovieAtomRoom = 4096;

}  // namespace qtml
