// Dispatchable wrappers of DOM nodes, node lists and attribute maps. A wrapper holds one
// reference on what it wraps, so a node handed to a script keeps its document alive for as
// long as the script holds the wrapper.
#include "util_KvornXML/NodeDispatch.h"

#include "automation/Error.h"
#include "xmldom/DomErrors.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace util_KvornXML {

namespace {

using automation::DispId;
using automation::FuncDesc;
using automation::HRESULT;
using automation::ParamDesc;
using automation::ParamType;
using automation::Variant;

// Private interface ids: asking a wrapper for its own id gives the wrapper itself, which is
// how an object argument is turned back into the node it wraps.
constexpr automation::Guid kIID_NodeWrapper{
    0x001ea458, 0x53b8, 0x4de0, {0xa8, 0x08, 0xc0, 0x8e, 0x55, 0x07, 0xee, 0x71}};
// List wrappers answer to this id and not to the node id, so a list passed where a node is
// expected is turned down by UnwrapNode.
constexpr automation::Guid kIID_NodeListWrapper{
    0xcf412576, 0xf9f0, 0x4858, {0x97, 0x43, 0xd4, 0x6f, 0xca, 0x1e, 0x66, 0xf3}};
constexpr automation::Guid kIID_NamedNodeMapWrapper{
    0xc6be0a64, 0xd9ad, 0x40c7, {0x93, 0x03, 0x33, 0xe7, 0x2a, 0x6b, 0x74, 0x9a}};

// Error source given with the errors this part raises itself: the type mismatch from NodeArg and
// error 438 from AsElement.
constexpr char16_t kNodeSource[] = u"IXMLDOMNode";

// IUnknown and IDispatch over the type description that Derived::Info() gives.
template <class Derived> class DispatchObject : public automation::IDispatch {
public:
  // The three accepted ids all yield the same IDispatch pointer, so comparing two IUnknown
  // pointers compares the wrappers themselves. The pointer is stored as IDispatch, so whoever gets
  // it as void* must cast it back to IDispatch first and only then to the wrapper class, as
  // UnwrapNode does.
  HRESULT QueryInterface(const automation::Guid& iid, void** out) noexcept override {
    if (!out)
      return automation::E_POINTER;
    if (iid == automation::IID_IUnknown || iid == automation::IID_IDispatch ||
        iid == Derived::kIid) {
      *out = static_cast<automation::IDispatch*>(this);
      AddRef();
      return automation::S_OK;
    }
    *out = nullptr;
    return automation::E_NOINTERFACE;
  }
  // fetch_add returns the count before the addition, hence the + 1: the first reference on a new
  // object returns 1.
  uint32_t AddRef() noexcept override { return refs_.fetch_add(1) + 1; }
  uint32_t Release() noexcept override {
    // The new count is taken from the atomic operation itself and kept in a local. With two
    // threads releasing the last two references, one gets 1 and the other 0, so only one runs
    // LastReleased. The object may be gone after that call, so refs_ must not be read again for
    // the return value.
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0)
      Derived::LastReleased(static_cast<Derived*>(this));
    return left;
  }
  HRESULT GetTypeInfoCount(uint32_t* count) noexcept override {
    if (!count)
      return automation::E_POINTER;
    *count = 1;
    return automation::S_OK;
  }
  // Index 0 is the only valid one, in step with the count of 1 that GetTypeInfoCount reports; a
  // bad index leaves *out untouched. The description handed out is a static table, so the caller
  // has nothing to release.
  HRESULT GetTypeInfo(uint32_t index, const automation::TypeInfo** out) noexcept override {
    if (!out)
      return automation::E_POINTER;
    if (index != 0)
      return automation::DISP_E_BADINDEX;
    *out = &static_cast<Derived*>(this)->Info();
    return automation::S_OK;
  }
  // Names are looked up in the description that the wrapper currently gives. Elements and other
  // nodes share one member table, so getAttribute gets its id on a text node too and is refused
  // only when it is called.
  HRESULT GetIDsOfNames(const std::u16string_view* names, uint32_t count,
                        DispId* ids) noexcept override {
    return automation::DispatchGetIDsOfNames(static_cast<Derived*>(this)->Info(), names, count,
                                             ids);
  }
  HRESULT Invoke(DispId id, uint16_t kind, automation::DispParams& params, Variant* result,
                 automation::ExcepInfo* excep, uint32_t* argErr) noexcept override {
    // The thunks receive this pointer as void* and cast it straight back to the wrapper class, so
    // it has to be converted to Derived here and not passed as the DispatchObject base.
    auto* self = static_cast<Derived*>(this);
    // The thunks report failures by throwing, while Invoke is noexcept: an exception that got past
    // DispatchInvoke would end the process instead of reaching the client.
    return automation::DispatchInvoke(self->Info(), self, id, kind, params, result, excep, argErr);
  }

