// The internal subset as the strict parser reads it: entities expanded in content and in
// attribute values, attribute defaults and normalization by type, parameter entities, the
// rules of well-formedness the declarations bring, and expat's limits of amplification. Each
// case is held against expat, the oracle, as well.
#include "XmlTestSupport.h"
#include "xmldom/Dom.h"
#include "xmldom/NodeInternals.h"
#include "xmldom/parse/Load.h"

#include "automation/Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace xmldom;
using automation::ToUtf8;

namespace {

struct Loaded {
  bool ok;
  std::u16string xml;
  ParseError error;
};

Loaded load(std::u16string_view text, ParserPath path) {
  Ref<Document> d = Document::create();
  Loaded l{loadText(d.get(), text, path), {}, {}};
  l.error = d->parseError();
  if (l.ok)
    l.xml = d->xml();
  return l;
}

// The serialization without the document type (which is the internal subset as written).
std::u16string afterDoctype(const std::u16string& xml) {
  const size_t from = xml.find(u"<!DOCTYPE");
  if (from == std::u16string::npos)
    return xml;
  size_t to = xml.find(u"]>", from);
  to = to == std::u16string::npos ? xml.find(u'>', from) + 1 : to + 2;
  return xml.substr(0, from) + xml.substr(to);
}

} // namespace

