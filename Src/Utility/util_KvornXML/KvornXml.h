// KvornXml: the message object. One XML document with the root "KvornMSG", a mode and a record
// cursor. The members are defined by subsystem:
//   message/     construction, state, errors, loading and serializing, pretty printing,
//                root attribute copy, the dispatch interface
//   paths/       tag paths, element creation, writers, attributes, path revision
//   reading/     record cursor, value queries, tag enumeration
//   recordsets/  extraction, merges, appends
#pragma once

#include "util_KvornXML/_KvornXml.h"

#include <atomic>

namespace util_KvornXML {

// Modes (values of m_intStatus); any other value behaves as stsMessage.
inline constexpr int32_t stsMessage = 1;
inline constexpr int32_t stsAddNew = 2;
inline constexpr int32_t stsEdit = 3;
inline constexpr int32_t stsRecordSet = 4;

// Error numbers and fixed texts of the class.
inline constexpr int32_t kErrEOF = static_cast<int32_t>(0x800407D0);
inline constexpr int32_t kErrBOF = static_cast<int32_t>(0x800407D1);
inline constexpr int32_t kErrAccessPattern = static_cast<int32_t>(0x800407D2);
inline constexpr int32_t kErrElementNotFound = static_cast<int32_t>(0x800407D3);
inline constexpr int32_t kErrNodeNotFound = static_cast<int32_t>(0x800407D4);
inline constexpr char16_t kClassSource[] = u"util_KvornXML.KvornXml";
inline constexpr char16_t kProgId[] = u"util_KvornXML.KvornXml";
// Source of run-time failures (5, 6, 9, 13, 91) raised by the class itself.
inline constexpr char16_t kRuntimeSource[] = u"util_KvornXML";

extern const automation::Guid CLSID_KvornXml;
extern const automation::Guid LIBID_util_KvornXML;

class KvornXml final : public _KvornXml {
public:
  // A new object holding the empty message, in stsMessage with index 0.
  static Ref<_KvornXml> Create();
  // The memory of a few freed objects is kept by each thread for its next ones.
  static void* operator new(size_t bytes);
  static void operator delete(void* p, size_t bytes) noexcept;

  // IUnknown / IDispatch (message/KvornXmlDispatch.cpp)
  automation::HRESULT QueryInterface(const automation::Guid& iid, void** out) noexcept override;
  uint32_t AddRef() noexcept override;
  uint32_t Release() noexcept override;
  automation::HRESULT GetTypeInfoCount(uint32_t* count) noexcept override;
  automation::HRESULT GetTypeInfo(uint32_t index,
                                  const automation::TypeInfo** out) noexcept override;
  automation::HRESULT GetIDsOfNames(const std::u16string_view* names, uint32_t count,
                                    automation::DispId* ids) noexcept override;
  automation::HRESULT Invoke(automation::DispId id, uint16_t kind, automation::DispParams& params,
                             automation::Variant* result, automation::ExcepInfo* excep,
                             uint32_t* argErr) noexcept override;

  // message/
  void ResetContent() override;
  void SetIntStatus(int16_t IntStatus) override;
  xmldom::Ref<xmldom::Node> cloneNode() override;
  std::u16string GetCore() override;
  std::u16string GetXML() override;
  void SetCore(std::u16string_view strData) override;
  void loadXML(std::u16string_view strData) override;
  void CopyXML(std::u16string_view strTag, std::u16string_view strData) override;
  std::u16string XML() override;
  void XML(std::u16string_view value) override;
  std::u16string PrettyXML() override;
  void Load(std::u16string_view strXmlPath) override;
  void CopyRootAttrs(std::u16string_view strXML) override;
  void ReFormat() override;

  // paths/
  void Generate(std::u16string_view strTag, std::u16string_view strContent,
                bool bForce = false) override;
  xmldom::Ref<xmldom::Element> GenerateElement(std::u16string_view strTag,
                                               std::u16string_view strContent,
                                               bool bForce = false) override;
  void GenerateAttribute(std::u16string_view strTag, std::u16string_view strAttr,
                         std::u16string_view strContent, bool bForce = false) override;
  void SetAttribute(std::u16string_view strTag, std::u16string_view strAttr,
                    std::u16string_view strContent, bool bForce = false) override;
  void Revise(std::u16string_view strTag, std::u16string_view strContent,
              bool bForce = false) override;
  using _KvornXml::Delete;
  void Delete(std::u16string& strTag) override;
  std::u16string GetTailTag(std::u16string_view strTag) override;
  std::u16string PrcsPathTag(std::u16string_view strTag) override;
  void RevisePath(std::u16string_view strOrgTag, std::u16string_view strNewTag) override;

  // reading/
  void MoveNext() override;
  void MovePrev() override;
  void MoveFirst() override;
  void MoveLast() override;
  void AddNew() override;
  void Edit() override;
  void Update() override;
  bool IsEOF() override;
  bool IsBOF() override;
  int32_t GetCount() override;
  std::u16string Query(std::u16string_view strTag) override;
  int16_t QueryInt(std::u16string_view strTag) override;
  int32_t QueryLng(std::u16string_view strTag) override;
  double QueryDbl(std::u16string_view strTag) override;
  Date QueryDte(std::u16string_view strTag) override;
  std::u16string QueryAttribute(std::u16string_view strTag, std::u16string_view strAttr) override;
  std::u16string Tags(int16_t intIndex, KMSGTagType elType = elTag_Name) override;
  int16_t TagsCount() override;

