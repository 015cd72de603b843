// kvornxml.Node, NodeList and NamedNodeMap: the DOM nodes members hand out, bound early with
// the members of their type description (util_KvornXML/NodeDispatch.h), so a node behaves the
// same whether reached through a KvornXml or through a Dispatch proxy. A node belongs to the
// apartment of the message it came from; moving a node of another apartment into this one
// (appendChild, insertBefore, replaceChild) joins the two apartments.
#include "Calls.h"
#include "MemberDocs.h"
#include "Objects.h"
#include "PythonText.h"
#include "Values.h"

#include "automation/Error.h"
#include "util_KvornXML/NodeDispatch.h"

namespace kvornxml_python {

namespace {

using xmldom::NodeType;
using NodeRef = xmldom::Ref<xmldom::Node>;

using Str = In<tag::Str>;
using NodeIn = In<tag::NodeArg>;

const char* doc(std::string_view member) {
  return memberDoc("Node", member);
}

// The class a node's coercion failures are reported under (its type description's name).
std::u16string_view source(const Node& n) {
  // Elements have a type description of their own; every other node type reports under the general
  // node description.
  return sourceOf(n.ref->nodeType() == NodeType::Element ? util_KvornXML::ElementTypeInfo()
                                                         : util_KvornXML::NodeTypeInfo());
}
// The source for errors other than coercion failures: a member used on the wrong node type, or an
// argument that is no node. Unlike source(), it does not depend on the node.
constexpr std::u16string_view kNodeSource = u"IXMLDOMNode";

// For short steps on the node. Proxy.cpp makes the same choice between held and released from
// isLongCall; here each binding picks quick or slow itself.
template <class F> decltype(auto) quick(Node& n, F&& f) {
  return held(*n.apt, [&]() -> decltype(auto) { return f(*n.ref); });
}
// For work that can grow with the size of the subtree: text, xml, cloneNode and the selections.
template <class F> decltype(auto) slow(Node& n, F&& f) {
  return released(*n.apt, nullptr, [&]() -> decltype(auto) { return f(*n.ref); });
}

// Decides between a str and None for nodeValue: an empty text node gives "", an element gives
// None. A type not listed here reads as None.
bool hasValue(NodeType t) {
  switch (t) {
  case NodeType::Attribute:
  case NodeType::Text:
  case NodeType::CDataSection:
  case NodeType::ProcessingInstruction:
  case NodeType::Comment:
    return true;
  default:
    return false;
  }
}

// The test has to come first, since static_cast checks nothing and using another node type as an
// Element would be undefined behaviour. Raise must not return.
xmldom::Element& asElement(xmldom::Node& node, std::u16string_view member) {
  if (node.nodeType() != NodeType::Element) {
    std::u16string what(u"Object doesn't support this property or method: ");
    what.append(member).append(u" on a node of type ").append(node.nodeTypeString());
    automation::Error::Raise(438, kNodeSource, what);
  }
  return static_cast<xmldom::Element&>(node);
}

// A node argument: a Node, a proxy of a node, or None (null; the DOM reports the null
// argument). Its apartment is joined with `self`'s: the call may move it into self's document.
NodeRef nodeArg(Node& self, const NodeIn& v) {
  // The usual case needs no conversion, as the wrapper already holds the node. The join comes
  // before the DOM call, so the apartments stay joined even if the DOM then refuses the operation.
  if (isA(v.h, gClasses.node)) {
    Node& n = unwrap<Node>(v.h);
    Apartment::join(*self.apt, *n.apt);
    return n.ref;
  }
  // Looked up here but joined only once the argument has proved to be a node, so a rejected
  // argument leaves the apartments as they were.
  Apartment* apt = apartmentOf(v.h);
  DispatchRef o = argObject(v.h, source(self));
  if (!o)
    return nullptr;
  // The object may be valid and still not be a node, for example a proxy of a message; the null
  // result then becomes a type mismatch.
  NodeRef n = util_KvornXML::UnwrapNode(o.get());
  if (!n)
    automation::RaiseTypeMismatch(kNodeSource);
  if (apt)
    Apartment::join(*self.apt, *apt);
  return n;
}

// The result is wrapped in the receiver's apartment. For a node that came in as an argument this
// is right because nodeArg has joined the two apartments.
Out<tag::OptNode> out(NodeRef n, const AptRef& apt) {
  return {wrapNode(std::move(n), apt)};
}

// Python's index into a list of `length`: negative counts from the end; IndexError outside.
int32_t pythonIndex(py::ssize_t i, int32_t length) {
  // With length 3, -1 becomes 2, while -4 becomes -1 and is refused, as is 3. What passes lies in
  // 0 to length - 1 and so fits an int32_t.
  if (i < 0)
    i += length;
  if (i < 0 || i >= length)
    throw py::index_error("index out of range");
  return static_cast<int32_t>(i);
}

} // namespace

// Each call makes a new Python object, so two wrappers can stand for one DOM node. Compare them
// with ==, not with "is".
py::object wrapNode(NodeRef node, const AptRef& apt) {
  if (!node)
    return py::none();
  return py::cast(Node(std::move(node), apt));
}
py::object wrapNodeList(xmldom::Ref<xmldom::NodeList> list, const AptRef& apt) {
  if (!list)
    return py::none();
  return py::cast(NodeList(std::move(list), apt));
}
py::object wrapAttributes(xmldom::Ref<xmldom::NamedNodeMap> map, const AptRef& apt) {
  if (!map)
    return py::none();
  return py::cast(Attributes(std::move(map), apt));
}

void bindNodes(py::module_& m) {
  py::class_<Node> node(m, "Node",
                        "A DOM node handed out by a message (GenerateElement, cloneNode) or "
                        "reached from one; it keeps its document alive.");
  // A borrowed pointer, used only for type comparisons. It must be set before isA or apartmentOf
  // can recognise a Node.
  gClasses.node = reinterpret_cast<PyTypeObject*>(node.ptr());

  node.def_property_readonly(
      "nodeName", [](Node& n) { return toPython(quick(n, [](auto& x) { return x.nodeName(); })); },
      doc("nodeName"));
  node.def_property_readonly(
      "nodeType",
      [](Node& n) { return quick(n, [](auto& x) { return static_cast<int>(x.nodeType()); }); },
      doc("nodeType"));
  node.def_property_readonly(
      "nodeTypeString",
      [](Node& n) { return toPython(quick(n, [](auto& x) { return x.nodeTypeString(); })); },
      doc("nodeTypeString"));
  node.def_property(
      "nodeValue",
      [](Node& n) {
        // Entered once for both the type test and the read, so the value belongs to the type that
        // was tested.
        n.apt->enter();
        // Both branches are cast to py::object because the conditional operator needs one common
        // type.
        return Out<tag::OptStr>{hasValue(n.ref->nodeType())
                                    ? py::object(toPython(n.ref->nodeValue()))
                                    : py::object(py::none())};
      },
      [](Node& n, const In<tag::Any>& v) {
        // Converted before the node is changed: a value that has no text form raises and leaves
        // the node as it was.
        const std::u16string t = argText(v.h, source(n));
        quick(n, [&](auto& x) { x.nodeValue(t); });
      },
      doc("nodeValue"));
  node.def_property(
      "text", [](Node& n) { return toPython(slow(n, [](auto& x) { return x.text(); })); },
      [](Node& n, const Str& v) {
        const std::u16string t = argText(v.h, source(n));
        quick(n, [&](auto& x) { x.text(t); });
      },
      doc("text"));
  node.def_property_readonly(
      "xml", [](Node& n) { return toPython(slow(n, [](auto& x) { return x.xml(); })); },
      doc("xml"));
  node.def_property_readonly(
      "baseName", [](Node& n) { return toPython(quick(n, [](auto& x) { return x.baseName(); })); },
      doc("baseName"));
// One name serves as Python attribute, DOM method and documentation key, so the three cannot drift
// apart. A missing relative is a null reference and reads as None.
#define KVORN_PY_NAV(Name)                                                                         \
  node.def_property_readonly(                                                                      \
      #Name, [](Node& n) { return out(quick(n, [](auto& x) { return x.Name(); }), n.apt); },       \
      doc(#Name))
  KVORN_PY_NAV(parentNode);
  KVORN_PY_NAV(firstChild);
  KVORN_PY_NAV(lastChild);
  KVORN_PY_NAV(previousSibling);
  KVORN_PY_NAV(nextSibling);
#undef KVORN_PY_NAV
  node.def_property_readonly(
      "childNodes",
      [](Node& n) {
        return Out<tag::NodeList>{
            wrapNodeList(quick(n, [](auto& x) { return x.childNodes(); }), n.apt)};
      },
      doc("childNodes"));
  node.def_property_readonly(
      "attributes",
      [](Node& n) {
        // A null map, from a node that has no attributes collection, becomes None and not an empty
        // map.
        return Out<tag::OptAttributes>{
            wrapAttributes(quick(n, [](auto& x) { return x.attributes(); }), n.apt)};
      },
      doc("attributes"));
  node.def(
      "appendChild",
      [](Node& n, const NodeIn& child) {
        // Done before quick, because the child's apartment must be joined before the DOM touches
        // both nodes.
        NodeRef c = nodeArg(n, child);
        return out(quick(n, [&](auto& x) { return x.appendChild(c); }), n.apt);
      },
      py::arg("newChild"), doc("appendChild"));
  node.def(
      "removeChild",
      [](Node& n, const NodeIn& child) {
        NodeRef c = nodeArg(n, child);
        return out(quick(n, [&](auto& x) { return x.removeChild(c); }), n.apt);
      },
      py::arg("childNode"), doc("removeChild"));
  node.def(
      "cloneNode",
      [](Node& n, const In<tag::Bool>& deep) {
        const bool d = argBoolean(deep.h, source(n));
        return out(slow(n, [&](auto& x) { return x.cloneNode(d); }), n.apt);
      },
      py::arg("deep"), doc("cloneNode"));
  node.def(
      "selectSingleNode",
      [](Node& n, const Str& query) {
        const std::u16string q = argText(query.h, source(n));
        // A null result, when nothing matches, reaches Python as None; selectNodes returns a list
        // object instead.
        return out(slow(n, [&](auto& x) { return x.selectSingleNode(q); }), n.apt);
      },
      py::arg("queryString"), doc("selectSingleNode"));
  node.def(
      "selectNodes",
      [](Node& n, const Str& query) {
        const std::u16string q = argText(query.h, source(n));
        return Out<tag::NodeList>{
            wrapNodeList(slow(n, [&](auto& x) { return x.selectNodes(q); }), n.apt)};
      },
      py::arg("queryString"), doc("selectNodes"));
  node.def(
      "getAttribute",
      [](Node& n, const Str& name) {
        // The node type is checked before the name is converted, so on a node that is no element
        // error 438 comes first, even if the name is bad too.
        n.apt->enter();
        const xmldom::Element& e = asElement(*n.ref, u"getAttribute");
        const std::u16string a = argText(name.h, source(n));
        // Entered again because the argument conversion ran in between and the element is read
        // next.
        n.apt->enter();
        // hasAttribute keeps an absent attribute (None) apart from one whose value is empty ("").
        return Out<tag::OptStr>{e.hasAttribute(a) ? py::object(toPython(e.getAttribute(a)))
                                                  : py::object(py::none())};
      },
      py::arg("name"), doc("getAttribute"));
  node.def(
      "setAttribute",
      [](Node& n, const Str& name, const In<tag::Any>& value) {
        n.apt->enter();
        xmldom::Element& e = asElement(*n.ref, u"setAttribute");
        const std::u16string a = argText(name.h, source(n));
        // Name and value are both converted before the element is written, so a failure in either
        // leaves its attributes unchanged.
        const std::u16string v = argText(value.h, source(n));
        n.apt->enter();
        e.setAttribute(a, v);
      },
      py::arg("name"), py::arg("value"), doc("setAttribute"));
  node.def_property_readonly(
      "ownerDocument",
      [](Node& n) {
        // The explicit NodeRef turns the document reference into the general node reference that
        // out() takes.
        return out(quick(n, [](auto& x) { return NodeRef(x.ownerDocument()); }), n.apt);
      },
      doc("ownerDocument"));
  node.def(
      "hasChildNodes", [](Node& n) { return quick(n, [](auto& x) { return x.hasChildNodes(); }); },
      doc("hasChildNodes"));
  node.def(
      "insertBefore",
      [](Node& n, const NodeIn& child, const NodeIn& before) {
        // Arguments are resolved in order, so if both are bad the error is about newChild. None as
        // refChild is passed on to the DOM as a null reference.
        NodeRef c = nodeArg(n, child);
        NodeRef b = nodeArg(n, before);
        return out(quick(n, [&](auto& x) { return x.insertBefore(c, b); }), n.apt);
      },
      py::arg("newChild"), py::arg("refChild"), doc("insertBefore"));
  node.def(
      "replaceChild",
      [](Node& n, const NodeIn& child, const NodeIn& old) {
        NodeRef c = nodeArg(n, child);
        NodeRef o = nodeArg(n, old);
        return out(quick(n, [&](auto& x) { return x.replaceChild(c, o); }), n.apt);
      },
      py::arg("newChild"), py::arg("oldChild"), doc("replaceChild"));
  // Equal means the same DOM node, not the same content. Anything but a Node compares unequal,
  // including a Dispatch proxy of the same node. Only pointers are compared, so the apartment is
  // not entered.
  node.def("__eq__", [](const Node& a, py::handle b) {
    return isA(b, gClasses.node) && unwrap<Node>(b).ref == a.ref;
  });
  // Hashes the pointer that __eq__ compares, so equal wrappers hash alike. The address cannot be
  // reused while a wrapper holds its reference.
  node.def("__hash__", [](const Node& a) { return std::hash<const void*>()(a.ref.get()); });
  node.def("__repr__", [](Node& n) {
    n.apt->enter();
    return py::str("<kvornxml.Node {} {!r}>")
        .format(toPython(n.ref->nodeTypeString()), toPython(n.ref->nodeName()));
  });

  py::class_<NodeList> list(m, "NodeList",
                            "The nodes a selection found (a snapshot) or a node's children (live). "
                            "A sequence: len(), [i] and iteration.");
  gClasses.nodeList = reinterpret_cast<PyTypeObject*>(list.ptr());
  list.def_property_readonly(
      "length", [](NodeList& l) { return held(*l.apt, [&] { return l.ref->length(); }); },
      memberDoc("NodeList", "length"));
  list.def(
      "item",
      [](NodeList& l, const In<tag::Int>& index) {
        const int32_t i = argLong(index.h, sourceOf(util_KvornXML::NodeListTypeInfo()));
        // The index goes to the DOM as given: unlike [i], item() does not count negative numbers
        // from the end and does no range check of its own.
        return out(held(*l.apt, [&] { return l.ref->item(i); }), l.apt);
      },
      py::arg("index"), memberDoc("NodeList", "item"));
  list.def("__len__", [](NodeList& l) { return held(*l.apt, [&] { return l.ref->length(); }); });
  // Iteration by index through __getitem__ (so a live list that changes stops where it ends).
  auto byIndex = [](py::handle self) {
    // Python's sequence iterator calls __getitem__ with 0, 1, 2 and so on until it gets an
    // IndexError, which pythonIndex throws at the end. It holds a reference to the list.
    PyObject* it = PySeqIter_New(self.ptr());
    if (!it)
      throw py::error_already_set();
    // PySeqIter_New returns a new reference, so it is taken over without another increment.
    return py::reinterpret_steal<py::iterator>(it);
  };
  list.def("__iter__", byIndex);
  list.def("__getitem__", [](NodeList& l, py::ssize_t i) {
    // One entry covers reading the length and fetching the item, so the index is checked against
    // the list it is used on.
    l.apt->enter();
    return wrapNode(l.ref->item(pythonIndex(i, l.ref->length())), l.apt);
  });

  py::class_<Attributes> map(m, "NamedNodeMap",
                             "The attributes of an element, in source order. A sequence of "
                             "attribute nodes: len(), [i] and iteration.");
  gClasses.attributes = reinterpret_cast<PyTypeObject*>(map.ptr());
  map.def_property_readonly(
      "length", [](Attributes& a) { return held(*a.apt, [&] { return a.ref->length(); }); },
      memberDoc("NamedNodeMap", "length"));
  map.def(
      "item",
      [](Attributes& a, const In<tag::Int>& index) {
        const int32_t i = argLong(index.h, sourceOf(util_KvornXML::NamedNodeMapTypeInfo()));
        return out(held(*a.apt, [&] { return a.ref->item(i); }), a.apt);
      },
      py::arg("index"), memberDoc("NamedNodeMap", "item"));
  map.def(
      "getNamedItem",
      [](Attributes& a, const Str& name) {
        const std::u16string n = argText(name.h, sourceOf(util_KvornXML::NamedNodeMapTypeInfo()));
        // A name the element does not have gives a null reference, hence None and no KeyError.
        return out(held(*a.apt, [&] { return a.ref->getNamedItem(n); }), a.apt);
      },
      py::arg("name"), memberDoc("NamedNodeMap", "getNamedItem"));
  map.def("__len__", [](Attributes& a) { return held(*a.apt, [&] { return a.ref->length(); }); });
  // The same iterator works here because it relies only on __getitem__ and its IndexError.
  map.def("__iter__", byIndex);
  map.def("__getitem__", [](Attributes& a, py::ssize_t i) {
    a.apt->enter();
    return wrapNode(a.ref->item(pythonIndex(i, a.ref->length())), a.apt);
  });
}

} // namespace kvornxml_python
