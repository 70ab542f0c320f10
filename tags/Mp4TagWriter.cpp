#include "tags/Mp4TagWriter.h"

#include "BasicUtils/ByteBuffer.h"
#include "BasicUtils/ByteOrder.h"
#include "BasicUtils/LookupList.h"
#include "qtml/QTTypes.h"
#include "tags/AtomWriter.h"
#include "tags/TagFile.h"
#include "tags/TagMaps.h"

#include <cstring>
#include <vector>

namespace {

constexpr DWORD kMoov = QTFourCC("moov");
constexpr DWORD kUdta = QTFourCC("udta");
constexpr DWORD kFree = QTFourCC("free");
constexpr DWORD kMeta = QTFourCC("meta");
constexpr DWORD kHdlr = QTFourCC("hdlr");
constexpr DWORD kMdir = QTFourCC("mdir");
constexpr DWORD kIlst = QTFourCC("ilst");
constexpr DWORD kData = QTFourCC("data");
constexpr DWORD kTrackNumber = QTFourCC("trkn");
constexpr DWORD kAlbumArtist = QTFourCC("aART");
constexpr DWORD kHeaderSize = 8;
constexpr DWORD kTextIndicator = 1;
constexpr DWORD kNumberIndicator = 0;

bool ReadHeader(CTagFile& file, ULONGLONG offset, DWORD& size, DWORD& type) {
  BYTE header[kHeaderSize];
  if (!file.ReadAt(offset, header, kHeaderSize)) {
    return false;
  }
  size = LoadBE32(header);
  type = LoadBE32(header + 4);
  return true;
}

bool WriteBE32(CTagFile& file, ULONGLONG offset, DWORD value) {
  BYTE bytes[4];
  StoreBE32(bytes, value);
  return file.WriteAt(offset, bytes, 4);
}

}  // namespace

CMp4TagWriter::~CMp4TagWriter() = default;

bool CMp4TagWriter::FindMovieAtom(CTagFile& file, ULONGLONG& offset, DWORD& size, bool& atEnd) {
  const ULONGLONG fileSize = file.Size();
  ULONGLONG pos = 0;
  bool found = false;
  while (pos < fileSize) {
    DWORD atomSize = 0, type = 0;
    if (fileSize - pos < kHeaderSize || !ReadHeader(file, pos, atomSize, type)) {
      return false;
    }
    // Sizes 0 (to the end of the file) and 1 (64-bit size follows) are not handled, and a
    // size below 8 or past the end of the file is no atom: leave such files alone.
    if (atomSize < kHeaderSize || atomSize > fileSize - pos) {
      return false;
    }
    if (type == kMoov && !found) {
      found = true;
      offset = pos;
      size = atomSize;
    }
    pos += atomSize;
  }
  if (found) {
    atEnd = offset + size == fileSize;
  }
  return found;
}

EMp4TagResult CMp4TagWriter::BlankUserData(CTagFile& file, ULONGLONG offset, DWORD size) {
  if (size < kHeaderSize) {
    return EMp4TagResult::kMalformed;
  }
  std::vector<BYTE> moov(size);
  if (!file.ReadAt(offset, moov.data(), size)) {
    return EMp4TagResult::kReadFailed;
  }
  bool changed = false;
  DWORD pos = kHeaderSize;
  while (pos < size) {
    if (size - pos < kHeaderSize) {
      return EMp4TagResult::kMalformed;
    }
    const DWORD childSize = LoadBE32(&moov[pos]);
    if (childSize < kHeaderSize || childSize > size - pos) {
      return EMp4TagResult::kMalformed;
    }
    if (LoadBE32(&moov[pos + 4]) == kUdta) {
      StoreBE32(&moov[pos + 4], kFree);
      changed = true;
    }
    pos += childSize;
  }
  if (changed && !file.WriteAt(offset, moov.data(), size)) {
    return EMp4TagResult::kWriteFailed;
  }
  return EMp4TagResult::kWritten;
}

EMp4TagResult CMp4TagWriter::MoveMovieAtomToEnd(CTagFile& file, ULONGLONG& offset, DWORD size) {
  std::vector<BYTE> moov(size);
  if (!file.ReadAt(offset, moov.data(), size)) {
    return EMp4TagResult::kReadFailed;
  }
  // The copy goes in first and must be on disk before the old place is given up: until the
  // old header reads free, the file keeps a complete movie atom whatever happens.
  const ULONGLONG oldEnd = file.Size();
  if (!file.WriteAt(oldEnd, moov.data(), size) || !file.Flush()) {
    file.Truncate(oldEnd);
    return EMp4TagResult::kWriteFailed;
  }
  // The free atom keeps the old size, so only the type changes.
  if (!WriteBE32(file, offset + 4, kFree)) {
    if (WriteBE32(file, offset + 4, kMoov)) {
      file.Truncate(oldEnd);
    }
    return EMp4TagResult::kWriteFailed;
  }
  offset = oldEnd;
  return EMp4TagResult::kWritten;
}

