#include "tags/Mp4TagWriter.h"

#include "BasicUtils/ByteBuffer.h"
#include "BasicUtils/ByteOrder.h"
#include "BasicUtils/LookupList.h"
#include "tags/AtomWriter.h"
#include "tags/Mp4MovieAtom.h"
#include "tags/TagFile.h"
#include "tags/TagMaps.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr DWORD kMoov = QTFourCC("moov");
constexpr DWORD kUdta = QTFourCC("udta");
constexpr DWORD kFree = QTFourCC("free");
constexpr DWORD kMeta = QTFourCC("meta");
constexpr DWORD kHdlr = QTFourCC("hdlr");
constexpr DWORD kMdir = QTFourCC("mdir");
constexpr DWORD kIlst = QTFourCC("ilst");
constexpr DWORD kData = QTFourCC("data");
constexpr DWORD kMdat = QTFourCC("mdat");
constexpr DWORD kTrackNumber = QTFourCC("trkn");
constexpr DWORD kAlbumArtist = QTFourCC("aART");
constexpr DWORD kYear = QTFourCC("yrrc");
constexpr DWORD kAlbum = QTFourCC("albm");
constexpr DWORD kHeaderSize = 8;
constexpr DWORD kTextIndicator = 1;
constexpr DWORD kNumberIndicator = 0;
// Beyond this many top-level atoms a file is no movie the writer edits.
constexpr std::size_t kMostTopLevelAtoms = 1u << 16;
constexpr DWORD kMoveChunk = 1u << 20;

bool WriteBE32(CTagFile& file, ULONGLONG offset, DWORD value) {
  BYTE bytes[4];
  StoreBE32(bytes, value);
  return file.WriteAt(offset, bytes, 4);
}

// The top-level atoms, when they cover the file exactly with 32-bit sizes of at least 8.
// Sizes 0 (to the end of the file) and 1 (a 64-bit size follows) are not handled: such files
// are left alone.
bool ScanTopLevel(CTagFile& file, std::vector<SMp4Atom>& atoms) {
  const ULONGLONG fileSize = file.Size();
  ULONGLONG pos = 0;
  while (pos < fileSize) {
    BYTE header[kHeaderSize];
    if (atoms.size() == kMostTopLevelAtoms || fileSize - pos < kHeaderSize ||
        !file.ReadAt(pos, header, kHeaderSize))
      return false;
    const DWORD size = LoadBE32(header);
    if (size < kHeaderSize || size > fileSize - pos) return false;
    atoms.push_back({pos, size, LoadBE32(header + 4)});
    pos += size;
  }
  return true;
}

// A 3GP file says so by the major brand of its file type atom ('3gp6', '3g2a', ...).
bool Is3gpp(CTagFile& file, const std::vector<SMp4Atom>& top) {
  BYTE brand[4];
  if (top.empty() || top[0].type != QTFourCC("ftyp") || top[0].size < 12 ||
      !file.ReadAt(top[0].offset + 8, brand, 4))
    return false;
  return brand[0] == '3' && brand[1] == 'g' && (brand[2] == 'p' || brand[2] == '2');
}

// Overwrites in place, keeping what each write replaces, so that a failure can put the file
// back as it was.
class CUndoableWrites {
 public:
  explicit CUndoableWrites(CTagFile& file) : m_file(file), m_size(file.Size()) {}

  bool Write(ULONGLONG offset, const void* bytes, DWORD n) {
    const ULONGLONG size = m_file.Size();
    std::vector<BYTE> old(offset < size ? std::size_t(std::min<ULONGLONG>(n, size - offset)) : 0);
    if (!old.empty() && !m_file.ReadAt(offset, old.data(), DWORD(old.size()))) return false;
    m_saved.push_back({offset, std::move(old)});
    return m_file.WriteAt(offset, bytes, n);
  }
  bool Write32(ULONGLONG offset, DWORD value) {
    BYTE bytes[4];
    StoreBE32(bytes, value);
    return Write(offset, bytes, 4);
  }
  void Undo() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
      if (!it->second.empty())
        m_file.WriteAt(it->first, it->second.data(), DWORD(it->second.size()));
    if (m_file.Size() > m_size) m_file.Truncate(m_size);
  }

 private:
  CTagFile& m_file;
  ULONGLONG m_size;
  std::vector<std::pair<ULONGLONG, std::vector<BYTE>>> m_saved;
};

