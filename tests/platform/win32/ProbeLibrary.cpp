// A tiny library for the search-order tests; PROBE_WHERE tells which copy was loaded.
extern "C" __attribute__((visibility("default"))) int ProbeWhere() { return PROBE_WHERE; }
