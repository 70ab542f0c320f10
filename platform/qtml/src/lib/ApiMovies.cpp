// The Movie Toolbox, as the library exports it: movie files, movies and user data over the
// movie model and the movie file writer and reader (tracks, media and samples: ApiTracks.cpp).
// One lock serialises every call; the last error is kept per thread for GetMoviesError.

#include "qtml/QuickTime.h"

#include "Aliases.h"
#include "Handles.h"
#include "MovieRecords.h"
#include "MovieToolboxState.h"
#include "movie/ByteReader.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

using qtml::CMovieFile;
using qtml::CMovieModel;
using qtml::CUserDataModel;
using namespace qtml::toolbox;

namespace qtml {
namespace {

// Callers hold opaque movie, track, media and user data pointers, which are looked up in a table
// of live objects before they are cast. A typical call takes Lock(), finds its object, works on
// the CMovieModel and ends in Fail(), which sets the thread's last error. Open files sit in a
// second table under small reference numbers, and a movie shares ownership of its file object. The
// usual order is EnterMovies, CreateMovieFile or OpenMovieFile with NewMovieFromFile, the edits,
// AddMovieResource to write the movie atom, then CloseMovieFile and DisposeMovie.
std::atomic<int> gEntered{0};

}  // namespace

void EnterMovieToolbox() { ++gEntered; }

// Stops at zero, so an ExitMovies without its EnterMovies does not cancel a later one.
void ExitMovieToolbox() {
  int count = gEntered.load();
  while (count > 0 && !gEntered.compare_exchange_weak(count, count - 1)) {
  }
}

bool MovieToolboxEntered() { return gEntered.load() > 0; }

}  // namespace qtml

namespace {

// Each thread has its own value, so a failure on one thread does not show up in GetMoviesError on
// another.
thread_local OSErr tMoviesError = noErr;

// The owner lets ForgetLive find everything that belongs to a movie, and OwnerOf get from a track
// or media back to its movie. For a movie's own entry the owner is the record itself.
struct CLiveObject {
  MovieRecord* owner;
  Kind kind;
};

// Every live movie, track, media and user data, with the movie it belongs to; a pointer of
// one kind passed as another is refused.
std::unordered_map<const void*, CLiveObject>& Live() {
  static std::unordered_map<const void*, CLiveObject> live;
  return live;
}

// Compares only the address and does not read through the pointer, so a pointer to an object
// already deleted can be tested and refused.
bool IsLive(const void* object, Kind kind) {
  auto it = Live().find(object);
  return it != Live().end() && it->second.kind == kind;
}

}  // namespace

namespace qtml::toolbox {

// Recursive, so that a function already holding the lock may call another that takes it. As a
// local static it is made on first use, whatever the order in which source files are initialised.
std::recursive_mutex& Lock() {
  static std::recursive_mutex lock;
  return lock;
}

// Records success as well as failure: passing noErr clears the error of an earlier call. Returning
// the value lets a caller write return Fail(err).
OSErr Fail(OSErr err) {
  tMoviesError = err;
  return err;
}

OSErr LastError() { return tMoviesError; }

void AddLive(const void* object, MovieRecord* owner, Kind kind) { Live()[object] = {owner, kind}; }

// erase hands back the next iterator, which keeps the walk valid while entries are removed. It
// must run before the record is deleted, or the table would go on vouching for freed objects.
void ForgetLive(const MovieRecord* movie) {
  for (auto it = Live().begin(); it != Live().end();)
    it = it->second.owner == movie ? Live().erase(it) : std::next(it);
}

MovieRecord* FindMovie(Movie m) {
  return IsLive(m, Kind::movie) ? reinterpret_cast<MovieRecord*>(m) : nullptr;
}

CTrackModel* FindTrack(Track t) {
  return IsLive(t, Kind::track) ? reinterpret_cast<CTrackModel*>(t) : nullptr;
}

CMediaModel* FindMedia(Media m) {
  return IsLive(m, Kind::media) ? reinterpret_cast<CMediaModel*>(m) : nullptr;
}

CUserDataModel* FindUserData(UserData u) {
  return IsLive(u, Kind::userData) ? reinterpret_cast<CUserDataModel*>(u) : nullptr;
}

MovieRecord* OwnerOf(const void* object) {
  auto it = Live().find(object);
  return it != Live().end() ? it->second.owner : nullptr;
}

// Model times are 64-bit and the API's are TimeValue; a longer time becomes the largest TimeValue
// instead of wrapping to a negative one.
TimeValue Clamp(std::uint64_t v) {
  return v > std::uint64_t(std::numeric_limits<TimeValue>::max())
             ? std::numeric_limits<TimeValue>::max()
             : TimeValue(v);
}

std::uint64_t MacTimeNow() {
  using namespace std::chrono;
  auto unix = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  // Moves the origin from 1970 to the Mac's 1904: Unix time 0 becomes 2082844800.
  return std::uint64_t(unix) + 2082844800u;
}

}  // namespace qtml::toolbox

