#pragma once
// What must hold for any file the movie reader is given: reading never fails unsafely, a
// movie read builds again to a movie that reads back to the same bytes, and saving it into
// the file leaves a file whose movie reads back as what was saved.

#include "movie/MovieFile.h"
#include "movie/MovieModel.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qtmlcheck {

// Builds, reads back and builds again; an empty answer when both builds agree.
inline std::string CheckRebuild(const qtml::CMovieModel& movie, std::vector<std::uint8_t>& built) {
  if (!qtml::BuildMovieAtom(movie, built)) return "";  // too large to build: refused, not a fault
  std::unique_ptr<qtml::CMovieModel> again = qtml::ParseMovieAtom(built);
  if (!again) return "a built movie atom does not read back";
  std::vector<std::uint8_t> rebuilt;
  if (!qtml::BuildMovieAtom(*again, rebuilt) || rebuilt != built)
    return "a movie atom read back builds to other bytes";
  return "";
}

inline std::string CheckMovieFile(std::span<const std::uint8_t> bytes) {
  // The bytes as a movie atom.
  if (std::unique_ptr<qtml::CMovieModel> movie = qtml::ParseMovieAtom(bytes)) {
    std::vector<std::uint8_t> built;
    if (std::string fault = CheckRebuild(*movie, built); !fault.empty()) return fault;
  }

  // The bytes as a file: find the movie, save it back, find it again.
  int fd = memfd_create("movie", MFD_CLOEXEC);
  if (fd < 0) return "";
  std::string fault;
  if (bytes.empty() || write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size())) {
    std::unique_ptr<qtml::CMovieFile> file;
    std::vector<std::uint8_t> atom;
    std::uint64_t offset = 0;
    if (qtml::CMovieFile::Open("/proc/self/fd/" + std::to_string(fd), true, file) == noErr &&
        file->ReadMovieAtom(atom, offset) == noErr) {
      std::unique_ptr<qtml::CMovieModel> movie = qtml::ParseMovieAtom(atom);
      std::vector<std::uint8_t> built;
      if (!movie)
        fault = "the movie atom found does not read";
      else
        fault = CheckRebuild(*movie, built);
      std::uint64_t size = atom.size();
      if (fault.empty() && !built.empty() && file->WriteMovieAtom(built, offset, size) == noErr) {
        std::vector<std::uint8_t> saved;
        std::uint64_t savedAt = 0;
        if (file->ReadMovieAtom(saved, savedAt) != noErr)
          fault = "a saved file has no movie atom";
        else if (saved != built || savedAt != offset)
          fault = "the movie atom read back is not the one saved";
      }
    }
  }
  close(fd);
  return fault;
}

}  // namespace qtmlcheck
