// records(path): a record set read into Python lists and dicts, in the shape the tool's
// `kvornxml records --format json` prints: a list with a dict per record, a key per field name
// in order of first appearance, every value a str; a field that holds a record set of its own
// is the list of its records, a field name that occurs twice in one record the list of its
// values. The text comes from the message's public members (GetXML, ExtractMRS for a path),
// parsed into a document of its own, with the GIL released; nested record sets are walked
// with a work list, not by recursion.
#include "Calls.h"
#include "Objects.h"
#include "PythonText.h"
#include "Values.h"

#include "automation/Error.h"
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/TypeLib.h"

#include <pybind11/stl.h>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvornxml_python {

namespace {

using xmldom::NodeType;

bool isElement(const xmldom::Node* n) {
  return n->nodeType() == NodeType::Element;
}
bool isLine(const xmldom::Node* n) {
  return isElement(n) && n->rawName() && n->rawName()->qname == u"Line";
}
bool holdsRecords(const xmldom::Node* n) {
  for (const xmldom::Node* c = n->rawFirstChild(); c; c = c->rawNextSibling())
    if (isLine(c))
      return true;
  return false;
}

// The fields of one record, grouped by name in order of first appearance.
struct Field {
  const std::u16string* name;
  std::vector<xmldom::Node*> elements;
};
std::vector<Field> fieldsOf(const xmldom::Node& record) {
  std::vector<Field> fields;
  std::unordered_map<std::u16string_view, size_t> index;
  for (xmldom::Node* c = record.rawFirstChild(); c; c = c->rawNextSibling()) {
    if (!isElement(c))
      continue;
    const std::u16string& name = c->rawName()->qname;
    auto [it, added] = index.try_emplace(name, fields.size());
    if (added)
      fields.push_back({&name, {}});
    fields[it->second].elements.push_back(c);
  }
  return fields;
}

// The records of `top` as a list; record sets met on the way get an empty list that a later
// turn of the work list fills.
py::list recordsOf(xmldom::Node& top) {
  py::list result;
  std::vector<std::pair<xmldom::Node*, py::list>> work{{&top, result}};
  while (!work.empty()) {
    auto [set, list] = std::move(work.back());
    work.pop_back();
    for (xmldom::Node* line = set->rawFirstChild(); line; line = line->rawNextSibling()) {
      if (!isLine(line))
        continue;
      py::dict record;
      for (const Field& f : fieldsOf(*line)) {
        auto valueOf = [&work](xmldom::Node* field) -> py::object {
          if (!holdsRecords(field))
            return toPython(field->text());
          py::list nested;
          work.emplace_back(field, nested);
          return nested;
        };
        py::str key = toPython(*f.name);
        if (f.elements.size() == 1) {
          record[key] = valueOf(f.elements[0]);
        } else {
          py::list values;
          for (xmldom::Node* e : f.elements)
            values.append(valueOf(e));
          record[key] = values;
        }
      }
      list.append(record);
    }
  }
  return result;
}

py::list records(py::handle message, const std::optional<std::u16string>& path) {
  const MessageArg m = messageArg(message, sourceOf(util_KvornXML::KvornXmlTypeInfo()));
  if (!m.ref)
    automation::RaiseObjectNotSet(util_KvornXML::kRuntimeSource);
  xmldom::Ref<xmldom::Document> doc = xmldom::Document::create();
  bool hasRoot = false;
  released(*m.apt, nullptr, [&] {
    std::u16string xml;
    if (path) {
      std::u16string p = *path;
      xml = m.ref->ExtractMRS(p)->GetXML();
    } else {
      xml = m.ref->GetXML();
    }
    doc->loadXML(xml);
    hasRoot = static_cast<bool>(doc->documentElement());
  });
  if (!hasRoot)
    return py::list();
  return recordsOf(*doc->documentElement());
}

} // namespace

void bindRecords(py::module_& m) {
  auto fn = [](py::handle message, std::optional<py::handle> path) {
    std::optional<std::u16string> p;
    if (path && !path->is_none())
      p = argText(*path, sourceOf(util_KvornXML::KvornXmlTypeInfo()));
    return records(message, p);
  };
  constexpr const char* doc =
      "The records of the message, or of the record set at the tag path (taken out with "
      "ExtractMRS), as a list with a dict per record: field name -> str, a nested record set "
      "as a list of such dicts, a repeated field as a list of its values. The same shapes as "
      "`kvornxml records --format json`.";
  m.def("records", fn, py::arg("message"), py::arg("path") = py::none(), doc);
  py::object cls = m.attr("KvornXml");
  cls.attr("records") = py::cpp_function(
      [fn](py::handle self, std::optional<py::handle> path) { return fn(self, path); },
      py::name("records"), py::is_method(cls), py::arg("path") = py::none(), doc);
}

} // namespace kvornxml_python