  // Default end of life, used by the list and map wrappers. Release names Derived::LastReleased,
  // so a class that declares its own version, as NodeWrapper does, replaces this one without a
  // virtual call.
  static void LastReleased(Derived* self) noexcept { delete self; }

protected:
  // Protected and not virtual: a wrapper can be deleted only as its concrete class, which
  // LastReleased does.
  ~DispatchObject() = default;

private:
  // A new object starts at zero and counts on the Ref built around it to make that 1. A wrapper
  // made by new and never put into a Ref would never be deleted.
  std::atomic<uint32_t> refs_{0};
};

// One wrapper per node while any is alive, so that a client comparing object identities (a
// script's Is) sees the same node as the same object. The table is shared by all threads; a
// given node and its wrapper are used by one thread at a time, as every node is.
class NodeWrapper;
// The table holds plain pointers that count no reference; otherwise no wrapper would ever reach
// zero. An entry is valid only because LastReleased removes it before the wrapper is deleted. The
// lock guards the map, not the nodes or wrappers.
struct WrapperTable {
  std::mutex lock;
  std::unordered_map<const xmldom::Node*, NodeWrapper*> live;
};
WrapperTable& wrappers() {
  static auto* table = new WrapperTable; // never destroyed: wrappers may outlive static cleanup
  return *table;
}

// The wrapper that scripts see for a node of whatever type. Create it through WrapNode only: one
// made directly would not be in the table, and the same node could then appear as two different
// objects.
class NodeWrapper final : public DispatchObject<NodeWrapper> {
public:
  static constexpr const automation::Guid& kIid = kIID_NodeWrapper;
  explicit NodeWrapper(xmldom::Ref<xmldom::Node> node) : node_(std::move(node)) {}
  // Takes the wrapper out of the table and then deletes it. The order matters: deleting drops the
  // node reference, after which the node's address could be reused by a new node, and a leftover
  // entry would give that node a dead wrapper. The inner block ends the lock before the delete, so
  // whatever the release of the node sets off runs without the table lock.
  static void LastReleased(NodeWrapper* self) noexcept {
    {
      WrapperTable& t = wrappers();
      std::lock_guard<std::mutex> hold(t.lock);
      auto it = t.live.find(self->node_.get());
      // The entry is erased only if it still points to this wrapper, so that an entry belonging to
      // another wrapper of the same node would survive.
      if (it != t.live.end() && it->second == self)
        t.live.erase(it);
    }
    delete self;
  }
  // The choice affects the type name a client sees; the members and their ids are the same in both
  // descriptions.
  const automation::TypeInfo& Info() const noexcept {
    return node_->nodeType() == xmldom::NodeType::Element ? ElementTypeInfo() : NodeTypeInfo();
  }
  xmldom::Node& node() const noexcept { return *node_; }
  // Gives the counted reference instead of the bare node, so that UnwrapNode can copy it and keep
  // the node after the wrapper is released.
  const xmldom::Ref<xmldom::Node>& ref() const noexcept { return node_; }

private:
  // Keeps the node alive and with it the table key: while this reference is held, no other node
  // can occupy the address under which the wrapper is filed.
  xmldom::Ref<xmldom::Node> node_;
};

// Holds a reference on the list and uses the inherited LastReleased, since lists are not entered
// in the wrapper table.
class NodeListWrapper final : public DispatchObject<NodeListWrapper> {
public:
  static constexpr const automation::Guid& kIid = kIID_NodeListWrapper;
  explicit NodeListWrapper(xmldom::Ref<xmldom::NodeList> list) : list_(std::move(list)) {}
  const automation::TypeInfo& Info() const noexcept { return NodeListTypeInfo(); }
  xmldom::NodeList& list() const noexcept { return *list_; }

private:
  xmldom::Ref<xmldom::NodeList> list_;
};

