#pragma once
// The window's memory between lists. The C library keeps what a thread freed in that thread's
// arena, and serves from the arenas every block under its mmap threshold, a threshold that grows
// to the largest block ever freed: one 16 MB block (the profile reader's, once) made every
// picture of every conversion an arena block for good, and the idle window held 0.9 to 1.2 GB
// after four lists of 200 short files. With no block that large the library's own arenas stay
// near 200 MB, and the window gives back what they hold free when a list has ended.

class UHeap {
 public:
  UHeap() = delete;
  // At most `count` arenas for the threads to share, from now on; 0 leaves the library's own.
  // The window keeps the library's own: four lists of 200 short files (bench/converter/
  // window-memory.sh) leave 125 to 140 MB resident once idle, given back after each list (185 to
  // 205 MB kept); eight arenas leave 75 MB at some 11 % more processor time and 15 % more wall,
  // four 75 MB at 23 % more.
  static void BoundArenas(int count);
  // Gives the system back the memory the arenas hold free.
  static void Trim();
  // Whether Trim gives anything back (a benchmark of the unbounded window turns it off).
  static inline bool sTrim = true;
};
