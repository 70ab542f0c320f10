#pragma once
// QuickTime types with the widths they have on Windows (a Windows `long` is 32 bits, so
// none of these is `long` here), the result codes with QuickTime's values, and the records
// that callers fill. Records are native-endian in memory; the movie file holds them
// big-endian.

#include <cstdint>

using OSErr = std::int16_t;
using OSStatus = std::int32_t;
using ComponentResult = std::int32_t;
using OSType = std::uint32_t;
using ResType = std::uint32_t;
using CodecType = std::uint32_t;
using Fixed = std::int32_t;  // 16.16
using TimeValue = std::int32_t;
using TimeScale = std::int32_t;
using Size = std::int32_t;  // handle sizes, as QuickTime on Windows counts them
using Boolean = std::uint8_t;
using SInt8 = std::int8_t;
using ScriptCode = std::int16_t;
using Ptr = char*;
using Handle = char**;
using StringPtr = unsigned char*;
using ConstStr255Param = const unsigned char*;
using Str255 = unsigned char[256];
using Str31 = unsigned char[32];

// Opaque objects of the library; callers hold them only as pointers.
struct MovieRecord;
struct TrackRecord;
struct MediaRecord;
struct UserDataRecord;
struct ComponentRecord;
struct ComponentInstanceRecord;
using Movie = MovieRecord*;
using Track = TrackRecord*;
using Media = MediaRecord*;
using UserData = UserDataRecord*;
using Component = ComponentRecord*;
using ComponentInstance = ComponentInstanceRecord*;

using AliasHandle = Handle;
using QTAtomContainer = Handle;
using SampleDescriptionHandle = Handle;
using ImageDescriptionHandle = Handle;
using SoundDescriptionHandle = Handle;

constexpr OSType QTFourCC(const char (&code)[5]) {
  return (OSType(std::uint8_t(code[0])) << 24) | (OSType(std::uint8_t(code[1])) << 16) |
         (OSType(std::uint8_t(code[2])) << 8) | OSType(std::uint8_t(code[3]));
}

// A media's language as its header keeps it: three lower-case letters of ISO 639-2/T, five
// bits each (the letter less 0x60); codes below 0x400 are the old Macintosh language codes.
constexpr std::uint16_t QTPackedLanguage(const char* code) {
  return std::uint16_t(((code[0] - 0x60) & 0x1F) << 10 | ((code[1] - 0x60) & 0x1F) << 5 |
                       ((code[2] - 0x60) & 0x1F));
}
constexpr std::uint16_t kQTUndeterminedLanguage = QTPackedLanguage("und");

// Result codes.
constexpr OSErr noErr = 0;
constexpr OSErr dskFulErr = -34;
constexpr OSErr ioErr = -36;
constexpr OSErr bdNamErr = -37;
constexpr OSErr eofErr = -39;
constexpr OSErr posErr = -40;
constexpr OSErr tmfoErr = -42;
constexpr OSErr fnfErr = -43;
constexpr OSErr vLckdErr = -46;  // the volume is locked: a read-only device
constexpr OSErr dupFNErr = -48;
constexpr OSErr paramErr = -50;
constexpr OSErr rfNumErr = -51;
constexpr OSErr permErr = -54;
constexpr OSErr wrPermErr = -61;
constexpr OSErr memFullErr = -108;
constexpr OSErr nilHandleErr = -109;
constexpr OSErr memLockedErr = -117;
constexpr OSErr dirNFErr = -120;
constexpr OSErr fsDataTooBigErr = -1310;     // a file past what the volume or system allows
constexpr OSErr errFSQuotaExceeded = -1425;  // the user's disk quota is used up
constexpr OSErr userCanceledErr = -128;
constexpr OSErr invalidComponentID = -3000;
constexpr OSErr badComponentSelector = -32766;
constexpr OSErr couldNotResolveDataRef = -2000;
constexpr OSErr badPublicMovieAtom = -2002;
constexpr OSErr cantFindHandler = -2003;
constexpr OSErr invalidMedia = -2008;
constexpr OSErr invalidTrack = -2009;
constexpr OSErr invalidMovie = -2010;
constexpr OSErr invalidSampleTable = -2011;
constexpr OSErr invalidDuration = -2014;
constexpr OSErr invalidTime = -2015;
constexpr OSErr cantPutPublicMovieAtom = -2016;
constexpr OSErr badEditList = -2017;
constexpr OSErr movieToolboxUninitialized = -2020;
constexpr OSErr userDataItemNotFound = -2026;
constexpr OSErr invalidSampleDescIndex = -2039;
constexpr OSErr invalidSampleDescription = -2041;
constexpr OSErr dataNotOpenForWrite = -2043;
constexpr OSErr noMovieFound = -2048;
constexpr OSErr featureUnsupported = -2053;
constexpr OSErr qtmlDllLoadErr = -2092;           // the library could not be loaded
constexpr OSErr qtmlDllEntryNotFoundErr = -2093;  // the library lacks an entry point
constexpr OSErr qtmlUninitErr = -2095;
constexpr OSErr gestaltUndefSelectorErr = -5551;

