// The integer constants of the package: the library's error numbers, the run-time failures its
// members raise, and the modes. The module defines them and the stub generator declares them
// from this one table. (The enumeration values come from the type library.)
#pragma once

#include "automation/Error.h"
#include "util_KvornXML/KvornXml.h"

#include <cstdint>

namespace kvornxml_python {

struct Constant {
  const char* name;
  int32_t value;
};

inline constexpr Constant kConstants[] = {
    {"ERR_EOF", util_KvornXML::kErrEOF},
    {"ERR_BOF", util_KvornXML::kErrBOF},
    {"ERR_ACCESS_PATTERN", util_KvornXML::kErrAccessPattern},
    {"ERR_ELEMENT_NOT_FOUND", util_KvornXML::kErrElementNotFound},
    {"ERR_NODE_NOT_FOUND", util_KvornXML::kErrNodeNotFound},
    {"ERR_INVALID_ARGUMENT", automation::kErrInvalidArgument},
    {"ERR_OVERFLOW", automation::kErrOverflow},
    {"ERR_SUBSCRIPT_OUT_OF_RANGE", automation::kErrSubscriptOutOfRange},
    {"ERR_TYPE_MISMATCH", automation::kErrTypeMismatch},
    {"ERR_OBJECT_NOT_SET", automation::kErrObjectNotSet},
    {"ERR_INVALID_USE_OF_NULL", automation::kErrInvalidUseOfNull},
    {"ERR_CANNOT_CREATE_OBJECT", automation::kErrCannotCreateObject},
    {"stsMessage", util_KvornXML::stsMessage},
    {"stsAddNew", util_KvornXML::stsAddNew},
    {"stsEdit", util_KvornXML::stsEdit},
    {"stsRecordSet", util_KvornXML::stsRecordSet},
};

} // namespace kvornxml_python