// Moves bytes [from, to) up by `by`, the last first, so that nothing is overwritten before it
// has been read. The file is at least to + by long.
bool MoveUp(CTagFile& file, ULONGLONG from, ULONGLONG to, ULONGLONG by) {
  if (by == 0) return true;
  std::vector<BYTE> chunk(std::size_t(std::min<ULONGLONG>(kMoveChunk, to - from)));
  for (ULONGLONG end = to; end > from;) {
    const DWORD n = DWORD(std::min<ULONGLONG>(chunk.size(), end - from));
    const ULONGLONG start = end - n;
    if (!file.ReadAt(start, chunk.data(), n) || !file.WriteAt(start + by, chunk.data(), n))
      return false;
    end = start;
  }
  return true;
}

std::vector<BYTE> FreeHeader(ULONGLONG size) {
  std::vector<BYTE> header(kHeaderSize);
  StoreBE32(header.data(), DWORD(size));
  StoreBE32(header.data() + 4, kFree);
  return header;
}

// The item type a key is written under, 0 when it yields no item.
DWORD ItemTypeOf(const char* key) {
  const CTagMaps* maps = CTagMaps::Current();
  const DWORD type = maps != nullptr ? maps->GetMp4Type(key) : 0;
  return (type >> 24) == 0xA9 || type == kAlbumArtist || type == kTrackNumber ? type : 0;
}
DWORD ItemTypeOf(const CLookupEntry& tag) { return ItemTypeOf(tag.Name()); }

DWORD AssetTypeOf(const char* key) {
  const CTagMaps* maps = CTagMaps::Current();
  return maps != nullptr ? maps->Get3gppAssetType(key) : 0;
}
DWORD AssetTypeOf(const CLookupEntry& tag) { return AssetTypeOf(tag.Name()); }

// The leading decimal digits of a text, as a year; 0 when there are none or too many.
WORD YearOf(const char* text) {
  DWORD year = 0;
  for (const char* p = text; p != nullptr && *p >= '0' && *p <= '9'; ++p) {
    year = year * 10 + DWORD(*p - '0');
    if (year > 0xFFFF) return 0;
  }
  return WORD(year);
}

}  // namespace

struct CMp4TagWriter::SLayout {
  ULONGLONG fileSize = 0;
  ULONGLONG moov = 0;  // the movie atom's offset and size
  ULONGLONG moovSize = 0;
  ULONGLONG tail = 0;              // where the udta and free atoms that end the movie atom begin
  ULONGLONG afterEnd = 0;          // the end of the free atoms right after the movie atom
  std::optional<ULONGLONG> media;  // the first mdat, with the free atoms right before it
  bool Last() const { return afterEnd == fileSize; }
  bool BeforeMedia() const { return !media || moov < *media; }
  ULONGLONG Room() const { return afterEnd - tail; }
};

CMp4TagWriter::~CMp4TagWriter() = default;