namespace {

std::map<std::int16_t, std::shared_ptr<CMovieFile>>& Files() {
  static std::map<std::int16_t, std::shared_ptr<CMovieFile>> files;
  return files;
}

// Makes the pointers of a new record acceptable to the Find functions. The table stores addresses,
// so the model and its tracks and media must stay where they are until ForgetLive.
void Register(MovieRecord* record) {
  AddLive(record, record, Kind::movie);
  AddLive(&record->model->userData, record, Kind::userData);
  for (auto& t : record->model->tracks) {
    AddLive(t.get(), record, Kind::track);
    if (t->media) AddLive(t->media.get(), record, Kind::media);
  }
}

// Hands out a shared pointer, so a movie can keep the file object after CloseMovieFile has dropped
// its number.
std::shared_ptr<CMovieFile> FindFile(std::int16_t ref) {
  auto it = Files().find(ref);
  return it != Files().end() ? it->second : nullptr;
}

// Takes the lowest free number from 1 to 32766, so a number is used again once its file is closed.
// With none left the file passed in is released and `ref` stays as it was.
OSErr AddFile(std::unique_ptr<CMovieFile> file, std::int16_t& ref) {
  for (std::int16_t candidate = 1; candidate < std::numeric_limits<std::int16_t>::max();
       ++candidate) {
    if (!Files().count(candidate)) {
      Files()[candidate] = std::move(file);
      ref = candidate;
      return noErr;
    }
  }
  return tmfoErr;
}

// Readers take a language code below 0x400 for a Mac language and the text for Mac-encoded;
// a packed ISO 639-2 code says the text is UTF-8. A region code becomes its language's code;
// a value that already is a packed code stays.
std::uint16_t LanguageOfRegion(std::int16_t region) {
  static constexpr const char* kLanguages[] = {
      "eng", "fra", "eng", "deu", "ita", "nld", "nld", "swe", "spa", "dan", "por", "fra", "nor",
      "heb", "jpn", "eng", "ara", "fin", "fra", "deu", "ell", "isl", "mlt", "ell", "tur", "hrv"};
  // The cast makes a negative region a large value, which is returned unchanged like a packed
  // code.
  if (std::uint16_t(region) >= 0x400) return std::uint16_t(region);
  const char* code =
      region >= 0 && size_t(region) < std::size(kLanguages) ? kLanguages[region] : "und";
  // Each letter becomes 5 bits, with 'a' as 1. "eng" is 5, 14 and 7, which gives 5 * 1024 + 14 *
  // 32 + 7 = 5575, or 0x15C7. A region from 26 up to 0x3FF has no table entry and is packed as
  // "und".
  return std::uint16_t(((code[0] - 0x60) << 10) | ((code[1] - 0x60) << 5) | (code[2] - 0x60));
}

// Every chunk offset of the model that lies in [from, to) moves by `by` (which may wrap, to
// move them back).
void MoveChunkOffsets(CMovieModel& model, std::uint64_t from, std::uint64_t to, std::uint64_t by) {
  for (auto& track : model.tracks)
    if (track->media)
      for (std::uint64_t& offset : track->media->tables.chunkOffsets)
        if (offset >= from && offset < to) offset += by;
}

// Whether the data references of a carried QTFourCC("dinf") all say "this file" (flag 1).
bool ReferencesThisFile(const qtml::CChildAtom& dinf) {
  // The bytes begin with the header of the dinf atom itself, so two fields are read past before
  // the size and type of the dref inside it.
  qtml::CByteReader r(dinf.bytes);
  std::uint32_t size = 0, type = 0, refSize = 0, refType = 0, flags = 0, count = 0;
  if (!r.U32(size) || !r.U32(type) || !r.U32(refSize) || !r.U32(refType) ||
      refType != QTFourCC("dref") || !r.U32(flags) || !r.U32(count))
    return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t entrySize = 0, entryType = 0, entryFlags = 0;
    std::span<const std::uint8_t> rest;
    // An entry is at least its size, type and flags, 12 bytes. That is tested before the
    // subtraction, which would otherwise wrap to a huge length for a shorter entry.
    if (!r.U32(entrySize) || !r.U32(entryType) || !r.U32(entryFlags) || entrySize < 12 ||
        (entryFlags & 1) == 0 || !r.Bytes(entrySize - 12, rest))
      return false;
  }
  return true;
}

