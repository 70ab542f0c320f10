#include "tags/TagMaps.h"

#include "BasicUtils/LookupList.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Every live table, oldest first; the current one is the oldest. A table going away hands the
// role to the next survivor, so a filter whose table was not current still gets its tags
// written after the first filter of the process is gone.
std::mutex& TablesLock() {
  // Built on first use, so a table created during static initialization finds the lock ready.
  static std::mutex lock;
  return lock;
}
std::vector<CTagMaps*>& LiveTables() {
  static std::vector<CTagMaps*> tables;
  return tables;
}
// Lets Current read without the lock, while changes are made under TablesLock. It does not own the
// table, so the pointer is good only while that table lives.
std::atomic<CTagMaps*> sCurrentTagMaps{nullptr};

struct TagRow {
  const char* key;
  const char* displayName;  // null: the row adds no pair to that map
  const char* frameId;
  const char* wmName;
  DWORD quickTimeType;  // 0: none
  DWORD mp4Type;
  DWORD assetType;  // the 3GPP asset box of 3GP files; 0: none
};

// Readers take ©ART as the artist and aART as the album artist, in MP4 item lists and in
// QuickTime user data alike (©aut there is the author). The track number is text (©trk) in
// QuickTime user data and numeric (trkn) in MP4. Readers show ©wrt as the composer (©com only
// under its type), so the composer is written as ©wrt and the writer gets no item a reader
// would take for the composer; ©src reads as "Distributed by", so the original album has no
// item either. 3GP files carry the asset boxes of 3GPP beside the item list, which some
// readers read instead: there the writer is the author.
constexpr TagRow kRows[] = {
    {"TP1", "Artist", "TPE1", "Author", 0xA9415254, 0xA9415254, 0x70657266},
    {"TCR", "Copyright", "TCOP", "Copyright", 0xA9637079, 0xA9637079, 0x63707274},
    {"WCP", "Copyright URL", "WCOP", "CopyrightURL", 0, 0, 0},
    {"COM", "Comments", "COMM", "Description", 0xA9636D74, 0xA9636D74, 0x64736370},
    {"TT2", "Title", "TIT2", "Title", 0xA96E616D, 0xA96E616D, 0x7469746C},
    {"TP2", "Album Artist", "TPE2", "WM/AlbumArtist", 0x61415254, 0x61415254, 0},
    {"TAL", "Album Title", "TALB", "WM/AlbumTitle", 0xA9616C62, 0xA9616C62, 0x616C626D},
    {"WAF", "Audio File URL", "WOAF", "WM/AudioFileURL", 0xA975726C, 0xA975726C, 0},
    {"WAS", "Audio Source URL", "WOAS", "WM/AudioSourceURL", 0, 0, 0},
    {"WAR", "Arist URL", "WOAR", "WM/AuthorURL", 0, 0, 0},
    {"COM", nullptr, nullptr, "WM/Comments", 0xA9646573, 0xA9646573, 0},
    {"TCM", "Composer", "TCOM", "WM/Composer", 0xA9777274, 0xA9777274, 0},
    {"TP3", "Conductor", "TPE3", "WM/Conductor", 0, 0, 0},
    {"TT1", "Content Group", "TIT1", "WM/ContentGroupDescription", 0, 0, 0},
    {"TCO", "Genre", "TCON", "WM/Genre", 0xA967656E, 0xA967656E, 0x676E7265},
    {"TCO", nullptr, nullptr, "WM/GenreID", 0x67656E72, 0x67656E72, 0},
    {"TLA", "Language", "TLAN", "WM/Language", 0, 0, 0},
    {"TOT", "Original Album", "TOAL", "WM/OriginalAlbumTitle", 0, 0, 0},
    {"TOA", "Original Artist", "TOPE", "WM/OriginalArtist", 0xA96F7065, 0xA96F7065, 0},
    {"TOF", "Original File", "TOFN", "WM/OriginalFilename", 0, 0, 0},
    {"TOL", "Original Lyricist", "TOLY", "WM/OriginalLyricist", 0, 0, 0},
    {"TOR", "Original Release Year", "TORY", "WM/OriginalReleaseYear", 0, 0, 0},
    {"TPA", "Part of Set", "TPOS", "WM/PartOfSet", 0, 0, 0},
    {"TPB", "Publisher", "TPUB", "WM/Publisher", 0, 0, 0},
    {"TRN", "Radio Station", "TRSN", "WM/RadioStationName", 0, 0, 0},
    {"TRO", "Radio Station Owner", "TRSO", "WM/RadioStationOwner", 0, 0, 0},
    {"TT3", "Sub Title", "TIT3", "WM/SubTitle", 0, 0, 0},
    {"TRK", "Track Number", "TRCK", "WM/TrackNumber", 0xA974726B, 0x74726B6E, 0},
    {"TXT", "Writer", "TEXT", "WM/Writer", 0, 0, 0x61757468},
    {"TYE", "Year", "TYER", "WM/Year", 0xA9646179, 0xA9646179, 0x79727263},
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 30);