TEST(InternalSubset, DeclarationsServeTheDocument) {
  struct Case {
    const char16_t* text;
    const char16_t* tree; // after the document type, or null for a refusal
    const char16_t* why;  // a part of the refusal's reason
  } cases[] = {
      // Internal general entities, in content and in attribute values.
      {u"<!DOCTYPE a [<!ENTITY e 'x&#38;#38;y'>]><a>&e;</a>", u"<a>x&amp;y</a>", nullptr},
      {u"<!DOCTYPE a [<!ENTITY e 'x&#38;y'>]><a>&e;</a>", nullptr, u"inside a reference"},
      {u"<!DOCTYPE a [<!ENTITY e '<b>t</b>'>]><a>1&e;2</a>", u"<a>1<b>t</b>2</a>", nullptr},
      {u"<!DOCTYPE a [<!ENTITY e2 'hi'><!ENTITY e1 '&e2;!'>]><a>&e1;&e1;</a>", u"<a>hi!hi!</a>",
       nullptr},
      {u"<!DOCTYPE a [<!ENTITY e 'v&#9;w'>]><a x='&e;.&lt;'/>", u"<a x=\"v w.&lt;\"/>", nullptr},
      {u"<!DOCTYPE a [<!ENTITY e '&#13;'>]><a x='&e;'>&e;</a>", u"<a x=\" \">&#13;</a>", nullptr},
      {u"<!DOCTYPE a [<!ENTITY e ''>]><a>x&e;y</a>", u"<a>xy</a>", nullptr},
      {u"<!DOCTYPE a [<!ENTITY e 'one'><!ENTITY e 'two'>]><a>&e;</a>", u"<a>one</a>", nullptr},
      {u"<!DOCTYPE a [<!ENTITY lt '&#38;#60;'>]><a>&lt;</a>", u"<a>&lt;</a>", nullptr},
      // Attribute defaults and normalization by type.
      {u"<!DOCTYPE a [<!ATTLIST a x CDATA 'd' y CDATA #IMPLIED z CDATA #FIXED 'f'>]><a x='g'/>",
       u"<a x=\"g\" z=\"f\"/>", nullptr},
      {u"<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED c CDATA #IMPLIED>]>"
       u"<a t='  x &#32; y ' c='  x   y '/>",
       u"<a t=\"x y\" c=\"  x   y \"/>", nullptr},
      {u"<!DOCTYPE a [<!ATTLIST a t (p|q) ' q ' n NOTATION (m) #IMPLIED>]><a/>", u"<a t=\"q\"/>",
       nullptr},
      {u"<!DOCTYPE a [<!ATTLIST a e CDATA '' f CDATA #IMPLIED>]><a/>", u"<a e=\"\"/>", nullptr},
      {u"<!DOCTYPE a [<!ATTLIST a x CDATA 'first'><!ATTLIST a x CDATA 'second' y ID #IMPLIED>]>"
       u"<a/>",
       u"<a x=\"first\"/>", nullptr},
      {u"<!DOCTYPE a [<!ATTLIST a xml:space (default|preserve) 'preserve'>]><a> <b/> </a>",
       u"<a xml:space=\"preserve\"> <b/> </a>", nullptr},
      // Parameter entities between declarations, and inside entity values read from them.
      {u"<!DOCTYPE a [<!ENTITY % p \"<!ENTITY e 'pe'>\"> %p;]><a>&e;</a>", u"<a>pe</a>", nullptr},
      {u"<!DOCTYPE a [<!ENTITY % q 'v'><!ENTITY % p \"<!ENTITY e '&#37;q;&#37;q;'>\">%p;]>"
       u"<a>&e;</a>",
       u"<a>vv</a>", nullptr},
      // Declarations of every kind, comments and PIs among them.
      {u"<!DOCTYPE a [<!ELEMENT a (b|(c,d)*)+><!ELEMENT b EMPTY><!ELEMENT c ANY>"
       u"<!ELEMENT d (#PCDATA|b)*><!NOTATION n PUBLIC 'p'><!NOTATION m SYSTEM 's'><!--c--><?p d?>"
       u"<!ENTITY u SYSTEM 'u' NDATA n>]><a/>",
       u"<a/>", nullptr},
      // External entities are never read: left out in content, refused in attribute values.
      {u"<!DOCTYPE a [<!ENTITY x SYSTEM 'x.ent'>]><a>1&x;2</a>", u"<a>12</a>", nullptr},
      {u"<!DOCTYPE a [<!ENTITY x SYSTEM 'x.ent'>]><a v='&x;'/>", nullptr, u"external entity"},
      {u"<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u' NDATA n>]><a>&u;</a>", nullptr,
       u"unparsed entity"},
      // Undeclared entities: refused unless declarations may have been missed.
      {u"<!DOCTYPE a []><a>&u;</a>", nullptr, u"'u' is not declared"},
      {u"<!DOCTYPE a SYSTEM 'a.dtd'><a>&u;</a>", u"<a/>", nullptr},
      {u"<!DOCTYPE a [<!ENTITY % ext SYSTEM 'x.dtd'>%ext;]><a v='&u;'>&u;</a>", u"<a v=\"\"/>",
       nullptr},
      {u"<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'a.dtd'><a>&u;</a>", nullptr,
       u"'u' is not declared"},
      // After a parameter entity that is not read, a document that is not standalone processes
      // no further entity or attribute-list declaration.
      {u"<!DOCTYPE a [<!ENTITY % ext SYSTEM 'x.dtd'>%ext;<!ATTLIST a x CDATA 'd'>"
       u"<!ENTITY e 'x'>]><a>&e;</a>",
       u"<a/>", nullptr},
      {u"<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ENTITY % ext SYSTEM 'x.dtd'>%ext;"
       u"<!ATTLIST a x CDATA 'd'>]><a/>",
       u"<?xml version=\"1.0\" standalone=\"yes\"?><a x=\"d\"/>", nullptr},
      {u"<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ENTITY % p \"<!ATTLIST a x CDATA "
       u"'&v;'>\"><!ENTITY v '&u;w'>%p;]><a/>",
       u"<?xml version=\"1.0\" standalone=\"yes\"?><a x=\"w\"/>", nullptr},
      {u"<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ATTLIST a x CDATA '&u;'>]><a/>",
       nullptr, u"'u' is not declared"},
      // The faults the declarations bring.
      {u"<!DOCTYPE a [<!ENTITY e '&e;'>]><a>&e;</a>", nullptr, u"refers to itself"},
      {u"<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</b></a>", nullptr, u"must close the elements"},
      {u"<!DOCTYPE a [<!ENTITY e '</a>'>]><a>&e;", nullptr, u"opened before its reference"},
      {u"<!DOCTYPE a [<!ENTITY e '&lt;'>]><a x='&e;'/>", u"<a x=\"&lt;\"/>", nullptr},
      {u"<!DOCTYPE a [<!ENTITY e '&#60;'>]><a x='&e;'/>", nullptr, u"'<' is not allowed"},
      {u"<!DOCTYPE a [<!ENTITY e '&#60;'>]><a>&e;</a>", nullptr, u"ends inside"},
      {u"<!DOCTYPE a [<!ENTITY % p 'x'><!ENTITY e '%p;'>]><a/>", nullptr,
       u"may not stand inside a declaration"},
      {u"<!DOCTYPE a [<![INCLUDE[<!ELEMENT a ANY>]]>]><a/>", nullptr, u"conditional section"},
      {u"<!DOCTYPE a [<!ENTITY % p '<!ELEMENT a'>%p; ANY>]><a/>", nullptr, u"ends inside"},
      {u"<!DOCTYPE a [<!ELEMENT a (b|c,d)>]><a/>", nullptr, u"may not be mixed"},
      {u"<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)>]><a/>", nullptr, u"')*'"},
      {u"<!DOCTYPE a [<!ATTLIST a x CDATA '<'>]><a/>", nullptr, u"'<' is not allowed"},
      {u"<!DOCTYPE a [<!ATTLIST a x CDATA #DEFAULT 'v'>]><a/>", nullptr, u"#REQUIRED"},
      {u"<!DOCTYPE a [<!ENTITY % p SYSTEM 'p' NDATA n>]><a/>", nullptr, u"cannot be unparsed"},
      {u"<!DOCTYPE a [<!NOTATION n PUBLIC 'a\"b'>]><a/>", nullptr, u"public identifier"},
      {u"<!DOCTYPE a [<!NOTATION n PUBLIC 'a\tb'>]><a/>", nullptr, u"public identifier"},
      {u"<!DOCTYPE a [<!ELEMENT a ANY>]><!DOCTYPE a><a/>", nullptr, u"one document type"},
      {u"<!DOCTYPE a [<!ELEMENT a ANY>]]><a/>", nullptr, u"'>' must end"},
      {u"<!DOCTYPE a [&e;]><a/>", nullptr, u"markup declaration is expected"},
  };
  for (const Case& c : cases) {
    const std::string label = ToUtf8(c.text);
    const Loaded s = load(c.text, ParserPath::Auto);
    const Loaded e = load(c.text, ParserPath::Expat);
    EXPECT_EQ(s.ok, c.tree != nullptr) << label << ": " << ToUtf8(s.error.reason);
    EXPECT_EQ(e.ok, s.ok) << label << ": expat " << ToUtf8(e.error.reason);
    if (c.tree) {
      EXPECT_EQ(ToUtf8(afterDoctype(s.xml)), ToUtf8(c.tree)) << label;
      EXPECT_EQ(ToUtf8(s.xml), ToUtf8(e.xml)) << label;
    } else {
      EXPECT_NE(s.error.reason.find(c.why), std::u16string::npos)
          << label << ": " << ToUtf8(s.error.reason);
    }
  }
}