EMp4TagResult CMp4TagWriter::WriteTagsToFile(const CLookupList& tags, CTagFile& file,
                                             EMp4TagPlacement placement) {
  if (tags.Count() == 0) return EMp4TagResult::kNothingToWrite;
  std::vector<SMp4Atom> top;
  if (!ScanTopLevel(file, top)) return EMp4TagResult::kNoMovieAtom;
  auto moovAt =
      std::find_if(top.begin(), top.end(), [](const SMp4Atom& a) { return a.type == kMoov; });
  if (moovAt == top.end()) return EMp4TagResult::kNoMovieAtom;
  for (const SMp4Atom& a : top)
    if (a.type == QTFourCC("moof") || a.type == QTFourCC("mfra")) return EMp4TagResult::kFragmented;

  SLayout at;
  at.fileSize = file.Size();
  at.moov = moovAt->offset;
  at.moovSize = moovAt->size;
  at.afterEnd = at.moov + at.moovSize;
  for (auto next = moovAt + 1; next != top.end() && Mp4IsFree(next->type); ++next)
    at.afterEnd += next->size;
  for (auto a = top.begin(); a != top.end(); ++a) {
    if (a->type != kMdat) continue;
    auto first = a;
    while (first != top.begin() &&
           (Mp4IsFree((first - 1)->type) || (first - 1)->type == QTFourCC("wide")))
      --first;
    at.media = first->offset;
    break;
  }

  std::vector<BYTE> bytes(std::size_t(at.moovSize));
  if (!file.ReadAt(at.moov, bytes.data(), DWORD(at.moovSize))) return EMp4TagResult::kReadFailed;
  CMp4MovieAtom movie;
  if (!movie.Parse(std::move(bytes))) return EMp4TagResult::kMalformed;
  if (movie.Fragmented()) return EMp4TagResult::kFragmented;
  at.tail = at.moov + movie.TailStart();

  CByteBuffer udta;
  if (!BuildUserData(tags, movie, Is3gpp(file, top), udta)) return EMp4TagResult::kNoMemory;
  const std::span<const BYTE> block(udta.Data(), udta.Length());
  if (at.tail - at.moov + block.size() > 0xFFFFFFFFu) return EMp4TagResult::kTooLarge;
  const DWORD room = std::max<DWORD>(kRoom, udta.Length());

  const bool headerFirst = placement == EMp4TagPlacement::kHeaderFirst && at.media;
  const bool fits =
      at.Last() || block.size() == at.Room() || block.size() + kHeaderSize <= at.Room();
  if (fits && (!headerFirst || at.BeforeMedia())) return WriteInPlace(file, at, movie, block);
  std::vector<BYTE> moved;
  if (!movie.WithUserData(block, moved)) return EMp4TagResult::kTooLarge;
  if (headerFirst)
    if (std::optional<EMp4TagResult> result = MoveMediaUp(file, at, moved, room)) return *result;
  // A movie that cannot go before its media keeps its place when the tags fit there.
  if (fits) return WriteInPlace(file, at, movie, block);
  return MoveToEnd(file, at, moved, room);
}

EMp4TagResult CMp4TagWriter::WriteInPlace(CTagFile& file, const SLayout& at,
                                          const CMp4MovieAtom& movie, std::span<const BYTE> udta) {
  // Each step leaves top-level atoms that cover the file: the udta children before the tail
  // become free, the movie atom gives up its tail (which reads as top-level atoms), the new
  // udta is written there with a free atom after it, and the movie atom takes it in.
  CUndoableWrites writes(file);
  bool ok = true;
  for (const SMp4Atom& c : movie.Children())
    if (ok && c.type == kUdta && at.moov + c.offset < at.tail) {
      BYTE type[4];
      StoreBE32(type, kFree);
      ok = writes.Write(at.moov + c.offset + 4, type, 4);
    }
  if (ok && at.tail < at.moov + at.moovSize) ok = writes.Write32(at.moov, DWORD(at.tail - at.moov));
  const ULONGLONG end = at.tail + udta.size();
  const ULONGLONG spare = end < at.afterEnd ? at.afterEnd - end : 0;
  // At the end of the file a spare too small for a free atom is cut off instead.
  const bool cut = spare > 0 && spare < kHeaderSize;
  if (ok && spare >= kHeaderSize) {
    const std::vector<BYTE> header = FreeHeader(spare);
    ok = writes.Write(end, header.data(), kHeaderSize);
  }
  if (ok) ok = writes.Write(at.tail, udta.data(), DWORD(udta.size()));
  if (ok) ok = writes.Write32(at.moov, DWORD(end - at.moov));
  if (ok && cut) ok = file.Truncate(end);
  if (ok) ok = file.Flush();
  if (!ok) {
    writes.Undo();
    return EMp4TagResult::kWriteFailed;
  }
  return EMp4TagResult::kWritten;
}

