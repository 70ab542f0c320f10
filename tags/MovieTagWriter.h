#pragma once
// Writes a tag list into a QuickTime movie as user-data items, through the Movie Toolbox.
// The caller opens the movie from its file beforehand and saves it afterwards.
//
// Text items carry the values in the region's language. The album artist has no text item
// that readers agree on, so it goes into an item list ('meta' holding 'ilst', as MP4 files
// carry it), which every reader takes as the album artist. Items of the types written are
// removed first, from an item list the movie has too: a movie tagged again, or one whose item
// list another program wrote, shows the new values only.

#include <cstddef>
#include <string>

#include "qtml/QTTypes.h"

class CLookupEntry;
class CLookupList;

class CMovieTagWriter {
 public:
  CMovieTagWriter() = default;
  virtual ~CMovieTagWriter();
  CMovieTagWriter(const CMovieTagWriter&) = delete;
  CMovieTagWriter& operator=(const CMovieTagWriter&) = delete;

  // The bytes of `value` a text item holds: all of it, or the longest run of whole (UTF-8)
  // characters in its 65535 bytes.
  static std::size_t TextLength(const char* value);
  // Cuts `value` to what a movie keeps of the tag `key` when that is a text item's and the
  // value is longer; answers the tag's display name when it did, empty otherwise.
  static std::string FitText(const char* key, std::string& value);

  // Nothing happens for an empty list or a movie without user data.
  virtual void WriteTags(const CLookupList& tags, Movie movie);
  // Removes the items the list replaces, reads the region code once, then adds one item per
  // pair in the list's order and the item list last.
  virtual void WriteUserData(const CLookupList& tags, UserData userData);
  // A ©-type becomes a text item in the region's language, trkn a numeric item; the album
  // artist waits for the item list; other types and unknown keys add nothing. QuickTime's
  // results are not examined.
  virtual void AddUserDataItem(const CLookupEntry& tag, UserData userData, std::int16_t regionCode);
  // The 'meta' item with the pairs that go into an item list, after what the movie's item list
  // held of other tags; nothing when there is neither.
  virtual void AddItemList(const CLookupList& tags, UserData userData);

  // Whether the tag key gets an item, by the current table.
  static bool Holds(const char* key);
};