// Gestalt and the script manager.
constexpr OSType gestaltQuickTime = QTFourCC("qtim");
constexpr std::int16_t smRegionCode = 40;
constexpr std::int16_t smSystemScript = -1;
constexpr std::int16_t verUS = 0;

// File permissions for OpenMovieFile.
enum : SInt8 { fsCurPerm = 0, fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3 };

// CreateMovieFile flags.
constexpr std::int32_t createMovieFileDeleteCurFile = std::int32_t(0x80000000u);
constexpr std::int32_t createMovieFileDontCreateMovie = 1 << 30;
constexpr std::int32_t createMovieFileDontOpenFile = 1 << 29;
constexpr std::int32_t createMovieFileDontCreateResFile = 1 << 28;
// This layer's own: the movie is saved with its movie atom before the media data, as a file
// that plays while it loads has it (the media moves up to make room).
constexpr std::int32_t createMovieFileMovieAtomFirst = 1 << 27;
constexpr std::int32_t newMovieActive = 1 << 0;
// The id a movie stored in the data fork has.
constexpr std::int16_t movieInDataForkResID = -1;

// Media sample flags.
constexpr std::int16_t mediaSampleNotSync = 1;

constexpr OSType VideoMediaType = QTFourCC("vide");
constexpr OSType SoundMediaType = QTFourCC("soun");
constexpr OSType rAliasType = QTFourCC("alis");

// A file named by its full path, held as a Pascal string.
struct FSSpec {
  std::int16_t vRefNum;
  std::int32_t parID;
  Str255 name;
};
static_assert(sizeof(FSSpec) == 264);

struct ComponentDescription {
  OSType componentType;
  OSType componentSubType;
  OSType componentManufacturer;
  std::uint32_t componentFlags;
  std::uint32_t componentFlagsMask;
};
static_assert(sizeof(ComponentDescription) == 20);

struct Rect {
  std::int16_t top;
  std::int16_t left;
  std::int16_t bottom;
  std::int16_t right;
};

#pragma pack(push, 2)
// Sample description records as callers build them in handles. Extensions (atoms such as
// 'wave') may follow the fixed part; they are kept in file order.
struct ImageDescription {
  std::int32_t idSize;
  CodecType cType;
  std::int32_t resvd1;
  std::int16_t resvd2;
  std::int16_t dataRefIndex;
  std::int16_t version;
  std::int16_t revisionLevel;
  std::int32_t vendor;
  std::int32_t temporalQuality;
  std::int32_t spatialQuality;
  std::int16_t width;
  std::int16_t height;
  Fixed hRes;
  Fixed vRes;
  std::int32_t dataSize;
  std::int16_t frameCount;
  Str31 name;
  std::int16_t depth;
  std::int16_t clutID;
};

struct SoundDescription {
  std::int32_t descSize;
  OSType dataFormat;
  std::int32_t resvd1;
  std::int16_t resvd2;
  std::int16_t dataRefIndex;
  std::int16_t version;
  std::int16_t revlevel;
  std::int32_t vendor;
  std::int16_t numChannels;
  std::int16_t sampleSize;
  std::int16_t compressionID;
  std::int16_t packetSize;
  std::uint32_t sampleRate;  // 16.16, unsigned
};

struct SoundDescriptionV1 {
  SoundDescription desc;
  std::uint32_t samplesPerPacket;
  std::uint32_t bytesPerPacket;
  std::uint32_t bytesPerFrame;
  std::uint32_t bytesPerSample;
};
#pragma pack(pop)
static_assert(sizeof(ImageDescription) == 86);
static_assert(sizeof(SoundDescription) == 36);
static_assert(sizeof(SoundDescriptionV1) == 52);
