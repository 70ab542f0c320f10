#pragma once
// The window's memory between lists. The C library gives each thread that allocates an arena of
// its own, up to eight a core, and keeps what it freed there: a window converting list after list
// on threads of their own (each conversion's decoders, scalers and encoders) would end up holding
// the peak of every arena for good. So the window keeps to a few arenas, and gives back what the
// arenas hold free when a list has ended.

class UHeap {
 public:
  UHeap() = delete;
  // At most `count` arenas for the threads to share, from now on; 0 leaves the library's own.
  static void BoundArenas(int count);
  // Gives the system back the memory the arenas hold free.
  static void Trim();
  // The arenas the window keeps to. Four lists of 200 short files (bench/converter/
  // window-memory.sh): the library's own left 850 MB to 1.2 GB resident once idle, eight leave
  // 200 to 250 MB at some 12 % more processor time; sixteen 330 to 430 MB, four 80 to 140 MB at
  // 25 % more.
  static constexpr int kArenas = 8;
  // Whether Trim gives anything back (a benchmark of the unbounded window turns it off).
  static inline bool sTrim = true;
};
