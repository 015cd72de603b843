// A type library description written as IDL-like text (kvornxml typelib).
#pragma once

#include "automation/TypeInfo.h"

#include <string>

namespace kvornxml {

std::string TypeLibraryText(const automation::TypeLibrary& library);

} // namespace kvornxml