// Built like NodeListWrapper: its own reference, its own interface id and no entry in the wrapper
// table.
class NamedNodeMapWrapper final : public DispatchObject<NamedNodeMapWrapper> {
public:
  static constexpr const automation::Guid& kIid = kIID_NamedNodeMapWrapper;
  explicit NamedNodeMapWrapper(xmldom::Ref<xmldom::NamedNodeMap> map) : map_(std::move(map)) {}
  const automation::TypeInfo& Info() const noexcept { return NamedNodeMapTypeInfo(); }
  xmldom::NamedNodeMap& map() const noexcept { return *map_; }

private:
  xmldom::Ref<xmldom::NamedNodeMap> map_;
};

// Valid only in thunks of kNodeFuncs, which are reached through a NodeWrapper's Info; the cast
// itself checks nothing.
xmldom::Node& N(void* self) {
  return static_cast<NodeWrapper*>(self)->node();
}
// Deref comes first so that an argument passed by reference is read from the caller's variable
// before it is converted to text.
std::u16string Text(const Variant* a, int i) {
  return a[i].Deref().ToString();
}

// An object argument that must be a node: Nothing gives null (the DOM then reports the null
// argument); any other kind of object is a type mismatch.
xmldom::Ref<xmldom::Node> NodeArg(const Variant* a, int i) {
  automation::Ref<automation::IDispatch> obj = a[i].Deref().ToObject();
  if (!obj)
    return nullptr;
  // UnwrapNode returns null for any object that is not a node wrapper, such as a list wrapper.
  // Nothing has already been dealt with above, so null here can only mean the wrong kind of
  // object.
  auto node = UnwrapNode(obj.get());
  if (!node)
    automation::RaiseTypeMismatch(kNodeSource);
  return node;
}

// Guards the members that exist only on elements. They are listed for all nodes, so the check has
// to happen at call time, and the static_cast below relies on it. The member name is passed in
// only for the error text.
xmldom::Element& AsElement(void* self, std::u16string_view member) {
  xmldom::Node& node = N(self);
  if (node.nodeType() != xmldom::NodeType::Element) {
    std::u16string what(u"Object doesn't support this property or method: ");
    what.append(member).append(u" on a node of type ").append(node.nodeTypeString());
    automation::Error::Raise(438, kNodeSource, what);
  }
  return static_cast<xmldom::Element&>(node);
}

// Decides between a text and Null when nodeValue is read. An empty comment gives an empty text,
// while an element gives Null, so a script can tell an empty value from no value.
bool HasValue(xmldom::NodeType t) {
  switch (t) {
  case xmldom::NodeType::Attribute:
  case xmldom::NodeType::Text:
  case xmldom::NodeType::CDataSection:
  case xmldom::NodeType::ProcessingInstruction:
  case xmldom::NodeType::Comment:
    return true;
  default:
    return false;
  }
}

// F marks a method, G a property read and P a property write. A property that can be written has
// two rows under one id, told apart by the kind: nodeValue is 4 for both G and P, text is 5 for
// both.
constexpr auto F = automation::INVOKE_FUNC;
constexpr auto G = automation::INVOKE_PROPERTYGET;
constexpr auto P = automation::INVOKE_PROPERTYPUT;
constexpr std::span<const ParamDesc> kNone{};

// The fields after the type are by-ref, optional, the default value and the name of the object
// type. None of the parameters in these node tables is optional.
constexpr ParamDesc pValue[] = {{u"value", ParamType::Variant, false, false, {}, {}}};
constexpr ParamDesc pText[] = {{u"text", ParamType::String, false, false, {}, {}}};
constexpr ParamDesc pNewChild[] = {
    {u"newChild", ParamType::Object, false, false, {}, u"IXMLDOMNode"}};
constexpr ParamDesc pOldChild[] = {
    {u"childNode", ParamType::Object, false, false, {}, u"IXMLDOMNode"}};
// Both parameters are required, but either may be passed as Nothing, which NodeArg turns into a
// null reference.
constexpr ParamDesc pInsertBefore[] = {
    {u"newChild", ParamType::Object, false, false, {}, u"IXMLDOMNode"},
    {u"refChild", ParamType::Object, false, false, {}, u"IXMLDOMNode"}};
