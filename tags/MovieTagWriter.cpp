#include "tags/MovieTagWriter.h"

#include "BasicUtils/LookupList.h"
#include "qtml/QuickTime.h"
#include "tags/Mp4TagWriter.h"
#include "tags/TagMaps.h"

#include <cstring>

namespace {
constexpr OSType kTrackNumber = QTFourCC("trkn");
}

CMovieTagWriter::~CMovieTagWriter() = default;

void CMovieTagWriter::WriteTags(const CLookupList& tags, Movie movie) {
  if (tags.Count() == 0) return;
  UserData userData = GetMovieUserData(movie);
  if (userData == nullptr) return;
  WriteUserData(tags, userData);
}

void CMovieTagWriter::WriteUserData(const CLookupList& tags, UserData userData) {
  if (CTagMaps::Current() == nullptr) return;
  const auto region = std::int16_t(GetScriptManagerVariable(smRegionCode));
  for (LONG i = 0; i < tags.Count(); ++i) {
    if (const CLookupEntry* tag = tags.Item(i)) AddUserDataItem(*tag, userData, region);
  }
}

void CMovieTagWriter::AddUserDataItem(const CLookupEntry& tag, UserData userData,
                                      std::int16_t regionCode) {
  const CTagMaps* maps = CTagMaps::Current();
  if (maps == nullptr) return;
  const OSType type = maps->GetQuickTimeType(tag.Name());
  if (type == 0) return;
  const char* value = tag.Value() != nullptr ? tag.Value() : "";
  Handle data = nullptr;
  if ((type >> 24) == 0xA9) {
    const size_t length = std::strlen(value);
    data = NewHandle(Size(length));
    if (data == nullptr) return;
    if (length != 0) std::memcpy(*data, value, length);
    AddUserDataText(userData, data, type, 1, regionCode);
  } else if (type == kTrackNumber) {
    const WORD track = CMp4TagWriter::TrackNumber(value);
    const std::uint8_t payload[8] = {0, 0, std::uint8_t(track >> 8), std::uint8_t(track), 0, 0,
                                     0, 0};
    data = NewHandle(sizeof payload);
    if (data == nullptr) return;
    std::memcpy(*data, payload, sizeof payload);
    AddUserData(userData, data, type);
  }
  if (data != nullptr) DisposeHandle(data);
}
