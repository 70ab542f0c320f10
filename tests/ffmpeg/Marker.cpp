// Found by its bare name only when the search folder is the one "etc.ini" names.
extern "C" __attribute__((visibility("default"))) int bridge_marker() { return 1; }
