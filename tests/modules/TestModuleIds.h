/*
 * Class identifiers that the test module registers and its tests look up.
 */
#pragma once

#include "win32/Guid.h"

inline constexpr CLSID kModuleFilterClass = MakeGuid("5d0c3b7e-91a4-4f0e-b1d2-7a6c2e9f0a01");
inline constexpr CLSID kModuleHelperClass = MakeGuid("5d0c3b7e-91a4-4f0e-b1d2-7a6c2e9f0a02");