constexpr ParamDesc pReplaceChild[] = {
    {u"newChild", ParamType::Object, false, false, {}, u"IXMLDOMNode"},
    {u"oldChild", ParamType::Object, false, false, {}, u"IXMLDOMNode"}};
constexpr ParamDesc pDeep[] = {{u"deep", ParamType::Boolean, false, false, {}, {}}};
constexpr ParamDesc pQuery[] = {{u"queryString", ParamType::String, false, false, {}, {}}};
constexpr ParamDesc pName[] = {{u"name", ParamType::String, false, false, {}, {}}};
constexpr ParamDesc pSetAttribute[] = {{u"name", ParamType::String, false, false, {}, {}},
                                       {u"value", ParamType::Variant, false, false, {}, {}}};
constexpr ParamDesc pIndex[] = {{u"index", ParamType::Long, false, false, {}, {}}};

// clang-format off
constexpr FuncDesc kNodeFuncs[] = {
  {u"nodeName", 1, G, ParamType::String, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(N(s).nodeName()); }},
  {u"nodeType", 2, G, ParamType::Long, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(static_cast<int32_t>(N(s).nodeType())); }},
  {u"nodeTypeString", 3, G, ParamType::String, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(N(s).nodeTypeString()); }},
  {u"nodeValue", 4, G, ParamType::Variant, kNone,
   [](void* s, Variant*, Variant& r) {
     // Nodes without a value (elements, documents) give Null.
     r = HasValue(N(s).nodeType()) ? Variant(N(s).nodeValue()) : Variant::Null();
   }},
  {u"nodeValue", 4, P, ParamType::Void, pValue,
   [](void* s, Variant* a, Variant&) { N(s).nodeValue(Text(a, 0)); }},
  {u"text", 5, G, ParamType::String, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(N(s).text()); }},
  {u"text", 5, P, ParamType::Void, pText,
   [](void* s, Variant* a, Variant&) { N(s).text(Text(a, 0)); }},
  {u"xml", 6, G, ParamType::String, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(N(s).xml()); }},
  {u"baseName", 7, G, ParamType::String, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(N(s).baseName()); }},
  {u"parentNode", 8, G, ParamType::Object, kNone,
   [](void* s, Variant*, Variant& r) { r = NodeVariant(N(s).parentNode()); }, u"IXMLDOMNode"},
  {u"firstChild", 9, G, ParamType::Object, kNone,
   [](void* s, Variant*, Variant& r) { r = NodeVariant(N(s).firstChild()); }, u"IXMLDOMNode"},
  {u"lastChild", 10, G, ParamType::Object, kNone,
   [](void* s, Variant*, Variant& r) { r = NodeVariant(N(s).lastChild()); }, u"IXMLDOMNode"},
  {u"previousSibling", 11, G, ParamType::Object, kNone,
   [](void* s, Variant*, Variant& r) { r = NodeVariant(N(s).previousSibling()); }, u"IXMLDOMNode"},
  {u"nextSibling", 12, G, ParamType::Object, kNone,
   [](void* s, Variant*, Variant& r) { r = NodeVariant(N(s).nextSibling()); }, u"IXMLDOMNode"},
  {u"childNodes", 13, G, ParamType::Object, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(WrapNodeList(N(s).childNodes())); },
   u"IXMLDOMNodeList"},
  {u"attributes", 14, G, ParamType::Object, kNone,
   [](void* s, Variant*, Variant& r) {
     // A node without an attribute map gives Nothing and not an empty map, so a script can test
     // the result with Is Nothing.
     auto map = N(s).attributes();
     r = map ? Variant(WrapNamedNodeMap(std::move(map))) : Variant::Nothing();
   }, u"IXMLDOMNamedNodeMap"},
  {u"appendChild", 15, F, ParamType::Object, pNewChild,
   [](void* s, Variant* a, Variant& r) { r = NodeVariant(N(s).appendChild(NodeArg(a, 0))); },
   u"IXMLDOMNode"},
  {u"removeChild", 16, F, ParamType::Object, pOldChild,
   [](void* s, Variant* a, Variant& r) { r = NodeVariant(N(s).removeChild(NodeArg(a, 0))); },
   u"IXMLDOMNode"},
  {u"cloneNode", 17, F, ParamType::Object, pDeep,
   [](void* s, Variant* a, Variant& r) { r = NodeVariant(N(s).cloneNode(a[0].Deref().ToBoolean())); },
   u"IXMLDOMNode"},
  {u"selectSingleNode", 18, F, ParamType::Object, pQuery,
   [](void* s, Variant* a, Variant& r) { r = NodeVariant(N(s).selectSingleNode(Text(a, 0))); },
   u"IXMLDOMNode"},
  {u"selectNodes", 19, F, ParamType::Object, pQuery,
   [](void* s, Variant* a, Variant& r) { r = Variant(WrapNodeList(N(s).selectNodes(Text(a, 0)))); },
   u"IXMLDOMNodeList"},
  {u"getAttribute", 20, F, ParamType::Variant, pName,
   [](void* s, Variant* a, Variant& r) {
     // An absent attribute gives Null, a present one its value (possibly empty).
     const xmldom::Element& e = AsElement(s, u"getAttribute");
     // The element check on the line above runs first, so a call on another kind of node fails
     // with 438 before the argument is converted.
     const std::u16string name = Text(a, 0);
     r = e.hasAttribute(name) ? Variant(e.getAttribute(name)) : Variant::Null();
   }},
  {u"setAttribute", 21, F, ParamType::Void, pSetAttribute,
   [](void* s, Variant* a, Variant&) {
     AsElement(s, u"setAttribute").setAttribute(Text(a, 0), Text(a, 1));
   }},
  {u"ownerDocument", 22, G, ParamType::Object, kNone,
   [](void* s, Variant*, Variant& r) {
     // The document is converted to a plain node reference and goes through the same wrapper
     // table, so reading ownerDocument from two nodes of one document gives the same object while
     // a wrapper for it is alive.
     r = NodeVariant(xmldom::Ref<xmldom::Node>(N(s).ownerDocument()));
   }, u"IXMLDOMNode"},
  {u"hasChildNodes", 23, F, ParamType::Boolean, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(N(s).hasChildNodes()); }},
  {u"insertBefore", 24, F, ParamType::Object, pInsertBefore,
   [](void* s, Variant* a, Variant& r) {
     // Both arguments are unwrapped before insertBefore is entered, so a wrong object in either
     // place raises the type mismatch while the tree is still unchanged.
     r = NodeVariant(N(s).insertBefore(NodeArg(a, 0), NodeArg(a, 1)));
   }, u"IXMLDOMNode"},
  {u"replaceChild", 25, F, ParamType::Object, pReplaceChild,
   [](void* s, Variant* a, Variant& r) {
     // As with insertBefore, an argument that is not a node is refused before replaceChild starts
     // to change anything.
     r = NodeVariant(N(s).replaceChild(NodeArg(a, 0), NodeArg(a, 1)));
   }, u"IXMLDOMNode"},
};

