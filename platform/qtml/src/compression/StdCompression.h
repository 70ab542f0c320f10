#pragma once
// The standard compression component ('scdi'), subtypes 'imag' and 'soun'. Each instance holds
// one CCompressionSettings, which SCGetInfo and SCSetInfo read and write field by field, a
// settings container or a saved state ('ssta') replaces in part or whole, and which the
// image sequence compresses with. Both subtypes answer every settings selector, so that
// either can carry what a movie export component's container gives; only 'imag' compresses.

#include "ComponentRegistry.h"
#include "CompressionSettings.h"
#include "codec/VideoEncoder.h"
#include "qtml/QTPictures.h"

#include <memory>
#include <mutex>
#include <vector>

namespace qtml {

class CStdCompression final : public CComponentInstance {
 public:
  explicit CStdCompression(bool sound);
  ~CStdCompression() override;

  ComponentResult GetInfo(OSType type, void* info);
  ComponentResult SetInfo(OSType type, void* info);
  ComponentResult GetSettings(QTAtomContainer* settings);
  ComponentResult SetSettings(QTAtomContainer settings);
  ComponentResult SequenceBegin(PixMapHandle src, const Rect* srcRect,
                                ImageDescriptionHandle* desc);
  ComponentResult SequenceFrame(PixMapHandle src, const Rect* srcRect, Handle* data,
                                std::int32_t* dataSize, std::int16_t* notSyncFlag);
  ComponentResult SequenceEnd();

 private:
  CVideoEncoderSettings EncoderSettings(const CVideoPicture& picture) const;
  bool PictureOf(PixMapHandle src, const Rect* srcRect, CVideoPicture& picture) const;
  void EndLocked();

  std::mutex m_lock;  // one caller at a time: the engine's thread or an export's worker
  const bool m_sound;
  CCompressionSettings m_settings;
  SQTColour m_colour;  // of the YUV pictures to come
  std::unique_ptr<CVideoEncoder> m_encoder;
  Handle m_description = nullptr;  // both handles belong to the running sequence
  Handle m_data = nullptr;
  std::vector<std::uint8_t> m_frame;
};

// The instance behind a component instance, or null with err set: invalidComponentID for an
// unknown instance, badComponentSelector for one of another family.
CStdCompression* StdCompressionOf(ComponentInstance ci, ComponentResult& err);

void RegisterStandardCompression(CComponentRegistry& registry);

}  // namespace qtml
