#pragma once
// The client layer's own questions about the library it forwards to.

// True when qtmlclient.so was found and loaded (the first call of any function loads it).
bool QTMLClientIsAvailable();
// The path the library was loaded from; empty when it is missing.
const char* QTMLClientPath();
