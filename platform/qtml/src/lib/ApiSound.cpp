// The sound converter and sound description extensions, as the library exports them.

#include "qtml/QuickTime.h"

extern "C" {

OSErr SoundConverterOpen(const SoundComponentData*, const SoundComponentData*, SoundConverter* sc) {
  if (sc) *sc = nullptr;
  return badFormat;
}

OSErr SoundConverterClose(SoundConverter) { return paramErr; }

OSErr SoundConverterGetInfo(SoundConverter, OSType, void*) { return paramErr; }

OSErr SoundConverterSetInfo(SoundConverter, OSType, void*) { return paramErr; }

OSErr SoundConverterGetBufferSizes(SoundConverter, std::uint32_t, std::uint32_t*, std::uint32_t*,
                                   std::uint32_t*) {
  return paramErr;
}

OSErr SoundConverterBeginConversion(SoundConverter) { return paramErr; }

OSErr SoundConverterConvertBuffer(SoundConverter, const void*, std::uint32_t, void*, std::uint32_t*,
                                  std::uint32_t*) {
  return paramErr;
}

OSErr SoundConverterEndConversion(SoundConverter, void*, std::uint32_t*, std::uint32_t*) {
  return paramErr;
}

OSErr GetCompressionInfo(std::int16_t, OSType, std::int16_t, std::int16_t, CompressionInfoPtr) {
  return badFormat;
}

OSErr AddSoundDescriptionExtension(SoundDescriptionHandle, Handle, OSType) {
  return featureUnsupported;
}

OSErr GetSoundDescriptionExtension(SoundDescriptionHandle, Handle* extension, OSType) {
  if (extension) *extension = nullptr;
  return featureUnsupported;
}

}  // extern "C"