// The document type keeps its subset as written, its identifiers and the notations declared,
// and the tree serializes into a text that loads back to the same tree.
TEST(InternalSubset, DocumentTypeKeepsWhatItDeclares) {
  const std::u16string text =
      u"<!DOCTYPE r PUBLIC ' -//x//y  z ' 'r.dtd' [\r\n<!NOTATION n PUBLIC 'pn'>"
      u"<!NOTATION m PUBLIC 'pm' 'sm'><!NOTATION n SYSTEM 'other'>\r\n<!ENTITY e 'v'>]><r>&e;</r>";
  Ref<Document> d = Document::create();
  ASSERT_TRUE(d->loadXML(text)) << ToUtf8(d->parseError().reason);
  const Node* dt = d->rawFirstChild();
  ASSERT_EQ(dt->nodeType(), NodeType::DocumentType);
  EXPECT_EQ(dt->rawName()->qname, u"r");
  const DocTypeData* data = NodeInternals::docType(const_cast<Node*>(dt));
  EXPECT_EQ(data->publicId, u"-//x//y z");
  EXPECT_EQ(data->systemId, u"r.dtd");
  EXPECT_EQ(data->internalSubset,
            text.substr(text.find(u'[') + 1, text.find(u"]>") - text.find(u'[') - 1));
  ASSERT_EQ(data->notations.size(), 2u);
  EXPECT_EQ(data->notations[0].name, u"n");
  EXPECT_TRUE(data->notations[0].hasPublic);
  EXPECT_FALSE(data->notations[0].hasSystem);
  EXPECT_EQ(data->notations[1].systemId, u"sm");
  EXPECT_TRUE(data->notations[1].hasSystem);
  Ref<Document> again = Document::create();
  ASSERT_TRUE(again->loadXML(d->xml())) << ToUtf8(again->parseError().reason);
  EXPECT_EQ(again->xml(), d->xml());
}

// A failure inside an entity's text is placed at the reference in the document.
TEST(InternalSubset, FaultsInEntitiesArePlacedAtTheirReference) {
  const std::u16string text = u"<!DOCTYPE a [<!ENTITY e '<b>&u;</b>'>]>\n<a>\n  x&e;</a>";
  const Loaded s = load(text, ParserPath::Auto);
  ASSERT_FALSE(s.ok);
  EXPECT_EQ(s.error.line, 3);
  EXPECT_EQ(s.error.linepos, 4);
  EXPECT_NE(s.error.reason.find(u"'u' is not declared"), std::u16string::npos)
      << ToUtf8(s.error.reason);
}

