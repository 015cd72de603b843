// Direct access to a tree for the layer above (the message library): besides Dom.h the one
// header of the DOM it includes. Its hot paths read and write a tree the way the DOM's own
// paths do, without a selection or a serialization in between, and so they share the DOM's
// pieces for it rather than copies of them. Everything it may use is named here, in
// xmldom::direct; nothing else of the DOM's inside is meant for it, and none of this is
// installed for clients.
#pragma once

#include "xmldom/Dom.h"
#include "xmldom/DomEscape.h"
#include "xmldom/DomLookup.h"
#include "xmldom/XmlChars.h"
#include "xmldom/parse/WhiteSpaceRule.h"
#include "xmldom/pattern/PlainPath.h"

namespace xmldom::direct {

// Children by name (DomLookup.h): a wide element answers from its index.
using xmldom::ChildRun;
using xmldom::countChildElements;
using xmldom::findChildElement;
using xmldom::indexedChildren;

// Chains of child steps walked without the pattern engine, with the same answer as
// selectSingleNode (pattern/PlainPath.h).
using xmldom::pattern::ChildText;
using xmldom::pattern::firstOfPlainPath;
using xmldom::pattern::isPlainName;
using xmldom::pattern::isPlainNameChar;
using xmldom::pattern::isPlainNameStart;
using xmldom::pattern::kMaxPlainSteps;
using xmldom::pattern::kNoChildText;
using xmldom::pattern::PlainPath;
using xmldom::pattern::PlainPathAnswer;
using xmldom::pattern::readChildText;
using xmldom::pattern::readPlainPath;
using xmldom::pattern::StepKind;

// The serializer's escaping, for text laid out as xml() writes it (DomEscape.h).
using xmldom::copyUnits;
using xmldom::kAttrEscapes;
using xmldom::kLongestAttrEscape;
using xmldom::kLongestTextEscape;
using xmldom::kTextEscapes;
using xmldom::needsEscape;
using xmldom::plainPrefix;
using xmldom::putEscape;
using xmldom::writeCData;

// The characters a value may hold as it is (XmlChars.h) and the white-space rule of loading
// (parse/WhiteSpaceRule.h), for a writer that must agree with what a load would make.
using xmldom::dropsBlankText;
using xmldom::isBlankText;
using xmldom::isMarkupChild;
using xmldom::isXmlSpace;
using xmldom::plainChars;
using xmldom::preservesSpace;

} // namespace xmldom::direct
