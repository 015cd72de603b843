// Error numbers of the DOM services. Descriptions say what failed and where, for example
// "Invalid pattern '/a/' at column 4: a step is expected after '/'".
#pragma once

#include <cstdint>

namespace xmldom {

inline constexpr int32_t kErrDomInvalidPattern = static_cast<int32_t>(0x80040601);
inline constexpr int32_t kErrDomInvalidName = static_cast<int32_t>(0x80040602);
inline constexpr int32_t kErrDomHierarchy = static_cast<int32_t>(0x80040603);
inline constexpr int32_t kErrDomNullArgument = static_cast<int32_t>(0x80040604);
inline constexpr int32_t kErrDomInvalidCharacter = static_cast<int32_t>(0x80040605);
inline constexpr int32_t kErrDomNotSupported = static_cast<int32_t>(0x80040606);
inline constexpr int32_t kErrDomNotFound = static_cast<int32_t>(0x80040607);
inline constexpr int32_t kErrDomFileIo = static_cast<int32_t>(0x80040608);
// A selection used up its evaluation budget (Dom.h: PatternBudget).
inline constexpr int32_t kErrDomPatternTooCostly = static_cast<int32_t>(0x80040609);

// Source text of DOM failures.
inline constexpr char16_t kDomSource[] = u"xmldom";

} // namespace xmldom
