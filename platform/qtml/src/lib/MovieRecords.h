#pragma once
// The Movie Toolbox's live objects, which its entry points share: every movie with its file,
// and each track, media and user data with the movie it belongs to. One lock serialises every
// call; each call leaves its result as the thread's last error (GetMoviesError).

#include "qtml/QTTypes.h"

#include "movie/MovieFile.h"
#include "movie/MovieModel.h"

#include <cstdint>
#include <memory>
#include <mutex>

struct MovieRecord {
  std::unique_ptr<qtml::CMovieModel> model;
  std::shared_ptr<qtml::CMovieFile> file;  // where samples go and where the movie atom is kept
  std::uint64_t atomOffset = 0;
  std::uint64_t atomSize = 0;  // 0 until the movie atom has been written or read
};

namespace qtml::toolbox {

std::recursive_mutex& Lock();
// Keeps `err` as the thread's last error and answers it.
OSErr Fail(OSErr err);
OSErr LastError();

enum class Kind : std::uint8_t { movie, track, media, userData };

void AddLive(const void* object, MovieRecord* owner, Kind kind);
// Forgets the movie and everything that belongs to it.
void ForgetLive(const MovieRecord* movie);

// Null for a pointer that is not a live object of that kind.
MovieRecord* FindMovie(Movie m);
CTrackModel* FindTrack(Track t);
CMediaModel* FindMedia(Media m);
CUserDataModel* FindUserData(UserData u);
// The movie a live object belongs to.
MovieRecord* OwnerOf(const void* object);

// A 64-bit duration as a TimeValue, the largest one when it does not fit.
TimeValue Clamp(std::uint64_t v);
// Seconds since 1904, as movie headers count time.
std::uint64_t MacTimeNow();

}  // namespace qtml::toolbox
