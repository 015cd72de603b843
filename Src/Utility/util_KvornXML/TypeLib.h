// The type library util_KvornXML 3.0 as data: the class KvornXml, its default dual interface
// _KvornXml with the 49 members in function-table order (dispatch ids, kinds, parameters with
// types, by-ref, optional and defaults) and the enumeration KMSGTagType. KvornXml's IDispatch
// runs on this description, so every member is callable by name.
//
// Dispatch ids: member n of the function table has id n; the two accessors of the XML
// property share id 35 (so id 36 is not used).
#pragma once

#include "automation/TypeInfo.h"

namespace util_KvornXML {

const automation::TypeInfo& KvornXmlTypeInfo() noexcept;
const automation::TypeLibrary& KvornXmlTypeLibrary() noexcept;

} // namespace util_KvornXML