EMp4TagResult CMp4TagWriter::MoveToEnd(CTagFile& file, const SLayout& at,
                                       const std::vector<BYTE>& moov, DWORD room) {
  std::vector<BYTE> block = moov;
  const std::vector<BYTE> header = FreeHeader(room);
  block.insert(block.end(), header.begin(), header.end());
  block.resize(moov.size() + room);
  // The copy goes in first and must be on disk before the old place is given up: until the
  // old header reads free, the file keeps a complete movie atom whatever happens.
  const ULONGLONG oldEnd = file.Size();
  if (block.size() > 0xFFFFFFFFu) return EMp4TagResult::kTooLarge;
  if (!file.WriteAt(oldEnd, block.data(), DWORD(block.size())) || !file.Flush()) {
    file.Truncate(oldEnd);
    return EMp4TagResult::kWriteFailed;
  }
  // The free atom keeps the old size, so only the type changes.
  if (!WriteBE32(file, at.moov + 4, kFree)) {
    if (WriteBE32(file, at.moov + 4, kMoov)) file.Truncate(oldEnd);
    return EMp4TagResult::kWriteFailed;
  }
  return EMp4TagResult::kWritten;
}

std::optional<EMp4TagResult> CMp4TagWriter::MoveMediaUp(CTagFile& file, const SLayout& at,
                                                        std::vector<BYTE> moov, DWORD room) {
  // Before the media: the movie atom and its room go where the media begins, the media from
  // there to the old movie atom moving up. Already before it: they go where it was, what
  // follows it and its free atoms moving up by what they need beyond that room.
  ULONGLONG insertAt = 0, from = 0, to = 0, by = 0;
  if (!at.BeforeMedia()) {
    if (!at.Last()) return std::nullopt;
    insertAt = *at.media;
    from = *at.media;
    to = at.moov;
    by = moov.size() + room;
  } else {
    insertAt = at.moov;
    from = at.afterEnd;
    to = at.fileSize;
    const ULONGLONG need = at.moov + moov.size() + room;
    if (need < at.afterEnd) room = DWORD(at.afterEnd - at.moov - moov.size());
    by = need > at.afterEnd ? need - at.afterEnd : 0;
  }
  if (!CMp4MovieAtom::MoveChunkOffsets(moov, from, to, by)) return std::nullopt;
  const ULONGLONG newSize = to + by;
  const std::vector<BYTE> header = FreeHeader(room);
  const bool ok = (newSize <= file.Size() || file.Grow(newSize)) && MoveUp(file, from, to, by) &&
                  file.WriteAt(insertAt, moov.data(), DWORD(moov.size())) &&
                  file.WriteAt(insertAt + moov.size(), header.data(), kHeaderSize) &&
                  (newSize >= file.Size() || file.Truncate(newSize)) && file.Flush();
  return ok ? EMp4TagResult::kWritten : EMp4TagResult::kWriteFailed;
}

EMp4TagResult CMp4TagWriter::WriteTags(const CLookupList& tags, const char* path,
                                       EMp4TagPlacement placement, int* systemError) {
  int ignored = 0;
  int& error = systemError != nullptr ? *systemError : ignored;
  error = 0;
  if (tags.Count() == 0) return EMp4TagResult::kNothingToWrite;
  std::unique_ptr<CDiskTagFile> file = CDiskTagFile::Open(path, &error);
  if (file == nullptr) return EMp4TagResult::kCannotOpen;
  EMp4TagResult result = WriteTagsToFile(tags, *file, placement);
  if (!file->Close() && result == EMp4TagResult::kWritten) result = EMp4TagResult::kWriteFailed;
  if (result != EMp4TagResult::kWritten) error = file->LastError();
  return result;
}