// The chunk offsets can follow the media when it moves: every track is in the model, with its
// own tables, and its media in this file.
bool OffsetsCanMove(const CMovieModel& model) {
  // MoveChunkOffsets reaches only the offsets in the model's own tables. Offsets inside an atom
  // that was not generated from the model would keep pointing at the old place, so one such track
  // or table rules the move out.
  for (const qtml::CChildAtom& c : model.moovChildren)
    if (c.type == QTFourCC("trak") && !c.generated) return false;
  for (const auto& track : model.tracks) {
    if (!track->media) continue;
    for (const qtml::CChildAtom& c : track->media->stblChildren)
      if ((c.type == QTFourCC("stco") || c.type == QTFourCC("co64")) && !c.generated) return false;
    // Media whose data lies in another file must not have its offsets shifted when this file's
    // media moves.
    for (const qtml::CChildAtom& c : track->media->minfChildren)
      if (c.type == QTFourCC("dinf") && !c.generated && !ReferencesThisFile(c)) return false;
  }
  return true;
}

// A movie atom that lies before the media stays there, and the first movie atom of a file
// created to have it there goes there, so that the file plays while it loads. When it does not
// fit the room it has, the media moves up to make room, the chunk offsets with it, and a free
// atom after it leaves room for the next save; this is no edit a crash could not break, as the
// files the toolbox saves are files being made.
OSErr WriteMovie(MovieRecord* movie) {
  std::vector<std::uint8_t> atom;
  // Built before the file is touched, so a model that cannot be written leaves the file as it was.
  if (!qtml::BuildMovieAtom(*movie->model, atom)) return invalidMovie;
  std::uint64_t offset = movie->atomOffset, size = movie->atomSize;
  qtml::CMovieFile::SPlacement place;
  if (OSErr err = movie->file->Placement(offset, size, place); err != noErr) return err;
  // Two cases want the atom ahead of the media: a file created for that and not yet saved (size
  // 0), and a file whose present atom already lies there. Both also need media to be there and
  // offsets that can follow it.
  const bool first = place.covered && place.hasMedia &&
                     (size == 0 ? movie->file->MovieFirst() : offset < place.mediaStart) &&
                     OffsetsCanMove(*movie->model);
  const std::uint64_t room = place.roomEnd - offset;
  // What is left over must be nothing or enough for the 8-byte header of a free atom. In a room of
  // 1000 bytes an atom of 1000 or of 992 fits, but one of 995 does not, as 5 bytes cannot form an
  // atom.
  const bool fits = size > 0 && (atom.size() == room || atom.size() + 8 <= room);
  if (first && !fits) {
    // A first save inserts at the start of the media, so `at` and `from` are equal; a later one
    // starts at the old atom and reuses its room up to `from`.
    const std::uint64_t at = size > 0 ? offset : place.mediaStart;
    const std::uint64_t from = size > 0 ? place.roomEnd : place.mediaStart;
    // Offsets past 32 bits take wider tables: the atom may grow once with the move.
    std::uint64_t planned = atom.size();
    for (;;) {
      // The distance that puts the media right behind the planned atom and its spare room. With
      // the old atom at 40, its room ending at 1040 and 1500 bytes planned, the media moves up by
      // 500 plus kMovieAtomRoom.
      const std::uint64_t by = at + planned + qtml::kMovieAtomRoom - from;
      MoveChunkOffsets(*movie->model, from, place.fileSize, by);
      // The offsets are part of the atom, so it has to be built again after they move, and its
      // size may change with them.
      if (!qtml::BuildMovieAtom(*movie->model, atom)) return invalidMovie;
      if (atom.size() <= planned) {
        // The free space takes up what the atom did not use of its planned size, so the media
        // lands exactly at from + by, where the offsets now point.
        if (OSErr err = movie->file->InsertMovieAtom(atom, at, from, by,
                                                     qtml::kMovieAtomRoom + planned - atom.size());
            err != noErr)
          return err;
        movie->atomOffset = at;
        movie->atomSize = atom.size();
        return noErr;
      }
      // The atom outgrew its plan. The offsets now lie `by` higher, so the range to undo is
      // shifted too, and adding 0 - by wraps round to a subtraction. The next pass starts from the
      // original offsets with the larger size.
      MoveChunkOffsets(*movie->model, from + by, place.fileSize + by, 0 - by);
      planned = atom.size();
    }
  }
  // Reached when the atom fits its room or need not precede the media. The place and size that
  // come back are kept in the record, as the next save starts from them.
  if (OSErr err = movie->file->WriteMovieAtom(atom, offset, size); err != noErr) return err;
  movie->atomOffset = offset;
  movie->atomSize = size;
  return noErr;
}

