#include "modules/FactoryTemplate.h"

namespace {
// Null major type and subtype: registration claims nothing; the pins decide on connection.
constexpr AMOVIESETUP_MEDIATYPE kAnyType = {&GUID_NULL, &GUID_NULL};
}  // namespace

const AMOVIESETUP_PIN g_RegisteredPins[kRegisteredPinCount] = {
    {u"Video Input", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType},
    {u"Audio Input", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType},
};
