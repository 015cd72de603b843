#include "Errors.h"

#include "PythonText.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <pybind11/eval.h>

namespace kvornxml_python {

namespace py = pybind11;

namespace {

// The class is written in Python so that it behaves as users expect of an exception class:
// raised, caught, pickled (its args rebuild it, so it crosses to and from Dask workers) and
// constructed by hand in tests.
constexpr const char* kClassSource = R"PY(
class AutomationError(Exception):
    """An automation error: `number` (the library's own numbers are negative 32-bit values,
    ERR_EOF ...; run-time failures 5, 6, 9, 13, 91, ...), `source` and `description`."""

    def __init__(self, number, source="", description=""):
        super().__init__(number, source, description)
        self.number = number
        self.source = source
        self.description = description

    def __str__(self):
        return "error %d (0x%08X) in %s: %s" % (
            self.number, self.number & 0xFFFFFFFF, self.source, self.description)

AutomationError.__module__ = "kvornxml"
)PY";

PyObject* gAutomationError = nullptr;

} // namespace

void raiseAutomationError(int32_t number, std::u16string_view source,
                          std::u16string_view description) {
  py::object type = py::reinterpret_borrow<py::object>(gAutomationError);
  // Texts that cannot become str (never from this library) still give the error, shown as far
  // as they convert.
  auto text = [](std::u16string_view t) -> py::object {
    try {
      return toPython(t);
    } catch (py::error_already_set&) {
      return py::str(automation::ToUtf8Lenient(t));
    }
  };
  py::object exc = type(number, text(source), text(description));
  PyErr_SetObject(gAutomationError, exc.ptr());
  throw py::error_already_set();
}

void bindErrors(py::module_& m) {
  py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  py::exec(kClassSource, scope);
  py::object cls = scope["AutomationError"];
  m.attr("AutomationError") = cls;
  gAutomationError = cls.release().ptr(); // kept for the life of the process

  py::register_exception_translator([](std::exception_ptr p) {
    if (!p)
      return;
    try {
      std::rethrow_exception(p);
    } catch (const automation::Error& e) {
      try {
        raiseAutomationError(e.Number(), e.Source(), e.Description());
      } catch (py::error_already_set& set) {
        set.restore();
      }
    }
  });
}

} // namespace kvornxml_python