// Text entries of a user-data text item: 16-bit length, 16-bit language, the text.
struct CTextEntry {
  size_t offset;
  std::uint16_t length;
  std::uint16_t language;
};

// The bytes 00 03 15 C7 'a' 'b' 'c' give one entry at 0 with length 3 and language 0x15C7, and the
// next would start at 7. The offsets hold only until the data is edited.
std::vector<CTextEntry> TextEntries(const std::vector<std::uint8_t>& data) {
  std::vector<CTextEntry> entries;
  size_t pos = 0;
  while (data.size() - pos >= 4) {
    std::uint16_t length = std::uint16_t((data[pos] << 8) | data[pos + 1]);
    std::uint16_t language = std::uint16_t((data[pos + 2] << 8) | data[pos + 3]);
    // A length that runs past the data ends the list, and the entries before it are kept. This
    // also keeps `pos` within the data, so the subtraction in the loop condition cannot wrap.
    if (length > data.size() - pos - 4) break;
    entries.push_back({pos, length, language});
    pos += 4 + size_t(length);
  }
  return entries;
}

// The index counts from 1 among items of this type only, so 0 or a negative index finds nothing.
// The pointer goes straight into the vector and is good only until items are added or removed.
qtml::CUserDataItem* FindItem(CUserDataModel& ud, OSType type, std::int32_t index) {
  std::int32_t seen = 0;
  for (auto& item : ud.items)
    if (item.type == type && ++seen == index) return &item;
  return nullptr;
}

std::int32_t CountItems(const CUserDataModel& ud, OSType type) {
  std::int32_t n = 0;
  for (const auto& item : ud.items) n += item.type == type ? 1 : 0;
  return n;
}

}  // namespace