// Entities nested a hundred thousand deep expand without recursion; a billion laughs and a
// large text referred to many times are refused by the limit of amplification, as expat
// refuses them; so is a long default value given to many elements.
TEST(InternalSubset, ExpansionIsIterativeAndBounded) {
  constexpr int kDepth = 100'000;
  std::u16string deep = u"<!DOCTYPE a [<!ENTITY e0 'x'>";
  for (int i = 1; i < kDepth; ++i)
    deep += u"<!ENTITY e" + automation::FromUtf8(std::to_string(i)) + u" '&e" +
            automation::FromUtf8(std::to_string(i - 1)) + u";'>";
  deep += u"]><a v='&e" + automation::FromUtf8(std::to_string(kDepth - 1)) + u";'>&e" +
          automation::FromUtf8(std::to_string(kDepth - 1)) + u";</a>";
  const Loaded s = load(deep, ParserPath::Auto);
  ASSERT_TRUE(s.ok) << ToUtf8(s.error.reason);
  EXPECT_EQ(ToUtf8(afterDoctype(s.xml)), "<a v=\"x\">x</a>");

  std::u16string quadratic =
      u"<!DOCTYPE a [<!ENTITY big '" + std::u16string(100'000, u'y') + u"'>]><a>";
  for (int i = 0; i < 400; ++i)
    quadratic += u"&big;";
  quadratic += u"</a>";
  std::u16string laughs = u"<!DOCTYPE a [<!ENTITY l0 'ha'>";
  for (int i = 1; i <= 30; ++i)
    laughs += u"<!ENTITY l" + automation::FromUtf8(std::to_string(i)) + u" '&l" +
              automation::FromUtf8(std::to_string(i - 1)) + u";&l" +
              automation::FromUtf8(std::to_string(i - 1)) + u";'>";
  laughs += u"]><a v='&l30;'/>";
  for (const std::u16string* bomb : {&quadratic, &laughs}) {
    const Loaded b = load(*bomb, ParserPath::Auto);
    EXPECT_FALSE(b.ok);
    EXPECT_NE(b.error.reason.find(u"amplification"), std::u16string::npos)
        << ToUtf8(b.error.reason);
    EXPECT_FALSE(load(*bomb, ParserPath::Expat).ok);
  }
  // A long default value given to many elements is accounted as an entity's text is.
  std::u16string defaults =
      u"<!DOCTYPE a [<!ATTLIST b v CDATA '" + std::u16string(100'000, u'd') + u"'>]><a>";
  for (int i = 0; i < 1000; ++i)
    defaults += u"<b/>";
  defaults += u"</a>";
  const Loaded d = load(defaults, ParserPath::Auto);
  EXPECT_FALSE(d.ok);
  EXPECT_NE(d.error.reason.find(u"amplification"), std::u16string::npos) << ToUtf8(d.error.reason);
  // Below the limit the same large text loads.
  std::u16string some =
      u"<!DOCTYPE a [<!ENTITY big '" + std::u16string(100'000, u'y') + u"'>]><a>&big;&big;</a>";
  EXPECT_TRUE(load(some, ParserPath::Auto).ok);
}

// Many attribute definitions, notations and attributes of one element stay linear.
TEST(InternalSubset, ManyDeclarationsStayLinear) {
  constexpr int kMany = 20'000;
  std::u16string text = u"<!DOCTYPE a [<!ATTLIST a";
  for (int i = 0; i < kMany; ++i)
    text += u" a" + automation::FromUtf8(std::to_string(i)) + u" NMTOKEN #IMPLIED";
  text += u" last CDATA 'd'>";
  for (int i = 0; i < kMany; ++i)
    text += u"<!NOTATION n" + automation::FromUtf8(std::to_string(i)) + u" SYSTEM 's'>";
  text += u"]><a";
  for (int i = 0; i < kMany; ++i)
    text += u" a" + automation::FromUtf8(std::to_string(i)) + u"=' v '";
  text += u"/>";
  Ref<Document> d = Document::create();
  ASSERT_TRUE(d->loadXML(text)) << ToUtf8(d->parseError().reason);
  const Node* a = d->rawLastChild();
  EXPECT_EQ(a->rawFirstAttribute()->rawValue(), u"v");
  const Node* last = a->rawFirstAttribute();
  while (last->rawNextSibling())
    last = last->rawNextSibling();
  EXPECT_EQ(last->rawName()->qname, u"last");
  EXPECT_EQ(NodeInternals::docType(d->rawFirstChild())->notations.size(), size_t{kMany});
}
