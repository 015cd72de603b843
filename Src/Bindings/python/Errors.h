// kvornxml.AutomationError: every failure of the library reaches Python as this exception, with
// the automation error's `number` (int32, the library's own numbers negative), `source` and
// `description`; str() is the one line automation::Error::what() gives.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>

namespace kvornxml_python {

// Makes the class and turns automation::Error into it wherever a call raises one.
void bindErrors(pybind11::module_& m);
// Sets AutomationError as the current Python error and throws error_already_set.
[[noreturn]] void raiseAutomationError(int32_t number, std::u16string_view source,
                                       std::u16string_view description);

} // namespace kvornxml_python
