// The standard compression component's calls and image description extensions, as the
// library exports them.

#include "qtml/QuickTime.h"

extern "C" {

ComponentResult SCGetInfo(ComponentInstance, OSType, void*) { return badComponentSelector; }

ComponentResult SCSetInfo(ComponentInstance, OSType, void*) { return badComponentSelector; }

ComponentResult SCGetSettingsAsAtomContainer(ComponentInstance, QTAtomContainer* settings) {
  if (settings) *settings = nullptr;
  return badComponentSelector;
}

ComponentResult SCSetSettingsFromAtomContainer(ComponentInstance, QTAtomContainer) {
  return badComponentSelector;
}

ComponentResult SCCompressSequenceBegin(ComponentInstance, PixMapHandle, const Rect*,
                                        ImageDescriptionHandle* desc) {
  if (desc) *desc = nullptr;
  return badComponentSelector;
}

ComponentResult SCCompressSequenceFrame(ComponentInstance, PixMapHandle, const Rect*, Handle* data,
                                        std::int32_t* dataSize, std::int16_t* notSyncFlag) {
  if (data) *data = nullptr;
  if (dataSize) *dataSize = 0;
  if (notSyncFlag) *notSyncFlag = 0;
  return badComponentSelector;
}

ComponentResult SCCompressSequenceEnd(ComponentInstance) { return badComponentSelector; }

OSErr AddImageDescriptionExtension(ImageDescriptionHandle, Handle, OSType) {
  return featureUnsupported;
}

OSErr GetImageDescriptionExtension(ImageDescriptionHandle, Handle* extension, OSType,
                                   std::int32_t) {
  if (extension) *extension = nullptr;
  return featureUnsupported;
}

}  // extern "C"
