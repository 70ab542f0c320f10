#pragma once
// A picture of a media file for a person to recognise it: the one on screen halfway through, made
// upright and at most `largestWidth` pixels wide, the file's shape kept.

#include <QImage>
#include <atomic>
#include <string>

// False with `error` for a person when the file has no picture to show; the reading ends early
// once `stop` is set.
bool GrabSourcePicture(const std::string& path, int largestWidth, QImage& picture,
                       std::string& error, const std::atomic<bool>* stop = nullptr);