extern "C" {

// Reads without clearing, so asking twice gives the same answer until another call on this thread
// sets it.
OSErr GetMoviesError(void) { return LastError(); }

OSErr CreateMovieFile(const FSSpec* fileSpec, OSType /*creator*/, ScriptCode /*scriptTag*/,
                      std::int32_t createMovieFileFlags, std::int16_t* resRefNum, Movie* newmovie) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (newmovie) *newmovie = nullptr;
  if (!qtml::MovieToolboxEntered()) return Fail(movieToolboxUninitialized);
  if (!fileSpec || fileSpec->name[0] == 0) return Fail(paramErr);
  bool dontOpen = (createMovieFileFlags & createMovieFileDontOpenFile) != 0;
  bool dontCreateMovie = (createMovieFileFlags & createMovieFileDontCreateMovie) != 0;
  // An output may be null only if its flag says it is not wanted. This is settled before Create,
  // so a call with bad arguments makes no file and replaces none.
  if ((!dontOpen && !resRefNum) || (!dontCreateMovie && !newmovie)) return Fail(paramErr);
  std::unique_ptr<CMovieFile> file;
  bool replace = (createMovieFileFlags & createMovieFileDeleteCurFile) != 0;
  bool movieFirst = (createMovieFileFlags & createMovieFileMovieAtomFirst) != 0;
  if (OSErr err = CMovieFile::Create(qtml::PathFromSpec(*fileSpec), replace, movieFirst, file);
      err != noErr)
    return Fail(err);
  // Shared from here on, because the table of open files and the new movie may both hold it.
  std::shared_ptr<CMovieFile> shared(std::move(file));
  if (dontOpen) {
    shared->Close();
  } else {
    std::int16_t ref = 0;
    // AddFile takes sole ownership, so it is used only to reserve a number, with the shared file
    // put in the slot next. The lock is held throughout, so no other call meets the empty slot.
    if (OSErr err = AddFile(nullptr, ref); err != noErr) return Fail(err);
    Files()[ref] = shared;
    *resRefNum = ref;
  }
  if (!dontCreateMovie) {
    // The caller owns the record through the Movie pointer, and DisposeMovie deletes it. No atom
    // is written yet: that waits for AddMovieResource.
    auto* record = new MovieRecord;
    record->model = qtml::NewMovieModel();
    record->model->creationTime = record->model->modificationTime = MacTimeNow();
    record->file = shared;
    Register(record);
    *newmovie = reinterpret_cast<Movie>(record);
  }
  return Fail(noErr);
}

OSErr OpenMovieFile(const FSSpec* fileSpec, std::int16_t* resRefNum, SInt8 permission) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (!qtml::MovieToolboxEntered()) return Fail(movieToolboxUninitialized);
  if (!fileSpec || !resRefNum || fileSpec->name[0] == 0) return Fail(paramErr);
  std::string path = qtml::PathFromSpec(*fileSpec);
  std::unique_ptr<CMovieFile> file;
  // Every permission but fsRdPerm asks for writing first. Only fsCurPerm then settles for reading;
  // a caller that asked for write access gets the error instead.
  OSErr err = CMovieFile::Open(path, permission != fsRdPerm, file);
  if (err != noErr && permission == fsCurPerm) err = CMovieFile::Open(path, false, file);
  if (err != noErr) return Fail(err);
  return Fail(AddFile(std::move(file), *resRefNum));
}

OSErr CloseMovieFile(std::int16_t resRefNum) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  auto it = Files().find(resRefNum);
  if (it == Files().end()) return Fail(rfNumErr);
  OSErr err = it->second->Close();
  // The number is freed even when Close fails, so the call is not to be repeated. A movie made
  // from the file still holds the object and must be disposed of separately.
  Files().erase(it);
  return Fail(err);
}

OSErr NewMovieFromFile(Movie* theMovie, std::int16_t resRefNum, std::int16_t* resId,
                       StringPtr /*resName*/, std::int16_t /*newMovieFlags*/,
                       Boolean* dataRefWasChanged) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // The outputs are cleared before any check, so after a failure the caller holds a null movie and
  // not a stale pointer.
  if (theMovie) *theMovie = nullptr;
  if (dataRefWasChanged) *dataRefWasChanged = 0;
  if (!qtml::MovieToolboxEntered()) return Fail(movieToolboxUninitialized);
  if (!theMovie) return Fail(paramErr);
  std::shared_ptr<CMovieFile> file = FindFile(resRefNum);
  if (!file) return Fail(rfNumErr);
  std::vector<std::uint8_t> atom;
  std::uint64_t offset = 0;
  if (OSErr err = file->ReadMovieAtom(atom, offset); err != noErr) return Fail(err);
  std::unique_ptr<CMovieModel> model = qtml::ParseMovieAtom(atom);
  if (!model) return Fail(badPublicMovieAtom);
  auto* record = new MovieRecord;
  record->model = std::move(model);
  record->file = file;
  // Where the atom was found and how long it is go with the movie, so that WriteMovie can replace
  // it in place; a size of 0 would mean that none has been saved.
  record->atomOffset = offset;
  record->atomSize = atom.size();
  Register(record);
  *theMovie = reinterpret_cast<Movie>(record);
  if (resId) *resId = movieInDataForkResID;
  return Fail(noErr);
}

