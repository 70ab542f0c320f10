/*
 * Turns a tag list into a movie's user data items. WriteTags fetches the user data; WriteUserData
 * clears the old items of the types to be written, adds the new ones in a second pass and leaves
 * the 'meta' item to AddItemList, which merges the movie's old item lists with the new pairs. Item
 * types come from the current CTagMaps table, and without one nothing is written. The atoms inside
 * the 'meta' item are laid out by CMp4TagWriter, so both kinds of file carry the same item form.
 */
#include "tags/MovieTagWriter.h"

#include "BasicUtils/ByteBuffer.h"
#include "BasicUtils/ByteOrder.h"
#include "BasicUtils/LookupList.h"
#include "qtml/QuickTime.h"
#include "tags/AtomWriter.h"
#include "tags/Mp4MovieAtom.h"
#include "tags/Mp4TagWriter.h"
#include "tags/TagMaps.h"

#include <cstring>
#include <set>
#include <vector>

namespace {
constexpr OSType kTrackNumber = QTFourCC("trkn");
constexpr OSType kAlbumArtist = QTFourCC("aART");
constexpr OSType kMeta = QTFourCC("meta");
constexpr OSType kItemList = QTFourCC("ilst");

bool IsText(OSType type) { return (type >> 24) == 0xA9; }

// Where the key goes in the user data: its own type, or the item list; 0 for nowhere.
OSType ItemTypeOf(const char* key) {
  const CTagMaps* maps = CTagMaps::Current();
  if (maps == nullptr) return 0;
  const OSType type = maps->GetQuickTimeType(key);
  // kMeta serves as a marker here: WriteUserData spares that type from its removal pass, and
  // AddItemList picks its pairs by it.
  if (type == kAlbumArtist) return kMeta;
  return IsText(type) || type == kTrackNumber ? type : 0;
}
OSType ItemTypeOf(const CLookupEntry& tag) { return ItemTypeOf(tag.Name()); }

// The bytes are copied into a new handle that the caller must dispose of; null when the copy
// cannot be made.
Handle HandleWith(const void* bytes, size_t length) {
  Handle h = nullptr;
  return PtrToHand(bytes, &h, Size(length)) == noErr ? h : nullptr;
}
}  // namespace

CMovieTagWriter::~CMovieTagWriter() = default;