// ID3v1 genres with the Winamp extensions, numbered 0 to 125, spelt as that list spells them.
// clang-format off
constexpr const char* kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop",
    "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap",
    "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks",
    "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance",
    "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic",
    "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz",
    "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock",
    "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
    "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech",
    "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "Acapella",
    "Euro-House", "Dance Hall",
};
// clang-format on
static_assert(sizeof(kGenres) / sizeof(kGenres[0]) == 126);

// Every text getter ends here or in a literal "", so callers never get null from them.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Looks a pair up by its name; a null name is answered without asking the map.
const char* ValueOf(const CLookupList& map, const char* name) {
  return name != nullptr ? OrEmpty(map.GetValue(name)) : "";
}

// The way back, from a value to its name. Where several pairs hold the value, as COM does among
// the attributes, the answer is whichever pair FindByValue picks.
const char* NameOf(const CLookupList& map, const char* value) {
  const CLookupEntry* entry = value != nullptr ? map.FindByValue(value) : nullptr;
  return entry != nullptr ? OrEmpty(entry->Name()) : "";
}

// 0 can stand for a null or unknown value because the constructor stores no zero code.
DWORD CodeOf(const CLookupList& map, const char* value) {
  const CLookupEntry* entry = value != nullptr ? map.FindByValue(value) : nullptr;
  return entry != nullptr ? CLookupList::CodeOf(entry) : 0;
}

const char* ValueOfCode(const CLookupList& map, DWORD code) {
  // The name of a code's pair is its four bytes in memory order and a terminator.
  char name[5] = {};
  // On a little-endian machine 0x74726B6E becomes the name "nkrt", so swapping the bytes first
  // would miss the pair.
  std::memcpy(name, &code, 4);
  const CLookupEntry* entry = map.FindByName(name);
  return entry != nullptr ? OrEmpty(entry->Value()) : "";
}

// When the index has no entry, type and key are left as they were.
bool PairAt(const CLookupList& map, int index, DWORD& type, const char*& key) {
  const CLookupEntry* entry = map.Item(index);
  if (entry == nullptr) {
    return false;
  }
  type = CLookupList::CodeOf(entry);
  key = OrEmpty(entry->Value());
  return true;
}

}  // namespace

CTagMaps::CTagMaps()
    : m_frames(std::make_unique<CLookupList>()),
      m_attributes(std::make_unique<CLookupList>()),
      m_quickTime(std::make_unique<CLookupList>()),
      m_mp4(std::make_unique<CLookupList>()),
      m_assets(std::make_unique<CLookupList>()),
      m_display(std::make_unique<CLookupList>()),
      m_genres(std::make_unique<CLookupList>()) {
  for (const TagRow& row : kRows) {
    if (row.frameId != nullptr) {
      m_frames->Set(row.frameId, row.key);
    }
    if (row.wmName != nullptr) {
      m_attributes->Set(row.wmName, row.key);
    }
    if (row.quickTimeType != 0) {
      m_quickTime->SetByCode(row.quickTimeType, row.key);
    }
    if (row.mp4Type != 0) {
      m_mp4->SetByCode(row.mp4Type, row.key);
    }
    if (row.assetType != 0) {
      m_assets->SetByCode(row.assetType, row.key);
    }
    if (row.displayName != nullptr) {
      m_display->Set(row.displayName, row.key);
    }
  }
  for (int i = 0; i < 126; ++i) {
    m_genres->Set(std::to_string(i).c_str(), kGenres[i]);
  }
  m_genres->Set("RX", "Remix");
  m_genres->Set("CR", "Cover");

  std::lock_guard lock(TablesLock());
  LiveTables().push_back(this);
  if (sCurrentTagMaps.load() == nullptr) sCurrentTagMaps.store(this);
}

