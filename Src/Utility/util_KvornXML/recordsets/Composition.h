// Helpers shared by extraction, merges and appends.
#pragma once

#include "util_KvornXML/KvornXml.h"

namespace util_KvornXML {

// Raises the end error, then the start error, unless the cursor of `self` stands on a record.
void RequireCursorOnRecord(_KvornXml& self);

// Moves every child of `from` to the end of `to`, in order. Each append takes the node out of
// `from`, so the children are taken from the front until none is left.
void MoveChildren(xmldom::Node& from, xmldom::Node& to);

} // namespace util_KvornXML
