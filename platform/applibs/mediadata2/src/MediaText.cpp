/*
 * Turns media descriptions into the text a person reads. DescriptionText builds the whole report
 * from FileSizeText, FormatText, BitRateText and, for each stream, StreamText. The functions keep
 * no state. An unknown bit rate comes back as an empty string, which the callers test so as to
 * leave out its label too.
 */
#include "mediadata2/MediaText.h"

#include <cstdio>

// Units are decimal, in steps of 1000: 1536 bytes read "1.5 kB". A negative size means unknown and
// gives no text.
std::string FileSizeText(std::int64_t bytes) {
  if (bytes < 0) return "";
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
  } else if (bytes < 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
  } else if (bytes < 1000LL * 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
  }
  return text;
}

// The division drops the remainder, so 1999 bit/s read "1 kbit/s".
std::string BitRateText(std::int64_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%lld kbit/s", static_cast<long long>(bitsPerSecond / 1000));
  return text;
}

std::string StreamText(const SStreamDescription& s, bool brief) {
  using EKind = SStreamDescription::EKind;
  std::string text;
  // The brief form cuts the codec's name at the first slash or bracket and then strips the blank
  // left before it, so "H.264 / AVC" becomes "H.264". A name with neither is kept whole.
  if (brief) {
    // "H.264 / AVC / ..." and "AAC (Advanced Audio Coding)" by their first names.
    text = s.codecName.empty() ? s.codec : s.codecName.substr(0, s.codecName.find_first_of("/("));
    while (!text.empty() && text.back() == ' ') text.pop_back();
  } else {
    text = s.kind == EKind::Video      ? "Video: "
           : s.kind == EKind::Audio    ? "Audio: "
           : s.kind == EKind::Subtitle ? "Subtitles: "
                                       : "Other: ";
    text += s.codecName.empty() ? s.codec : s.codecName + " (" + s.codec + ")";
  }
  char part[64];
  if (s.kind == EKind::Video && s.width > 0) {
    std::snprintf(part, sizeof part, ", %dx%d", s.width, s.height);
    text += part;
    if (s.frameRate > 0) {
      std::snprintf(part, sizeof part, ", %.2f fps", s.frameRate);
      text += part;
    }
  }
  if (s.kind == EKind::Audio && s.sampleRate > 0) {
    std::snprintf(part, sizeof part, ", %d Hz, %d channel%s", s.sampleRate, s.channels,
                  s.channels == 1 ? "" : "s");
    text += part;
  }
  if (const std::string rate = BitRateText(s.bitRate); !rate.empty()) text += ", " + rate;
  // "und" is the standard code for an undetermined language, so it is not worth showing.
  if (!s.language.empty() && s.language != "und") text += ", language " + s.language;
  return text;
}

std::string FormatText(const SMediaDescription& d) {
  // The test is for a prefix, as one reader covers this family of formats and lists its names
  // joined by commas. Only the brand can then tell the members apart.
  if (d.format.rfind("mov,mp4", 0) != 0) return d.formatName.empty() ? d.format : d.formatName;
  struct SBrand {
    const char* brand;  // its first letters
    const char* name;
  };
  static constexpr SBrand kBrands[] = {
      {"qt", "QuickTime movie"},
      {"M4V", "MPEG-4 video (M4V)"},
      {"M4A", "MPEG-4 audio (M4A)"},
      {"M4B", "MPEG-4 audio book (M4B)"},
      {"M4P", "MPEG-4 audio (M4P)"},
      {"3gp", "3GPP"},
      {"3g2", "3GPP2"},
      {"mjp2", "Motion JPEG 2000"},
  };
  // A movie from before brands has none.
  if (d.brand.empty()) return "QuickTime movie";
  // Brands are matched by their first letters, so "3gp4" and "3gp5" both give "3GPP"; one that
  // matches no entry, such as "isom", falls through to MP4.
  for (const SBrand& b : kBrands)
    if (d.brand.rfind(b.brand, 0) == 0) return b.name;
  return "MPEG-4 (MP4)";
}

std::string DescriptionText(const SMediaDescription& d) {
  std::string text = "File: " + d.path + "\n";
  text += "Size: " + FileSizeText(d.size) + "\n";
  text += "Format: " + FormatText(d) + " (" + d.format + ")\n";
  if (d.duration >= 0) text += "Duration: " + DurationText(d.duration) + "\n";
  if (const std::string rate = BitRateText(d.bitRate); !rate.empty())
    text += "Bit rate: " + rate + "\n";
  for (const SStreamDescription& s : d.streams)
    text += "Stream " + std::to_string(s.index) + ": " + StreamText(s) + "\n";
  return text;
}
