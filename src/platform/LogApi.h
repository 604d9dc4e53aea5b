// The log library's add-entry function (HSLOG20.dll ordinal 52; libhslog20 on
// Linux): a NUL-terminated text, an activity code, and a third argument that
// is always 0. Its result is not used.
#pragma once

#include <cstdint>

extern "C" std::int32_t LogAddEntry(const char* text, std::int32_t activity, std::int32_t reserved);