// For thunks of kListFuncs only. What makes the cast right is that this table is reachable only
// through the description that NodeListWrapper gives.
xmldom::NodeList& L(void* self) { return static_cast<NodeListWrapper*>(self)->list(); }
// DISPID_VALUE makes item the default member, so a script can write list(0) for list.item(0).
constexpr FuncDesc kListFuncs[] = {
  {u"item", automation::DISPID_VALUE, F, ParamType::Object, pIndex,
   [](void* s, Variant* a, Variant& r) { r = NodeVariant(L(s).item(a[0].Deref().ToLong())); },
   u"IXMLDOMNode"},
  {u"length", 1, G, ParamType::Long, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(L(s).length()); }},
};

// The counterpart for kMapFuncs, whose thunks are reached only through a NamedNodeMapWrapper.
xmldom::NamedNodeMap& M(void* self) { return static_cast<NamedNodeMapWrapper*>(self)->map(); }
constexpr FuncDesc kMapFuncs[] = {
  {u"item", automation::DISPID_VALUE, F, ParamType::Object, pIndex,
   [](void* s, Variant* a, Variant& r) { r = NodeVariant(M(s).item(a[0].Deref().ToLong())); },
   u"IXMLDOMNode"},
  {u"length", 1, G, ParamType::Long, kNone,
   [](void* s, Variant*, Variant& r) { r = Variant(M(s).length()); }},
  {u"getNamedItem", 2, F, ParamType::Object, pName,
   [](void* s, Variant* a, Variant& r) { r = NodeVariant(M(s).getNamedItem(Text(a, 0))); },
   u"IXMLDOMNode"},
};
// clang-format on

