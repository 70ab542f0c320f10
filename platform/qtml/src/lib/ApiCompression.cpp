// The standard compression component's calls and image description extensions, as the
// library exports them.

#include "DescriptionExtensions.h"
#include "Handles.h"
#include "compression/StdCompression.h"
#include "qtml/QuickTime.h"

using qtml::CStdCompression;

namespace {

// Looks up the component and runs the call on it. When the lookup gives null, the error it stored
// in err is the result and the call is not made, so the lambdas below can use their reference
// without a test.
template <typename Call>
ComponentResult WithComponent(ComponentInstance ci, Call call) {
  ComponentResult err = noErr;
  CStdCompression* sc = qtml::StdCompressionOf(ci, err);
  return sc ? call(*sc) : err;
}

}  // namespace

extern "C" {

ComponentResult SCGetInfo(ComponentInstance ci, OSType infoType, void* info) {
  return WithComponent(ci, [&](CStdCompression& sc) { return sc.GetInfo(infoType, info); });
}

ComponentResult SCSetInfo(ComponentInstance ci, OSType infoType, void* info) {
  return WithComponent(ci, [&](CStdCompression& sc) { return sc.SetInfo(infoType, info); });
}

ComponentResult SCGetSettingsAsAtomContainer(ComponentInstance ci, QTAtomContainer* settings) {
  // Cleared before the lookup, so the caller finds null here even when the instance itself is
  // refused.
  if (settings) *settings = nullptr;
  return WithComponent(ci, [&](CStdCompression& sc) { return sc.GetSettings(settings); });
}

ComponentResult SCSetSettingsFromAtomContainer(ComponentInstance ci, QTAtomContainer settings) {
  return WithComponent(ci, [&](CStdCompression& sc) { return sc.SetSettings(settings); });
}

ComponentResult SCCompressSequenceBegin(ComponentInstance ci, PixMapHandle src, const Rect* srcRect,
                                        ImageDescriptionHandle* desc) {
  // Cleared first for the same reason as in SCGetSettingsAsAtomContainer: a failed lookup does not
  // reach SequenceBegin.
  if (desc) *desc = nullptr;
  return WithComponent(ci,
                       [&](CStdCompression& sc) { return sc.SequenceBegin(src, srcRect, desc); });
}

ComponentResult SCCompressSequenceFrame(ComponentInstance ci, PixMapHandle src, const Rect* srcRect,
                                        Handle* data, std::int32_t* dataSize,
                                        std::int16_t* notSyncFlag) {
  // Each output is optional and gets a defined value before anything can fail. A caller that
  // ignores the result then sees no data, size 0 and a clear flag.
  if (data) *data = nullptr;
  if (dataSize) *dataSize = 0;
  if (notSyncFlag) *notSyncFlag = 0;
  return WithComponent(ci, [&](CStdCompression& sc) {
    return sc.SequenceFrame(src, srcRect, data, dataSize, notSyncFlag);
  });
}

ComponentResult SCCompressSequenceEnd(ComponentInstance ci) {
  return WithComponent(ci, [&](CStdCompression& sc) { return sc.SequenceEnd(); });
}

// The constant selects the image description layout for a routine that takes the layout as a
// parameter; GetImageDescriptionExtension has to pass the same one to find what was added here.
OSErr AddImageDescriptionExtension(ImageDescriptionHandle desc, Handle extension, OSType idType) {
  return qtml::AddDescriptionExtension(desc, qtml::kImageDescriptionFixed, extension, idType);
}

OSErr GetImageDescriptionExtension(ImageDescriptionHandle desc, Handle* extension, OSType idType,
                                   std::int32_t index) {
  if (!extension) return paramErr;
  *extension = nullptr;
  if (!qtml::HandleIsValid(desc)) return nilHandleErr;
  // This becomes a view into the description's own bytes. It is copied into a new handle below, so
  // the caller's result does not depend on the description afterwards.
  std::span<const std::uint8_t> payload;
  if (!qtml::FindDescriptionExtension(qtml::HandleBytes(desc), qtml::kImageDescriptionFixed, idType,
                                      index, payload))
    return codecExtensionNotFoundErr;
  *extension = qtml::HandleFromBytes(payload);
  return *extension ? noErr : memFullErr;
}

}  // extern "C"
