// The platform's millisecond tick count, from a steady clock.
#pragma once

#include <cstdint>

uint32_t tickCount();
