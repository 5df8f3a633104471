// Values as the engine's log lines print them.
#pragma once

#include <cstdint>

// Offsets and sizes go to "%lld" as signed 64-bit values.
inline long long Signed(std::uint64_t value) { return static_cast<long long>(value); }