// The body runs before the maps are destroyed, so the table gives up its place while it is still
// whole.
CTagMaps::~CTagMaps() {
  std::lock_guard lock(TablesLock());
  std::vector<CTagMaps*>& tables = LiveTables();
  tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
  // push_back keeps the list in order of age, so front is the oldest survivor. With A, B and C
  // alive, losing A makes B current, while losing B leaves A in the role.
  if (sCurrentTagMaps.load() == this)
    sCurrentTagMaps.store(tables.empty() ? nullptr : tables.front());
}

// Null while no table is alive, so callers must check.
CTagMaps* CTagMaps::Current() { return sCurrentTagMaps.load(); }

DWORD CTagMaps::GetQuickTimeType(const char* key) const { return CodeOf(*m_quickTime, key); }
DWORD CTagMaps::GetMp4Type(const char* key) const { return CodeOf(*m_mp4, key); }
DWORD CTagMaps::Get3gppAssetType(const char* key) const { return CodeOf(*m_assets, key); }

// "TPE2" gives "TP2"; an unknown or null id gives "".
const char* CTagMaps::KeyFromFrameId(const char* frameId) const {
  return ValueOf(*m_frames, frameId);
}
const char* CTagMaps::KeyFromWmName(const char* wmName) const {
  return ValueOf(*m_attributes, wmName);
}
// Takes the type as the integer written in kRows: 0xA96E616D gives "TT2".
const char* CTagMaps::KeyFromQuickTimeType(DWORD type) const {
  return ValueOfCode(*m_quickTime, type);
}
const char* CTagMaps::KeyFromMp4Type(DWORD type) const { return ValueOfCode(*m_mp4, type); }
const char* CTagMaps::KeyFromDisplayName(const char* name) const {
  return ValueOf(*m_display, name);
}
// The reverse of KeyFromFrameId: "TP2" gives "TPE2".
const char* CTagMaps::FrameIdFromKey(const char* key) const { return NameOf(*m_frames, key); }
const char* CTagMaps::WmNameFromKey(const char* key) const { return NameOf(*m_attributes, key); }
const char* CTagMaps::DisplayNameFromKey(const char* key) const { return NameOf(*m_display, key); }
// The stored numbers come from std::to_string, so they carry no leading zeros or spaces.
const char* CTagMaps::GenreFromNumber(const char* number) const {
  return ValueOf(*m_genres, number);
}
const char* CTagMaps::NumberFromGenre(const char* genre) const { return NameOf(*m_genres, genre); }

int CTagMaps::DisplayNameCount() const { return m_display->Count(); }

const char* CTagMaps::DisplayNameAt(int index) const {
  const CLookupEntry* entry = m_display->Item(index);
  return entry != nullptr ? OrEmpty(entry->Name()) : "";
}

int CTagMaps::QuickTimeTypeCount() const { return m_quickTime->Count(); }

// Walks pairs, not keys, so TCO comes up under two types.
bool CTagMaps::QuickTimeTypeAt(int index, DWORD& type, const char*& key) const {
  return PairAt(*m_quickTime, index, type, key);
}

int CTagMaps::Mp4TypeCount() const { return m_mp4->Count(); }

bool CTagMaps::Mp4TypeAt(int index, DWORD& type, const char*& key) const {
  return PairAt(*m_mp4, index, type, key);
}

int CTagMaps::GenreCount() const { return m_genres->Count(); }

// Reads the value where DisplayNameAt reads the name, because a genre pair holds its text as the
// value.
const char* CTagMaps::GenreAt(int index) const {
  const CLookupEntry* entry = m_genres->Item(index);
  return entry != nullptr ? OrEmpty(entry->Value()) : "";
}
