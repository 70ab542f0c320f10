#pragma once
// Writes a tag list into a QuickTime movie as user-data items, through the Movie Toolbox.
// The caller opens the movie from its file beforehand and saves it afterwards.

#include "qtml/QTTypes.h"

class CLookupEntry;
class CLookupList;

class CMovieTagWriter {
 public:
  CMovieTagWriter() = default;
  virtual ~CMovieTagWriter();
  CMovieTagWriter(const CMovieTagWriter&) = delete;
  CMovieTagWriter& operator=(const CMovieTagWriter&) = delete;

  // Nothing happens for an empty list or a movie without user data.
  virtual void WriteTags(const CLookupList& tags, Movie movie);
  // Reads the region code once, then adds one item per pair, in the list's order.
  virtual void WriteUserData(const CLookupList& tags, UserData userData);
  // A ©-type becomes a text item in the region's language, trkn a numeric item; other
  // types and unknown keys add nothing. QuickTime's results are not examined.
  virtual void AddUserDataItem(const CLookupEntry& tag, UserData userData, std::int16_t regionCode);
};