OSErr AddMovieResource(Movie theMovie, std::int16_t resRefNum, std::int16_t* resId,
                       ConstStr255Param /*resName*/) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  MovieRecord* movie = FindMovie(theMovie);
  if (!movie) return Fail(invalidMovie);
  std::shared_ptr<CMovieFile> file = FindFile(resRefNum);
  if (!file) return Fail(rfNumErr);
  // The movie's media lives in its own file, which is where its movie atom goes.
  if (file != movie->file) return Fail(paramErr);
  if (OSErr err = WriteMovie(movie); err != noErr) return Fail(err);
  if (resId) *resId = movieInDataForkResID;
  return Fail(noErr);
}

OSErr UpdateMovieResource(Movie theMovie, std::int16_t resRefNum, std::int16_t /*resId*/,
                          ConstStr255Param resName) {
  // Adding already replaces the atom of an earlier save, so updating is the same work. Locking and
  // the last error are left to that call.
  return AddMovieResource(theMovie, resRefNum, nullptr, resName);
}

void DisposeMovie(Movie theMovie) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  MovieRecord* movie = FindMovie(theMovie);
  if (!movie) {
    Fail(invalidMovie);
    return;
  }
  // The movie, its tracks, media and user data all lose their entries first; pointers to them that
  // the caller still holds are refused from then on.
  ForgetLive(movie);
  delete movie;
  Fail(noErr);
}

TimeScale GetMovieTimeScale(Movie theMovie) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  MovieRecord* movie = FindMovie(theMovie);
  Fail(movie ? noErr : invalidMovie);
  return movie ? TimeScale(movie->model->timeScale) : 0;
}

void SetMovieTimeScale(Movie theMovie, TimeScale timeScale) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  MovieRecord* movie = FindMovie(theMovie);
  // Refusing zero also protects the next change of scale, which divides by the value stored here.
  if (!movie || timeScale <= 0) {
    Fail(movie ? paramErr : invalidMovie);
    return;
  }
  CMovieModel& m = *movie->model;
  auto rescale = [&](std::uint64_t v) {
    // Half the old scale is added to round to the nearest unit: from 600 to 1000, a time of 1
    // gives (1000 + 300) / 600 = 2, where plain division would give 1. The product of a 64-bit
    // time and a 32-bit scale can pass 64 bits, hence the wider type.
    unsigned __int128 x = (unsigned __int128)v * std::uint32_t(timeScale) + m.timeScale / 2;
    return std::uint64_t(x / m.timeScale);
  };
  // Only times counted in the movie's scale are converted: the edits' track durations and the
  // track and movie durations. Media times are left alone.
  for (auto& t : m.tracks) {
    for (auto& e : t->edits) e.trackDuration = rescale(e.trackDuration);
    t->duration = rescale(t->duration);
  }
  m.duration = rescale(m.duration);
  // Set last, because rescale reads the old scale from the model each time it is called.
  m.timeScale = std::uint32_t(timeScale);
  Fail(noErr);
}

TimeValue GetMovieDuration(Movie theMovie) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  MovieRecord* movie = FindMovie(theMovie);
  Fail(movie ? noErr : invalidMovie);
  return movie ? Clamp(movie->model->duration) : 0;
}

UserData GetMovieUserData(Movie theMovie) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  MovieRecord* movie = FindMovie(theMovie);
  Fail(movie ? noErr : invalidMovie);
  // Points into the movie's own model, so it is good until DisposeMovie and is not the caller's to
  // free.
  return movie ? reinterpret_cast<UserData>(&movie->model->userData) : nullptr;
}