std::size_t CMovieTagWriter::TextLength(const char* value) {
  constexpr std::size_t kMostText = 0xFFFF;  // a text item's length is 16 bits
  const std::size_t length = std::strlen(value);
  if (length <= kMostText) return length;
  // value[cut] is the first byte left out. If a two-byte character sits at 65534 and 65535,
  // value[65535] is a continuation byte, so the cut steps back to 65534 and the whole character
  // goes.
  std::size_t cut = kMostText;
  // Not inside a character: back to the first byte of the one the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

std::string CMovieTagWriter::FitText(const char* key, std::string& value) {
  const CTagMaps* maps = CTagMaps::Current();
  // Keys of other than text items leave the value untouched.
  if (maps == nullptr || key == nullptr || !IsText(maps->GetQuickTimeType(key))) return {};
  const std::size_t keep = TextLength(value.c_str());
  if (keep == value.size()) return {};
  value.resize(keep);
  return maps->DisplayNameFromKey(key);
}

void CMovieTagWriter::WriteTags(const CLookupList& tags, Movie movie) {
  if (tags.Count() == 0) return;
  UserData userData = GetMovieUserData(movie);
  if (userData == nullptr) return;
  WriteUserData(tags, userData);
}

void CMovieTagWriter::WriteUserData(const CLookupList& tags, UserData userData) {
  if (CTagMaps::Current() == nullptr) return;
  // Removal is a pass of its own: done while adding, a second tag of the same type would delete
  // the item just written for the first.
  for (LONG i = 0; i < tags.Count(); ++i) {
    const CLookupEntry* tag = tags.Item(i);
    const OSType type = tag != nullptr ? ItemTypeOf(*tag) : 0;
    // The item list keeps what it holds of other tags; AddItemList replaces it.
    if (type == 0 || type == kMeta) continue;
    // The items after a removed one move down, so index 1 is the next each time. A refused removal
    // would leave the count as it is, hence the break.
    while (CountUserDataType(userData, type) > 0)
      if (RemoveUserData(userData, type, 1) != noErr) break;
  }
  const auto region = std::int16_t(GetScriptManagerVariable(smRegionCode));
  for (LONG i = 0; i < tags.Count(); ++i) {
    if (const CLookupEntry* tag = tags.Item(i)) AddUserDataItem(*tag, userData, region);
  }
  AddItemList(tags, userData);
}

void CMovieTagWriter::AddUserDataItem(const CLookupEntry& tag, UserData userData,
                                      std::int16_t regionCode) {
  const CTagMaps* maps = CTagMaps::Current();
  if (maps == nullptr) return;
  const OSType type = maps->GetQuickTimeType(tag.Name());
  const char* value = tag.Value() != nullptr ? tag.Value() : "";
  Handle data = nullptr;
  if (IsText(type)) {
    data = HandleWith(value, TextLength(value));
    if (data == nullptr) return;
    AddUserDataText(userData, data, type, 1, regionCode);
  } else if (type == kTrackNumber) {
    const WORD track = CMp4TagWriter::TrackNumber(value);
    // The number is the second big-endian 16-bit word: track 300 (0x012C) gives 0, 0, 1, 44, 0, 0,
    // 0, 0.
    const std::uint8_t payload[8] = {0, 0, std::uint8_t(track >> 8), std::uint8_t(track), 0, 0,
                                     0, 0};
    data = HandleWith(payload, sizeof payload);
    if (data == nullptr) return;
    AddUserData(userData, data, type);
  }
  // The toolbox copies what it is given, so the handle is still ours. It is null for types that
  // add nothing here.
  if (data != nullptr) DisposeHandle(data);
}

void CMovieTagWriter::AddItemList(const CLookupList& tags, UserData userData) {
  const CTagMaps* maps = CTagMaps::Current();
  if (maps == nullptr) return;
  // An item list already in the movie keeps the items of the tags not written now; the ones
  // written replace theirs, whichever of the two types they were stored under.
  std::set<DWORD> replaced;
  for (LONG i = 0; i < tags.Count(); ++i)
    if (const CLookupEntry* tag = tags.Item(i)) {
      if (DWORD type = maps->GetQuickTimeType(tag->Name())) replaced.insert(type);
      if (DWORD type = maps->GetMp4Type(tag->Name())) replaced.insert(type);
    }
  std::vector<std::vector<BYTE>> carried;
  // One handle serves all the reads, as GetUserData resizes it to each item. Giving up here comes
  // before any removal, so the movie keeps its old list.
  Handle old = NewHandle(0);
  if (old == nullptr) return;
  // Counting down keeps the indexes still to be visited valid when RemoveUserData closes a gap.
  for (std::int16_t index = CountUserDataType(userData, kMeta); index > 0; --index) {
    if (GetUserData(userData, old, kMeta, index) != noErr) continue;
    // The spans below point into the handle's block, which must not move while they are in use.
    HLock(old);
    const std::span<const BYTE> contents(reinterpret_cast<const BYTE*>(*old),
                                         size_t(GetHandleSize(old)));
    DWORD handler = 0;
    std::vector<std::span<const BYTE>> items;
    // A meta that does not read, or that has another handler, yields no items and stays in the
    // movie.
    const bool list = Mp4MetadataItems(contents, handler, items) && handler == QTFourCC("mdir");
    // Metas come last first: each one's items go before those of the ones after it.
    std::vector<std::vector<BYTE>> kept;
    for (std::span<const BYTE> item : items)
      if (list && replaced.count(LoadBE32(item.data() + 4)) == 0)
        kept.emplace_back(item.begin(), item.end());
    // The items are held as copies, because the next GetUserData overwrites the handle they were
    // read from.
    carried.insert(carried.begin(), kept.begin(), kept.end());
    HUnlock(old);
    if (list) RemoveUserData(userData, kMeta, index);
  }
  DisposeHandle(old);

  // Only the contents of the 'meta' item are built, without its atom header, since AddUserData
  // takes the type separately.
  CByteBuffer meta;
  CAtomWriter block(meta);
  CMp4TagWriter items;
  items.AppendMetaVersion(block);
  items.AppendHandler(block);
  const DWORD list = block.Begin(kItemList);
  for (const std::vector<BYTE>& item : carried) block.Bytes(item.data(), item.size());
  // Carried items alone are reason enough to write: the metas they came from have been removed
  // above.
  bool any = !carried.empty();
  for (LONG i = 0; i < tags.Count(); ++i) {
    const CLookupEntry* tag = tags.Item(i);
    if (tag == nullptr || ItemTypeOf(*tag) != kMeta) continue;
    items.AppendItem(*tag, block);
    any = true;
  }
  block.End(list);
  if (!any || block.Failed()) return;
  if (Handle data = HandleWith(meta.Data(), meta.Length())) {
    AddUserData(userData, data, kMeta);
    DisposeHandle(data);
  }
}

bool CMovieTagWriter::Holds(const char* key) { return ItemTypeOf(key) != 0; }
