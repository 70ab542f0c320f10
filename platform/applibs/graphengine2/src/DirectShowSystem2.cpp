/*
 * Holds the start values of the program-wide switches. CDxTask::Convert reads sNeedsVideo,
 * sNeedsAudio and sLoadff, and refuses its items until sLoadff is set to true.
 */
#include "graphengine2/DirectShowSystem2.h"

bool CDirectShowSystem2::sCapturing = false;
bool CDirectShowSystem2::sNeedsVideo = true;
bool CDirectShowSystem2::sNeedsAudio = true;
bool CDirectShowSystem2::sNeedsVideoCapture = false;
bool CDirectShowSystem2::sNeedsAudioCapture = false;
bool CDirectShowSystem2::sLoadAvi = false;
bool CDirectShowSystem2::sLoadQt = false;
bool CDirectShowSystem2::sLoadWm = false;
bool CDirectShowSystem2::sLoadRm = false;
bool CDirectShowSystem2::sLoadff = false;
bool CDirectShowSystem2::sLoadLame = false;
bool CDirectShowSystem2::sQuietLibraries = false;
