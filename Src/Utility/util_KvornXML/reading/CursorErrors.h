// The end and start errors of the record cursor, shared by the cursor and the queries.
#pragma once

#include "automation/Error.h"
#include "util_KvornXML/KvornXml.h"

namespace util_KvornXML::reading {

[[noreturn]] inline void RaiseEOF() {
  automation::Error::Raise(kErrEOF, kClassSource, u"Error: Already in the EOF!");
}

[[noreturn]] inline void RaiseBOF() {
  automation::Error::Raise(kErrBOF, kClassSource, u"Error: Already in the BOF!");
}

} // namespace util_KvornXML::reading