bool CMp4TagWriter::BuildUserData(const CLookupList& tags, CByteBuffer& block) {
  if (tags.Count() == 0) return true;
  return BuildUserData(tags, CMp4MovieAtom(), false, block);
}

bool CMp4TagWriter::BuildUserData(const CLookupList& tags, const CMp4MovieAtom& movie, bool assets,
                                  CByteBuffer& block) {
  std::set<DWORD> items, replaced;
  const CTagMaps* maps = CTagMaps::Current();
  for (int i = 0; i < tags.Count(); ++i)
    if (const CLookupEntry* tag = tags.Item(i)) {
      if (DWORD type = ItemTypeOf(*tag)) items.insert(type), replaced.insert(type);
      if (DWORD type = AssetTypeOf(*tag); assets && type != 0) replaced.insert(type);
      if (DWORD type = maps != nullptr ? maps->GetQuickTimeType(tag->Name()) : 0)
        replaced.insert(type);
    }
  // What the old user data held: other atoms stay; an item list keeps the items of the types
  // not written now; the asset boxes and QuickTime text items of what is written go.
  std::vector<std::span<const BYTE>> kept, carriedItems;
  for (std::span<const BYTE> child : movie.UserDataChildren()) {
    const DWORD type = LoadBE32(child.data() + 4);
    if (Mp4IsFree(type) || replaced.count(type) != 0) continue;
    DWORD handler = 0;
    std::vector<std::span<const BYTE>> old;
    if (type != kMeta) {
      kept.push_back(child);
    } else if (Mp4MetadataItems(child.subspan(kHeaderSize), handler, old)) {
      // Another handler's meta is no item list: it stays as it is.
      if (handler != kMdir) kept.push_back(child);
      for (std::span<const BYTE> item : old)
        if (items.count(LoadBE32(item.data() + 4)) == 0) carriedItems.push_back(item);
    }
  }
  const DWORD before = block.Length();
  CAtomWriter w(block);
  const DWORD udta = w.Begin(kUdta);
  for (std::span<const BYTE> child : kept) w.Bytes(child.data(), child.size());
  // The asset boxes before the item list: a reader that takes 'cprt' for a QuickTime text item
  // (the ffmpeg tool reads it as empty) then finds the item list's copyright after it.
  if (assets) AppendAssets(tags, w);
  const DWORD meta = w.Begin(kMeta);
  AppendMetaVersion(w);
  AppendHandler(w);
  if (carriedItems.empty())
    AppendItemList(tags, w);
  else
    AppendItemList(tags, carriedItems, w);
  w.End(meta);
  w.End(udta);
  if (w.Failed()) {
    block.SetLength(before);
    return false;
  }
  return true;
}

void CMp4TagWriter::AppendMetaVersion(CAtomWriter& block) { block.Zeros(4); }

// The header, three words and 14 zero bytes make this atom 34 bytes long.
void CMp4TagWriter::AppendHandler(CAtomWriter& block) {
  const DWORD at = block.Begin(kHdlr);
  block.U32(0);  // version and flags
  block.U32(0);  // pre-defined
  block.U32(kMdir);
  block.Zeros(12);  // reserved
  block.Zeros(2);   // empty name
  block.End(at);
}

void CMp4TagWriter::AppendItemList(const CLookupList& tags, CAtomWriter& block) {
  AppendItemList(tags, {}, block);
}