  // recordsets/
  using _KvornXml::ExtractMRS;
  using _KvornXml::ExtractMsg;
  Ref<_KvornXml> ExtractMRS(std::u16string& strMRSTag) override;
  Ref<_KvornXml> ExtractMsg(std::u16string& strMRSTag) override;
  void MergeMRS(std::u16string_view strMRSTag, const Ref<_KvornXml>& objMRS) override;
  void MergeMsg(std::u16string_view strMRSTag, const Ref<_KvornXml>& objMRS) override;
  void AppendMsg(std::u16string_view strXML) override;
  void AppendSibling(const Ref<_KvornXml>& objKvornXML) override;
  void AppendChild(std::u16string_view strPattern, const Ref<_KvornXml>& objKvornXML) override;
  Variant GetMRSCount(std::u16string_view strTag) override;

  // paths/TagPath.cpp: "/KvornMSG/" + p for a path with "/" that is not already qualified.
  static std::u16string QualifyPath(std::u16string_view p);

  // Beside the interface, for C++ clients (message/KvornXmlLoading.cpp).
  // A new object holding the message Load makes of a file, from the document a load of that
  // file gave (xmldom::Document::load or loadFrom; empty when the load failed), for a caller
  // that reads the file itself, once, and wants to know why a load failed. The file's content
  // becomes the message's: the document itself when its element is KvornMSG.
  static Ref<_KvornXml> FromLoadedFile(xmldom::Ref<xmldom::Document> file);
  // The document of the message, the one GetXML writes, without a copy: null when `message`
  // holds none or is not an object of this class. Reading through it reads the message; a
  // change made through it changes the message.
  static xmldom::Ref<xmldom::Document> DocumentOf(_KvornXml& message);

private:
  KvornXml();
  ~KvornXml();

  // paths/CreateNode.cpp: makes every element named by the path exist (errors re-raised under
  // "KvornXML.CreateNode()"). Returns the node the whole path selects afterwards when the walk
  // knows it is the only match (it built or found the last step below a single known parent),
  // null when the caller has to select it.
  xmldom::Ref<xmldom::Node> CreateNode(std::u16string_view path);
  // CreateNode, then the node the path selects in `context` (a record, or the document for a
  // qualified path): the walk's answer where it knows it, else the context's first match.
  xmldom::Ref<xmldom::Node> CreateAndSelect(xmldom::Node& context, std::u16string_view path);

  // message/KvornXmlLoading.cpp: Load's work once the file is loaded.
  void TakeFile(xmldom::Ref<xmldom::Document> file);

  // Helpers shared by the subsystems (message/KvornXmlState.cpp).
  // Builds a new document and the empty message in it (ResetContent, a first need).
  void BuildEmptyMessage();
  // The document; raises 91 when the object holds none.
  xmldom::Document& Doc() {
    if (!DocRef()) [[unlikely]]
      RaiseNotSet();
    return *m_objDoc;
  }
  // The root element; raises 91 when absent.
  xmldom::Node& Root() {
    if (!RootRef()) [[unlikely]]
      RaiseNotSet();
    return *m_objRoot;
  }
  [[noreturn]] static void RaiseNotSet(); // 91, from the class
  // The document and the root as held (null when absent), the empty message of a new object
  // built first when it is still pending.
  const xmldom::Ref<xmldom::Document>& DocRef() {
    if (m_emptyPending) [[unlikely]]
      BuildPendingMessage();
    return m_objDoc;
  }
  const xmldom::Ref<xmldom::Node>& RootRef() {
    if (m_emptyPending) [[unlikely]]
      BuildPendingMessage();
    return m_objRoot;
  }
  void BuildPendingMessage();
  // Current record: item m_lngIndex of m_objLines; null when the index is outside the list.
  xmldom::Ref<xmldom::Node> CurrentRecord();
  // In stsRecordSet, the current record when the held list is the one the cursor made and the
  // index is inside it (so neither end is reached), without a reference of its own: the list
  // holds the record. Null otherwise; CurrentRecord then decides.
  xmldom::Node* HeldRecord() const noexcept {
    if (m_intStatus != stsRecordSet || m_lngIndex < 0 || m_lngIndex >= m_heldCount)
      return nullptr;
    return m_heldRecords[m_lngIndex].get();
  }

  std::atomic<uint32_t> refs_{0};

  // The members of the message object.
  int32_t m_lngIndex = 0;
  int32_t m_intStatus = stsMessage;
  // A new object's empty message is built when it is first needed, so that an object loaded
  // right away never builds it: until then m_emptyPending is set and m_objDoc and m_objRoot are
  // null. Every read of them goes through Doc(), Root(), DocRef() or RootRef(), or follows one;
  // what replaces the document clears the flag.
  bool m_emptyPending = true;
  xmldom::Ref<xmldom::Document> m_objDoc;
  xmldom::Ref<xmldom::Node> m_objRoot;
  // reading/Cursor.cpp: the records of the list the cursor made, set while that list lives and
  // so while it is m_objLines (nothing else holds it); the list clears them when it goes. They
  // come before m_objLines, which is destroyed first.
  const xmldom::Ref<xmldom::Node>* m_heldRecords = nullptr;
  int32_t m_heldCount = 0;
  xmldom::Ref<xmldom::NodeList> m_objLines;
  xmldom::Ref<xmldom::Node> m_objElement;
  xmldom::Ref<xmldom::Node> m_objLine;

  // reading/Tags.cpp: the container the last Tags or TagsCount call listed and its live child
  // list, kept so that listing the children one by one costs O(1) per call.
  xmldom::Ref<xmldom::Node> m_objTagContainer;
  xmldom::Ref<xmldom::NodeList> m_objTagChildren;
  // The children of the current container (raises 91 when there is none).
  xmldom::NodeList& TagChildren();
};

} // namespace util_KvornXML
