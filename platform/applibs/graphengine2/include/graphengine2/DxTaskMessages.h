#pragma once
// The messages of a conversion task (CDxTask), for every listener: the command line and the
// application both listen. Each is broadcast with BroadcastMessage(code, record, null) on the
// task's worker thread, so a window listener hands it to its own thread. Texts in the records
// live only during the call.

#include "win32/WinTypes.h"

constexpr LONG DxTaskCode(char a, char b, char c, char d) {
  return static_cast<LONG>(static_cast<DWORD>(static_cast<unsigned char>(a)) << 24 |
                           static_cast<DWORD>(static_cast<unsigned char>(b)) << 16 |
                           static_cast<DWORD>(static_cast<unsigned char>(c)) << 8 |
                           static_cast<DWORD>(static_cast<unsigned char>(d)));
}

inline constexpr LONG kDxTaskStarted = DxTaskCode('D', 'x', 'S', 't');      // SDxTaskStarted
inline constexpr LONG kDxTaskItemStarted = DxTaskCode('D', 'x', 'I', 's');  // SDxItemStarted
inline constexpr LONG kDxTaskProgress = DxTaskCode('D', 'x', 'P', 'r');     // SDxProgress
inline constexpr LONG kDxTaskItemEnded = DxTaskCode('D', 'x', 'I', 'e');    // SDxItemEnded
inline constexpr LONG kDxTaskEnded = DxTaskCode('D', 'x', 'E', 'n');        // SDxTaskEnded

struct SDxTaskStarted {
  LONG itemCount;
};

struct SDxItemStarted {
  LONG item;  // 0-based index in the task's list
  const char* source;
  const char* output;
};

struct SDxProgress {
  LONG item;
  double position;  // seconds written so far
  double duration;  // seconds; < 0 when the source's length is unknown
  LONG percent;     // 0-100; -1 when unknown
};

struct SDxItemEnded {
  LONG item;
  BOOL succeeded;
  BOOL cancelled;
  HRESULT result;  // S_OK, or the failure
  // The reason, for a person: what is wrong and what to do ("Cannot write "a.mp4": no space
  // left on the output device; free some space there or choose another output folder").
  // Empty on success.
  const char* error;
  // The file really written on success: the item's output, or the first free numbered name
  // beside it ("a (1).mp4") where that was taken; the item's output otherwise.
  const char* output;
  LONG damagedPackets;  // skipped while decoding
  // What the user should know of a converted file (another name taken, a sound track that
  // could not be decoded and became silence); empty when nothing.
  const char* warning;
  // What of a converted file's source could not be read, for a line of its own ("could not be
  // read from 4.0 s to 9.5 s", "the source ends at 1.9 s of the 4.0 s it declares"); empty when
  // all of it was.
  const char* unread;
  BOOL gaps;       // stretches of the source could not be read
  double seconds;  // of media written; 0 unless converted
};

struct SDxTaskEnded {
  LONG succeeded;
  LONG failed;
  BOOL cancelled;
};