void CMp4TagWriter::AppendItemList(const CLookupList& tags,
                                   std::span<const std::span<const BYTE>> carried,
                                   CAtomWriter& block) {
  const DWORD at = block.Begin(kIlst);
  for (std::span<const BYTE> item : carried) block.Bytes(item.data(), item.size());
  for (int i = 0; i < tags.Count(); ++i) {
    if (const CLookupEntry* tag = tags.Item(i)) {
      AppendItem(*tag, block);
    }
  }
  block.End(at);
}

void CMp4TagWriter::AppendItem(const CLookupEntry& tag, CAtomWriter& block) {
  const DWORD type = ItemTypeOf(tag);
  BYTE number[8] = {};
  const BYTE* payload = nullptr;
  size_t length = 0;
  DWORD indicator = kTextIndicator;
  if (type == 0) {
    return;
  } else if (type == kTrackNumber) {
    const WORD track = TrackNumber(tag.Value());
    number[2] = BYTE(track >> 8);
    number[3] = BYTE(track);
    payload = number;
    length = sizeof(number);
    indicator = kNumberIndicator;
  } else {
    payload = reinterpret_cast<const BYTE*>(tag.Value() != nullptr ? tag.Value() : "");
    length = std::strlen(reinterpret_cast<const char*>(payload));
  }
  // Sizes are 32-bit; a text that could not be counted in them is skipped.
  if (length > 0x7FFFFFFFu) {
    return;
  }
  const DWORD item = block.Begin(type);
  const DWORD data = block.Begin(kData);
  block.U32(indicator);
  block.U32(0);  // locale
  block.Bytes(payload, length);
  block.End(data);
  block.End(item);
}

void CMp4TagWriter::AppendAssets(const CLookupList& tags, CAtomWriter& block) {
  int track = 0;
  for (int i = 0; i < tags.Count(); ++i)
    if (const CLookupEntry* tag = tags.Item(i); tag != nullptr && ItemTypeOf(*tag) == kTrackNumber)
      track = TrackNumber(tag->Value());
  for (int i = 0; i < tags.Count(); ++i) {
    const CLookupEntry* tag = tags.Item(i);
    const DWORD type = tag != nullptr ? AssetTypeOf(*tag) : 0;
    const char* value = tag != nullptr && tag->Value() != nullptr ? tag->Value() : "";
    const WORD year = type == kYear ? YearOf(value) : 0;
    if (type == 0 || (type == kYear && year == 0)) continue;
    const size_t length = std::strlen(value);
    if (length > 0x7FFFFFFFu) continue;
    const DWORD at = block.Begin(type);
    block.U32(0);  // version and flags
    if (type == kYear) {
      const BYTE bytes[2] = {BYTE(year >> 8), BYTE(year)};
      block.Bytes(bytes, 2);
    } else {
      // 3GPP asset texts say their language: undetermined.
      const BYTE language[2] = {BYTE(kQTUndeterminedLanguage >> 8), BYTE(kQTUndeterminedLanguage)};
      block.Bytes(language, 2);
      block.Bytes(value, length);
      block.Zeros(1);  // the text ends with a zero
      // The album may say which of its tracks this is, in one byte.
      if (type == kAlbum && track > 0 && track < 256) {
        const BYTE number = BYTE(track);
        block.Bytes(&number, 1);
      }
    }
    block.End(at);
  }
}

bool CMp4TagWriter::Holds(const char* key, bool threeGpp) {
  return ItemTypeOf(key) != 0 || (threeGpp && AssetTypeOf(key) != 0);
}

// Reading stops at the first character that is no digit, so "3/12" gives 3 and text without digits
// gives 0. "-1" gives 65535 and "65537" gives 1.
WORD CMp4TagWriter::TrackNumber(const char* text) {
  if (text == nullptr) {
    return 0;
  }
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Wrapping arithmetic keeps the low 16 bits however long the digits run.
  DWORD value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + DWORD(*p - '0');
    ++p;
  }
  return WORD(negative ? 0u - value : value);
}