EMp4TagResult CMp4TagWriter::WriteTagsToFile(const CLookupList& tags, CTagFile& file) {
  if (tags.Count() == 0) {
    return EMp4TagResult::kNothingToWrite;
  }
  CByteBuffer block;
  if (!BuildUserData(tags, block)) {
    return EMp4TagResult::kNoMemory;
  }
  if (block.Length() == 0) {
    return EMp4TagResult::kNothingToWrite;
  }
  ULONGLONG offset = 0;
  DWORD size = 0;
  bool atEnd = false;
  if (!FindMovieAtom(file, offset, size, atEnd)) {
    return EMp4TagResult::kNoMovieAtom;
  }
  if (ULONGLONG(size) + block.Length() > 0xFFFFFFFFu) {
    return EMp4TagResult::kTooLarge;
  }
  if (!atEnd) {
    EMp4TagResult moved = MoveMovieAtomToEnd(file, offset, size);
    if (moved != EMp4TagResult::kWritten) {
      return moved;
    }
  }
  if (const EMp4TagResult blanked = BlankUserData(file, offset, size);
      blanked != EMp4TagResult::kWritten) {
    return blanked;
  }
  // The block goes in before the movie atom's size grows to take it in, so a failure or a
  // crash in between leaves only a spare top-level atom after a complete movie atom.
  const ULONGLONG end = file.Size();
  if (!file.WriteAt(end, block.Data(), block.Length()) || !file.Flush()) {
    file.Truncate(end);
    return EMp4TagResult::kWriteFailed;
  }
  if (!WriteBE32(file, offset, DWORD(end + block.Length() - offset))) {
    if (WriteBE32(file, offset, size)) {
      file.Truncate(end);
    }
    return EMp4TagResult::kWriteFailed;
  }
  return EMp4TagResult::kWritten;
}

EMp4TagResult CMp4TagWriter::WriteTags(const CLookupList& tags, const char* path) {
  if (tags.Count() == 0) {
    return EMp4TagResult::kNothingToWrite;
  }
  std::unique_ptr<CDiskTagFile> file = CDiskTagFile::Open(path);
  if (file == nullptr) {
    return EMp4TagResult::kCannotOpen;
  }
  const EMp4TagResult result = WriteTagsToFile(tags, *file);
  file->Close();
  return result;
}

bool CMp4TagWriter::BuildUserData(const CLookupList& tags, CByteBuffer& block) {
  if (tags.Count() == 0) {
    return true;
  }
  const DWORD before = block.Length();
  CAtomWriter w(block);
  const DWORD udta = w.Begin(kUdta);
  const DWORD meta = w.Begin(kMeta);
  AppendMetaVersion(w);
  AppendHandler(w);
  AppendItemList(tags, w);
  w.End(meta);
  w.End(udta);
  if (w.Failed()) {
    block.SetLength(before);
    return false;
  }
  return true;
}

void CMp4TagWriter::AppendMetaVersion(CAtomWriter& block) { block.Zeros(4); }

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
  const DWORD at = block.Begin(kIlst);
  for (int i = 0; i < tags.Count(); ++i) {
    if (const CLookupEntry* tag = tags.Item(i)) {
      AppendItem(*tag, block);
    }
  }
  block.End(at);
}

void CMp4TagWriter::AppendItem(const CLookupEntry& tag, CAtomWriter& block) {
  const CTagMaps* maps = CTagMaps::Current();
  if (maps == nullptr) {
    return;
  }
  const DWORD type = maps->GetMp4Type(tag.Name());
  BYTE number[8] = {};
  const BYTE* payload = nullptr;
  size_t length = 0;
  DWORD indicator = kTextIndicator;
  if ((type >> 24) == 0xA9 || type == kAlbumArtist) {
    payload = reinterpret_cast<const BYTE*>(tag.Value() != nullptr ? tag.Value() : "");
    length = std::strlen(reinterpret_cast<const char*>(payload));
  } else if (type == kTrackNumber) {
    const WORD track = TrackNumber(tag.Value());
    number[2] = BYTE(track >> 8);
    number[3] = BYTE(track);
    payload = number;
    length = sizeof(number);
    indicator = kNumberIndicator;
  } else {
    return;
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