OSErr AddUserData(UserData theUserData, Handle data, OSType udType) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CUserDataModel* ud = FindUserData(theUserData);
  if (!ud) return Fail(paramErr);
  if (!qtml::HandleIsValid(data)) return Fail(nilHandleErr);
  std::span<std::uint8_t> bytes = qtml::HandleBytes(data);
  // The bytes are copied, so the caller keeps its handle. The item goes in as it stands, without
  // the length and language header that AddUserDataText writes, and takes the next index of its
  // type.
  ud->items.push_back({udType, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  return Fail(noErr);
}

OSErr AddUserDataText(UserData theUserData, Handle data, OSType udType, std::int32_t index,
                      std::int16_t itlRegionTag) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CUserDataModel* ud = FindUserData(theUserData);
  if (!ud) return Fail(paramErr);
  if (!qtml::HandleIsValid(data)) return Fail(nilHandleErr);
  std::span<std::uint8_t> text = qtml::HandleBytes(data);
  // The entry's length field has 16 bits, so text over 65535 bytes cannot be stored.
  if (text.size() > 0xFFFF || index < 1) return Fail(paramErr);
  std::uint16_t language = LanguageOfRegion(itlRegionTag);
  std::vector<std::uint8_t> entry = {std::uint8_t(text.size() >> 8), std::uint8_t(text.size()),
                                     std::uint8_t(language >> 8), std::uint8_t(language)};
  entry.insert(entry.end(), text.begin(), text.end());
  qtml::CUserDataItem* item = FindItem(*ud, udType, index);
  if (!item) {
    // A new item may only follow the last one: with two items of the type, index 3 makes the third
    // and index 4 is refused, so the numbering has no gaps.
    if (index != CountItems(*ud, udType) + 1) return Fail(userDataItemNotFound);
    ud->items.push_back({udType, std::move(entry)});
    return Fail(noErr);
  }
  for (const CTextEntry& e : TextEntries(item->data)) {
    if (e.language == language) {
      auto at = item->data.begin() + std::ptrdiff_t(e.offset);
      // Removes header and text together, then puts the new entry in the same place, so the other
      // languages keep their order. The offsets in the list are stale after this, which is why the
      // loop is left at once.
      item->data.erase(at, at + 4 + e.length);
      item->data.insert(item->data.begin() + std::ptrdiff_t(e.offset), entry.begin(), entry.end());
      return Fail(noErr);
    }
  }
  // No entry has this language yet, so the text joins the item as a further translation.
  item->data.insert(item->data.end(), entry.begin(), entry.end());
  return Fail(noErr);
}

OSErr GetUserData(UserData theUserData, Handle data, OSType udType, std::int32_t index) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CUserDataModel* ud = FindUserData(theUserData);
  if (!ud) return Fail(paramErr);
  qtml::CUserDataItem* item = FindItem(*ud, udType, index);
  if (!item) return Fail(userDataItemNotFound);
  // With a null handle the call only tells whether the item exists. Otherwise the whole item is
  // handed over, including the entry headers of a text item.
  return Fail(data ? qtml::HandleAssign(data, item->data) : noErr);
}

OSErr GetUserDataText(UserData theUserData, Handle data, OSType udType, std::int32_t index,
                      std::int16_t itlRegionTag) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CUserDataModel* ud = FindUserData(theUserData);
  if (!ud) return Fail(paramErr);
  qtml::CUserDataItem* item = FindItem(*ud, udType, index);
  if (!item) return Fail(userDataItemNotFound);
  // Our own entries carry the region's language; older files may carry the region itself.
  for (std::uint16_t language : {LanguageOfRegion(itlRegionTag), std::uint16_t(itlRegionTag)})
    for (const CTextEntry& e : TextEntries(item->data))
      if (e.language == language)
        return Fail(
            qtml::HandleAssign(data, std::span(item->data).subspan(e.offset + 4, e.length)));
  // The item exists but has no text under either code; the caller gets the same error as for a
  // missing item.
  return Fail(userDataItemNotFound);
}

std::int16_t CountUserDataType(UserData theUserData, OSType udType) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CUserDataModel* ud = FindUserData(theUserData);
  Fail(ud ? noErr : paramErr);
  // The count is held at 32767, the most the 16-bit result can carry.
  return ud ? std::int16_t(std::min<std::int32_t>(CountItems(*ud, udType), 0x7FFF)) : 0;
}

OSErr RemoveUserData(UserData theUserData, OSType udType, std::int32_t index) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CUserDataModel* ud = FindUserData(theUserData);
  if (!ud) return Fail(paramErr);
  qtml::CUserDataItem* item = FindItem(*ud, udType, index);
  if (!item) return Fail(userDataItemNotFound);
  // The place in the vector comes from the item's address. Later items of the type move down by
  // one, so a caller removing them all can remove index 1 until the call fails.
  ud->items.erase(ud->items.begin() + (item - ud->items.data()));
  return Fail(noErr);
}

}  // extern "C"
