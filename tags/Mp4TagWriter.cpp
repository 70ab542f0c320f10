#include "tags/Mp4TagWriter.h"

#include "BasicUtils/ByteBuffer.h"
#include "BasicUtils/LookupList.h"
#include "tags/TagFile.h"
#include "tags/TagMaps.h"

#include <cstring>
#include <vector>

namespace {

constexpr DWORD FourCC(const char (&code)[5]) {
  return (DWORD(BYTE(code[0])) << 24) | (DWORD(BYTE(code[1])) << 16) | (DWORD(BYTE(code[2])) << 8) |
         DWORD(BYTE(code[3]));
}

constexpr DWORD kMoov = FourCC("moov");
constexpr DWORD kUdta = FourCC("udta");
constexpr DWORD kFree = FourCC("free");
constexpr DWORD kMeta = FourCC("meta");
constexpr DWORD kHdlr = FourCC("hdlr");
constexpr DWORD kMdir = FourCC("mdir");
constexpr DWORD kIlst = FourCC("ilst");
constexpr DWORD kData = FourCC("data");
constexpr DWORD kTrackNumber = FourCC("trkn");
constexpr DWORD kAlbumArtist = FourCC("aART");
constexpr DWORD kHandlerSize = 34;
constexpr DWORD kHeaderSize = 8;
constexpr DWORD kTextIndicator = 1;
constexpr DWORD kNumberIndicator = 0;

DWORD ReadBE32(const BYTE* p) {
  return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | DWORD(p[3]);
}

void StoreBE32(BYTE* p, DWORD value) {
  p[0] = BYTE(value >> 24);
  p[1] = BYTE(value >> 16);
  p[2] = BYTE(value >> 8);
  p[3] = BYTE(value);
}

void AppendBE32(CByteBuffer& buffer, DWORD value) {
  BYTE bytes[4];
  StoreBE32(bytes, value);
  buffer.Append(bytes, 4);
}

bool ReadHeader(CTagFile& file, ULONGLONG offset, DWORD& size, DWORD& type) {
  BYTE header[kHeaderSize];
  if (!file.ReadAt(offset, header, kHeaderSize)) {
    return false;
  }
  size = ReadBE32(header);
  type = ReadBE32(header + 4);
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

bool CMp4TagWriter::BlankUserData(CTagFile& file, ULONGLONG offset, DWORD size) {
  if (size < kHeaderSize) {
    return false;
  }
  std::vector<BYTE> moov(size);
  if (!file.ReadAt(offset, moov.data(), size)) {
    return false;
  }
  bool changed = false;
  DWORD pos = kHeaderSize;
  while (pos < size) {
    if (size - pos < kHeaderSize) {
      return false;
    }
    const DWORD childSize = ReadBE32(&moov[pos]);
    if (childSize < kHeaderSize || childSize > size - pos) {
      return false;
    }
    if (ReadBE32(&moov[pos + 4]) == kUdta) {
      StoreBE32(&moov[pos + 4], kFree);
      changed = true;
    }
    pos += childSize;
  }
  if (changed && !file.WriteAt(offset, moov.data(), size)) {
    mWriteFailed = true;
    return false;
  }
  return true;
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
  BuildUserData(tags, block);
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
  mWriteFailed = false;
  if (!BlankUserData(file, offset, size)) {
    return mWriteFailed ? EMp4TagResult::kWriteFailed : EMp4TagResult::kMalformed;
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

void CMp4TagWriter::WriteTags(const CLookupList& tags, const char* path) {
  if (tags.Count() == 0) {
    return;
  }
  std::unique_ptr<CDiskTagFile> file = CDiskTagFile::Open(path);
  if (file == nullptr) {
    return;
  }
  WriteTagsToFile(tags, *file);
  file->Close();
}

void CMp4TagWriter::BuildUserData(const CLookupList& tags, CByteBuffer& block) {
  if (tags.Count() == 0) {
    return;
  }
  const DWORD start = block.Length();
  AppendBE32(block, 0);
  AppendBE32(block, kUdta);
  AppendBE32(block, 0);
  AppendBE32(block, kMeta);
  AppendMetaVersion(block);
  AppendHandler(block);
  AppendItemList(tags, block);
  StoreBE32(block.At(start), block.Length() - start);
  StoreBE32(block.At(start + kHeaderSize), block.Length() - start - kHeaderSize);
}

void CMp4TagWriter::AppendMetaVersion(CByteBuffer& block) { block.AppendZeros(4); }

void CMp4TagWriter::AppendHandler(CByteBuffer& block) {
  AppendBE32(block, kHandlerSize);
  AppendBE32(block, kHdlr);
  AppendBE32(block, 0);  // version and flags
  AppendBE32(block, 0);  // pre-defined
  AppendBE32(block, kMdir);
  block.AppendZeros(12);  // reserved
  block.AppendZeros(2);   // empty name
}

void CMp4TagWriter::AppendItemList(const CLookupList& tags, CByteBuffer& block) {
  CByteBuffer items;
  for (int i = 0; i < tags.Count(); ++i) {
    if (const CLookupEntry* tag = tags.Item(i)) {
      AppendItem(*tag, items);
    }
  }
  AppendBE32(block, kHeaderSize + items.Length());
  AppendBE32(block, kIlst);
  if (items.Length() != 0) {
    block.Append(items.Data(), items.Length());
  }
}

void CMp4TagWriter::AppendItem(const CLookupEntry& tag, CByteBuffer& block) {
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
  const DWORD n = DWORD(length);
  AppendBE32(block, 24 + n);
  AppendBE32(block, type);
  AppendBE32(block, 16 + n);
  AppendBE32(block, kData);
  AppendBE32(block, indicator);
  AppendBE32(block, 0);  // locale
  if (n != 0) {
    block.Append(payload, n);
  }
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