constexpr automation::TypeInfo kElementInfo{u"IXMLDOMElement", kIID_NodeWrapper, kNodeFuncs};
// Differs from kElementInfo in the name alone. Both must keep the same interface id and function
// table, because UnwrapNode asks every node wrapper for that one id.
constexpr automation::TypeInfo kNodeInfo{u"IXMLDOMNode", kIID_NodeWrapper, kNodeFuncs};
constexpr automation::TypeInfo kListInfo{u"IXMLDOMNodeList", kIID_NodeListWrapper, kListFuncs};
constexpr automation::TypeInfo kMapInfo{u"IXMLDOMNamedNodeMap", kIID_NamedNodeMapWrapper,
                                        kMapFuncs};

} // namespace

const automation::TypeInfo& ElementTypeInfo() noexcept {
  return kElementInfo;
}
const automation::TypeInfo& NodeTypeInfo() noexcept {
  return kNodeInfo;
}
const automation::TypeInfo& NodeListTypeInfo() noexcept {
  return kListInfo;
}
const automation::TypeInfo& NamedNodeMapTypeInfo() noexcept {
  return kMapInfo;
}

// Finds or creates the wrapper in one locked step. The first call for a node makes a wrapper with
// count 1; a second call while it lives returns the same wrapper with count 2; when both are
// released, LastReleased removes the entry and a later call starts afresh.
automation::Ref<automation::IDispatch> WrapNode(xmldom::Ref<xmldom::Node> node) {
  if (!node)
    return nullptr;
  WrapperTable& t = wrappers();
  std::lock_guard<std::mutex> hold(t.lock);
  // For a node not yet in the table, operator[] adds an entry holding null, which the next test
  // sees. The key is read here, before the node reference is moved into the new wrapper.
  NodeWrapper*& slot = t.live[node.get()];
  if (slot == nullptr)
    slot = new NodeWrapper(std::move(node));
  // The returned reference is built before the lock guard goes out of scope, so the count is
  // already raised when the table becomes available to others.
  return automation::Ref<automation::IDispatch>(slot);
}

xmldom::Ref<xmldom::Node> UnwrapNode(automation::IDispatch* object) {
  if (!object)
    return nullptr;
  void* p = nullptr;
  // A foreign object does not know this private id and refuses it, which makes the cast below
  // valid for whatever does answer.
  if (automation::Failed(object->QueryInterface(kIID_NodeWrapper, &p)) || !p)
    return nullptr;
  // QueryInterface took a reference on the wrapper; the node reference is taken before it
  // is given back.
  auto* wrapper = static_cast<NodeWrapper*>(static_cast<automation::IDispatch*>(p));
  xmldom::Ref<xmldom::Node> node = wrapper->ref();
  wrapper->Release();
  return node;
}

// Results of node members go through here, so a missing parent, child or sibling reaches the
// script as Nothing.
automation::Variant NodeVariant(xmldom::Ref<xmldom::Node> node) {
  if (!node)
    return automation::Variant::Nothing();
  return automation::Variant(WrapNode(std::move(node)));
}

// Each call makes a new wrapper, unlike WrapNode: two reads of childNodes give two objects that Is
// reports as different, even if they show the same nodes.
automation::Ref<automation::IDispatch> WrapNodeList(xmldom::Ref<xmldom::NodeList> list) {
  if (!list)
    return nullptr;
  return automation::Ref<automation::IDispatch>(new NodeListWrapper(std::move(list)));
}

// Makes a new wrapper per call, as WrapNodeList does, so attribute maps have no lasting object
// identity either.
automation::Ref<automation::IDispatch> WrapNamedNodeMap(xmldom::Ref<xmldom::NamedNodeMap> map) {
  if (!map)
    return nullptr;
  return automation::Ref<automation::IDispatch>(new NamedNodeMapWrapper(std::move(map)));
}

} // namespace util_KvornXML
