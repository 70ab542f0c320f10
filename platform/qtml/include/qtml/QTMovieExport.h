#pragma once
// Movie export components ('spit') driven from procedures: the component asks each data
// source's property procedure about the track and pulls its samples through the data
// procedure, on the thread that called MovieExportFromProceduresToDataRef.

#include "qtml/QTTypes.h"

using MovieExportComponent = ComponentInstance;

constexpr OSType MovieExportType = QTFourCC("spit");
// componentFlags of a movie export component that can export from procedures.
constexpr std::uint32_t canMovieExportFromProcedures = 0x8000;
constexpr OSType kSoundManufacturer = QTFourCC("soun");

// Subtypes: what each component writes.
constexpr OSType kQTFileType3GPP = QTFourCC("3gpp");
constexpr OSType kQTFileTypeMP4 = QTFourCC("mpg4");
constexpr OSType kQTFileTypeMovie = QTFourCC("MooV");
constexpr OSType kQTFileTypeM4V = QTFourCC("M4V ");   // iPod
constexpr OSType kQTFileTypeM4VP = QTFourCC("M4VP");  // iPhone
constexpr OSType kQTFileTypeM4VH = QTFourCC("M4VH");  // Apple TV
constexpr OSType kQTFileTypeAIFF = QTFourCC("AIFF");

// A component's settings container (MovieExportGetSettingsAsAtomContainer,
// MovieExportSetSettingsFromAtomContainer): big-endian atoms, each a 32-bit size (its header
// included) and a type. A 'vide' atom holds the standard compression's picture settings atoms
// ('sptl', 'tprl', 'drat'), a 'soun' atom its sound settings atoms ('ssct', 'ssrt', 'sscc',
// 'sssz') and 'sbrt', the sound bit rate in bits per second (32-bit). A container may leave
// atoms out: those settings stay as they were.
constexpr OSType kMovieExportPictureSettings = QTFourCC("vide");
constexpr OSType kMovieExportSoundSettings = QTFourCC("soun");
constexpr OSType kMovieExportSoundBitRate = QTFourCC("sbrt");

// Property questions a component puts to a data source, beside the standard compression
// selectors ('sptl', 'tprl', 'drat', 'ssct', 'ssrt', 'sscc', 'sssz', 'cvbr').
constexpr OSType movieExportWidth = QTFourCC("wdth");      // Fixed, 16.16
constexpr OSType movieExportHeight = QTFourCC("hegt");     // Fixed, 16.16
constexpr OSType movieExportTimeScale = QTFourCC("tmsc");  // the time scale shifted left by 16
// std::int16_t, as SetMediaLanguage takes it (QTPackedLanguage); unanswered: undetermined.
constexpr OSType movieExportLanguage = QTFourCC("lang");

// One request of the data procedure. The component fills recordSize, trackID,
// sourceTimeScale, requestedTime and requestedSampleCount; the procedure fills the rest.
// Times are in the time scale the source was added with.
struct MovieExportGetDataParams {
  std::int32_t recordSize;
  std::int32_t trackID;
  TimeScale sourceTimeScale;
  TimeValue requestedTime;
  TimeValue actualTime;
  Ptr dataPtr;  // the procedure's bytes, valid until its next call
  std::int32_t dataSize;
  SampleDescriptionHandle desc;  // an ImageDescription or SoundDescription
  OSType descType;               // 'vide' or 'soun'
  std::int32_t descSeed;
  std::int32_t requestedSampleCount;
  std::int32_t actualSampleCount;
  TimeValue durationPerSample;
  std::int32_t sampleFlags;
};

// A result other than 0 means "not answered"; the component then keeps its own setting.
using MovieExportGetPropertyUPP = OSErr (*)(void* refcon, std::int32_t trackID, OSType propertyType,
                                            void* propertyValue);
// eofErr (-39) ends the track.
using MovieExportGetDataUPP = OSErr (*)(void* refCon, MovieExportGetDataParams* params);
