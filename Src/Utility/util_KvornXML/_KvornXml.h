// _KvornXml: the default dual interface of the class KvornXml. The 49 members stand in the
// function table in this order, after the IDispatch methods; early-bound clients call them
// directly, late-bound clients by name through IDispatch (the type description in TypeLib.h).
// Every member succeeds or raises automation::Error (number, source, description).
#pragma once

#include "automation/Date.h"
#include "automation/Ref.h"
#include "automation/Unknown.h"
#include "automation/Variant.h"
#include "xmldom/Dom.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace util_KvornXML {

// Callers work on one XML message through abstract members that share a document, its root, a
// record index and a mode. Text enters through SetCore, loadXML, XML, CopyXML or Load and leaves
// through GetCore, GetXML, XML or PrettyXML. Loading replaces the content and looks up the root
// again, so the members that need a root depend on the last load. Text that does not parse raises
// nothing in SetCore and leaves the root absent. The inline overloads at the end forward to the
// virtual members through a local string.
enum KMSGTagType : int32_t { elTag_Name = 1, elTag_Value = 2 };

// The declaration order of the virtual members is a binary contract: inserting or moving one
// shifts the slots behind it, and early-bound clients would then call the wrong member. The
// non-virtual overloads take no slot.
class _KvornXml : public automation::IDispatch {
public:
  using Date = automation::Date;
  using Variant = automation::Variant;
  // Inside this class a plain Ref means automation::Ref, so references to DOM nodes must be
  // spelled xmldom::Ref.
  template <class T> using Ref = automation::Ref<T>;

  virtual void ResetContent() = 0;                  // 1
  virtual void SetIntStatus(int16_t IntStatus) = 0; // 2
  virtual void MoveNext() = 0;                      // 3
  virtual void MovePrev() = 0;                      // 4
  virtual void MoveFirst() = 0;                     // 5
  virtual void MoveLast() = 0;                      // 6
  virtual void AddNew() = 0;                        // 7
  virtual void Edit() = 0;                          // 8
  virtual void Update() = 0;                        // 9
  virtual bool IsEOF() = 0;                         // 10
  virtual bool IsBOF() = 0;                         // 11
  virtual int32_t GetCount() = 0;                   // 12
  // The default of bForce comes from the static type of the call, so a call through _KvornXml
  // passes false whatever an override declares.
  virtual void Generate(std::u16string_view strTag, std::u16string_view strContent,
                        bool bForce = false) = 0; // 13
  virtual xmldom::Ref<xmldom::Element> GenerateElement(std::u16string_view strTag,
                                                       std::u16string_view strContent,
                                                       bool bForce = false) = 0; // 14
  virtual void GenerateAttribute(std::u16string_view strTag, std::u16string_view strAttr,
                                 std::u16string_view strContent, bool bForce = false) = 0; // 15
  virtual void SetAttribute(std::u16string_view strTag, std::u16string_view strAttr,
                            std::u16string_view strContent, bool bForce = false) = 0; // 16
  virtual void Revise(std::u16string_view strTag, std::u16string_view strContent,
                      bool bForce = false) = 0;    // 17
  virtual void Delete(std::u16string& strTag) = 0; // 18: writes the qualified path back
  virtual std::u16string Query(std::u16string_view strTag) = 0; // 19
  // The result is 16 bits wide, at most 32767; a value such as 40000 needs QueryLng.
  virtual int16_t QueryInt(std::u16string_view strTag) = 0;     // 20
  virtual int32_t QueryLng(std::u16string_view strTag) = 0;     // 21
  virtual double QueryDbl(std::u16string_view strTag) = 0;      // 22
  virtual Date QueryDte(std::u16string_view strTag) = 0;        // 23
  virtual std::u16string QueryAttribute(std::u16string_view strTag,
                                        std::u16string_view strAttr) = 0;                 // 24
  virtual Ref<_KvornXml> ExtractMRS(std::u16string& strMRSTag) = 0;                       // 25
  virtual Ref<_KvornXml> ExtractMsg(std::u16string& strMRSTag) = 0;                       // 26
  virtual void MergeMRS(std::u16string_view strMRSTag, const Ref<_KvornXml>& objMRS) = 0; // 27
  virtual void MergeMsg(std::u16string_view strMRSTag, const Ref<_KvornXml>& objMRS) = 0; // 28
  virtual xmldom::Ref<xmldom::Node> cloneNode() = 0;                                      // 29
  virtual std::u16string GetCore() = 0;                                                   // 30
  virtual std::u16string GetXML() = 0;                                                    // 31
  // Text holding "<KvornMSG" anywhere is parsed as it stands, other text is wrapped first:
  // "<A>1</A>" becomes "<KvornMSG><A>1</A></KvornMSG>".
  virtual void SetCore(std::u16string_view strData) = 0;                                  // 32
  virtual void loadXML(std::u16string_view strData) = 0;                                  // 33
  // Switches to record-set mode; strTag selects the root and strTag plus "/Line" the records, so
  // "A/B" gives the list "A/B/Line", starting at index 0.
  virtual void CopyXML(std::u16string_view strTag, std::u16string_view strData) = 0;      // 34
  virtual std::u16string XML() = 0;                                                       // 35
  virtual void XML(std::u16string_view value) = 0;                                        // 36
  virtual std::u16string PrettyXML() = 0;                                                 // 37
  virtual void AppendMsg(std::u16string_view strXML) = 0;                                 // 38
  virtual void AppendSibling(const Ref<_KvornXml>& objKvornXML) = 0;                      // 39
  virtual void AppendChild(std::u16string_view strPattern,
                           const Ref<_KvornXml>& objKvornXML) = 0;                           // 40
  virtual Variant GetMRSCount(std::u16string_view strTag) = 0;                               // 41
  virtual std::u16string GetTailTag(std::u16string_view strTag) = 0;                         // 42
  virtual std::u16string PrcsPathTag(std::u16string_view strTag) = 0;                        // 43
  virtual void Load(std::u16string_view strXmlPath) = 0;                                     // 44
  virtual void CopyRootAttrs(std::u16string_view strXML) = 0;                                // 45
  virtual std::u16string Tags(int16_t intIndex, KMSGTagType elType = elTag_Name) = 0;        // 46
  virtual int16_t TagsCount() = 0;                                                           // 47
  virtual void RevisePath(std::u16string_view strOrgTag, std::u16string_view strNewTag) = 0; // 48
  virtual void ReFormat() = 0;                                                               // 49

  // Overloads for callers that pass a temporary (nothing is written back to them).
  void Delete(std::u16string_view strTag) {
    // The copy is an lvalue std::u16string, so the call below picks the virtual member. Passing
    // strTag itself would select this overload again and recurse without end.
    std::u16string copy(strTag);
    Delete(copy);
  }
  void Delete() { Delete(std::u16string_view{}); }
  Ref<_KvornXml> ExtractMRS(std::u16string_view strMRSTag) {
    // What the virtual member writes into its argument is lost with this copy; a caller that wants
    // it passes its own std::u16string variable.
    std::u16string copy(strMRSTag);
    return ExtractMRS(copy);
  }
  Ref<_KvornXml> ExtractMsg(std::u16string_view strMRSTag) {
    std::u16string copy(strMRSTag);
    return ExtractMsg(copy);
  }

protected:
  // Protected and not virtual: a delete through an interface pointer does not compile, so holders
  // give the object up with Release.
  ~_KvornXml() = default;
};

// Interface id of _KvornXml.
extern const automation::Guid IID__KvornXml;

} // namespace util_KvornXML
