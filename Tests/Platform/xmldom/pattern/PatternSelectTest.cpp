// Selecting nodes with patterns on parsed documents: the worked example tables, the path forms
// the message layer builds (on a document, an element, a detached element, absolute from a
// deep node), errors through both calls, snapshots, and documents too deep for recursion.
#include "XmlTestSupport.h"

#include "automation/Error.h"
#include "automation/Text.h"
#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using automation::AsciiToUtf16;
using automation::FromUtf8;
using automation::ToUtf8;
using xmldom::Document;
using xmldom::Node;
using xmldom::NodeList;
using xmldom::NodeType;
using xmldom::Ref;

// A short name for a node: elements by name, plus '#' and their n or id attribute, or '=' and
// their text when a single text node is all they hold; attributes as @name=value; text in
// quotes; other kinds by kind.
std::string label(const Ref<Node>& n) {
  // A search without a match and an index outside a list both give a null reference. checkRow
  // compares with this same text, so the two must stay alike.
  if (!n)
    return "(null)";
  switch (n->nodeType()) {
  case NodeType::Document:
    return "#document";
  case NodeType::Attribute:
    return "@" + ToUtf8(n->nodeName()) + "=" + ToUtf8(n->nodeValue());
  case NodeType::Text:
    return "'" + ToUtf8(n->nodeValue()) + "'";
  // Kept apart from plain text because text() selects both kinds while textnode() and cdata()
  // select one each; with a common form the rows M24, M28 and M29 could not tell them apart.
  case NodeType::CDataSection:
    return "cdata:" + ToUtf8(n->nodeValue());
  case NodeType::Comment:
    return "comment:" + ToUtf8(n->nodeValue());
  case NodeType::ProcessingInstruction:
    return "pi:" + ToUtf8(n->nodeName());
  case NodeType::Element: {
    std::string s = ToUtf8(n->nodeName());
    auto attrs = n->attributes();
    // The first key found wins, so n goes before id, and either one hides the text of the element:
    // an Item with id 7 is "Item#7" whatever it contains.
    for (const char16_t* key : {u"n", u"id"})
      if (auto a = attrs->getNamedItem(key))
        return s + "#" + ToUtf8(a->nodeValue());
    // Requiring that the text has no sibling keeps mixed content out: <Name>Pen</Name> becomes
    // "Name=Pen", but Note, which starts with the text "Hi " and goes on with other nodes, stays
    // "Note".
    auto first = n->firstChild();
    if (first && first->nodeType() == NodeType::Text && !first->nextSibling())
      return s + "=" + ToUtf8(first->nodeValue());
    return s;
  }
  // No table expects this mark, so a node of an unforeseen kind makes its row fail.
  default:
    return "?";
  }
}

// Joins the labels in list order, so a comparison with the result checks order and duplicates as
// well as membership. An empty list gives an empty string, which is how the tables write "selects
// nothing".
std::string labels(const Ref<NodeList>& list) {
  std::string s;
  for (int32_t i = 0; i < list->length(); ++i) {
    if (i)
      s += ", ";
    s += label(list->item(i));
  }
  return s;
}

// A parse failure is recorded with EXPECT_TRUE because the ASSERT macros return without a value
// and cannot be used in a function that returns one. The caller gets the document either way.
Ref<Document> load(const char* xml) {
  Ref<Document> d = Document::create();
  EXPECT_TRUE(d->loadXML(FromUtf8(xml))) << xml;
  return d;
}

// A has the children B#1, C, B#4 and C; the first C holds B#2 and B#10, the second B#5. The value
// 10 stands before 4 in the document and also sorts before it as text, so document order, numeric
// order and text order all differ, and a result sorted or compared in the wrong way shows up.
const char kDocT[] =
    "<A><B n=\"1\"/><C><B n=\"2\"/><B n=\"10\"/></C><B n=\"4\"/><C><B n=\"5\"/></C></A>";

// The records differ where comparisons do: quantities 10, 9 and 2 order differently as numbers and
// as text, the names and types mix upper and lower case, and the last Item has no type. Note mixes
// text, a comment, CDATA and an element, for the node tests and for the text value of an element.
const char kDocM[] = "<?app go?><!--top--><Msg id=\"m1\" ver=\"2\">"
                     "<Header><Id>42</Id><From>Alice</From></Header>"
                     "<Body>"
                     "<Item id=\"7\" type=\"A\"><Name>Pen</Name><Qty>10</Qty></Item>"
                     "<Item id=\"8\" type=\"b\"><Name>ink</Name><Qty>9</Qty></Item>"
                     "<Item id=\"9\"><Name>Pad</Name><Qty>2</Qty></Item>"
                     "</Body>"
                     "<Note>Hi <!--c--><![CDATA[<x>]]> there<Em>!</Em>end</Note>"
                     "</Msg>";

// One selection to try: where it starts, the pattern, and the labels it must give in document
// order. The id is there to find the row in a failure report.
struct Row {
  const char* id;
  const char* context; // pattern that selects the context node on the document; "" = document
  const char* pattern;
  const char* expected;
};

// Prints the id and the pattern in place of the raw bytes GoogleTest would show for the struct.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.id << " " << r.pattern;
}

// Runs both calls on one row and holds them against each other. The document is parsed anew for
// each row, so rows share no tree. The function returns void because ASSERT_TRUE needs that.
void checkRow(const char* xml, const Row& r) {
  Ref<Document> doc = load(xml);
  Ref<Node> ctx = doc;
  // The empty context has to be handled before any selection, since an empty pattern selects
  // nothing and would leave no node to start from.
  if (*r.context) {
    ctx = doc->selectSingleNode(FromUtf8(r.context));
    // Ends the row here if the context pattern finds nothing; the calls below would otherwise go
    // through a null reference.
    ASSERT_TRUE(ctx) << "context " << r.context;
  }
  std::u16string p = FromUtf8(r.pattern);
  Ref<NodeList> all = ctx->selectNodes(p);
  EXPECT_EQ(labels(all), r.expected) << r.id << ": " << r.pattern;
  // selectSingleNode gives the first node of the list, or none.
  Ref<Node> first = ctx->selectSingleNode(p);
  EXPECT_EQ(label(first), all->length() ? label(all->item(0)) : "(null)") << r.id;
  // Labels can be equal for different nodes, such as the two C elements of kDocT, so the
  // references are compared too. For an empty list both sides are null.
  EXPECT_EQ(first.get(), all->item(0).get()) << r.id;
}

// Subscripts count from 0 and, without parentheses, per parent. In T8, "//B[1]" takes B#4 from the
// children of A, B#10 from the first C and nothing from the second, listed as B#10, B#4 in
// document order. In T9 the group "(//B)[1]" is counted as a whole and gives B#2. The type of the
// literal chooses the comparison: T18 compares with the number 4 and finds 10 and 5, while T19
// compares with the text '4' and finds just 5, because "10" sorts before "4".
const Row kRowsT[] = {
    {"T1", "", "/A/B", "B#1, B#4"},
    {"T2", "", "/A//B", "B#1, B#2, B#10, B#4, B#5"},
    {"T3", "", "//B", "B#1, B#2, B#10, B#4, B#5"},
    {"T4", "", "/A/C/B", "B#2, B#10, B#5"},
    {"T5", "", "/A/B[1]", "B#4"},
    {"T6", "", "/A/C/B[1]", "B#10"},
    {"T7", "", "//B[0]", "B#1, B#2, B#5"},
    {"T8", "", "//B[1]", "B#10, B#4"},
    {"T9", "", "(//B)[1]", "B#2"},
    {"T10", "", "(//B)[0]", "B#1"},
    {"T11", "", "//B[end()]", "B#10, B#4, B#5"},
    {"T12", "", "(//B)[end()]", "B#5"},
    {"T13", "", "/A/C/B[0]", "B#2, B#5"},
    {"T14", "", "(/A/C/B)[0]", "B#2"},
    {"T15", "", "/A/C[1]/B", "B#5"},
    {"T16", "", "/A/*", "B#1, C, B#4, C"},
    {"T17", "", "/A/*[1]", "C"},
    {"T18", "", "//B[@n $gt$ 4]", "B#10, B#5"},
    {"T19", "", "//B[@n $gt$ '4']", "B#5"},
    {"T20", "", "//B[@n = 10.0]", "B#10"},
    {"T21", "", "//B[@n = '10.0']", ""},
    {"T22", "", "/A/C[B/@n $lt$ 5]", "C"},
    {"T23", "", "/A/C[$all$ B/@n $gt$ 1]", "C, C"},
    {"T24", "", "/A/C[$all$ B/@n $lt$ 5]", ""},
    {"T25", "", "/A/C[$all$ B/@n != 10]", "C"},
    {"T26", "", "/A/C | /A/B", "B#1, C, B#4, C"},
    {"T27", "", "//C/..", "A"},
    {"T28", "", "/A//@n", "@n=1, @n=2, @n=10, @n=4, @n=5"},
    {"T29", "/A", "B[1]", "B#4"},
    {"T30", "/A", "C//B", "B#2, B#10, B#5"},
    {"T31", "/A", ".//B", "B#1, B#2, B#10, B#4, B#5"},
    {"T32", "//B[@n='10']", "/A/B", "B#1, B#4"},
    {"T33", "//B[@n='10']", "../B[0]", "B#2"},
    {"T34", "//B[@n='10']", "../../B", "B#1, B#4"},
    {"T35", "//B[@n='10']", "B", ""},
    {"T36", "", "//B[1]", "B#10, B#4"},
    // More orders and merges on the same tree.
    {"T-a", "", "//C/B | /A/B", "B#1, B#2, B#10, B#4, B#5"},
    {"T-b", "", "/A/C/B/..", "C, C"},
    {"T-c", "", "//*[@n > 3]", "B#10, B#4, B#5"},
    {"T-d", "", "//B/@n[. > 3]", "@n=10, @n=4, @n=5"},
    {"T-e", "", "/A//.", "A, B#1, C, B#2, B#10, B#4, C, B#5"},
    {"T-f", "", "(/A/C | /A)//B[0]", "B#1, B#2, B#5"},
    {"T-g", "", "//C//B[end()]", "B#10, B#5"},
    {"T-h", "", "/A/C/B $intersect$ //B[@n < 5]", "B#2"},
    {"T-i", "", "(//B)[index() > 2]", "B#4, B#5"},
    {"T-j", "", "//B[@n = /A/C/B/@n]", "B#2"},
    {"T-j2", "", "//B[. = /A/C/B/@n]", ""},
    {"T-k", "", "/A/(C | B)[0]", "B#1"},
    {"T-l", "", "/A/C/(B | ..)", "A, B#2, B#10, B#5"},
    {"T-m", "", "//B//..", "A, C, C"},
    {"T-n", "", "//C//..", "A, C, C"},
    {"T-o", "", "/A/C/B[@n!number() = 10]", "B#10"},
    {"T-p", "", "//B[@n!index() = 0]", "B#1, B#2, B#10, B#4, B#5"},
    {"T-q", "", "/A/C[B!index() = 1]", "C"},
    {"T-r", "", "//B[0][@n > 1]", "B#2, B#5"},
};

// Each table has a fixture of its own because GoogleTest runs every test of a fixture with every
// table instantiated for it; a shared one would run these rows on kDocM as well.
class PatternT : public testing::TestWithParam<Row> {};
TEST_P(PatternT, SelectsInDocumentOrder) {
  checkRow(kDocT, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Table, PatternT, testing::ValuesIn(kRowsT));

// Filters apply from left to right and each renumbers what is left. In M37, [@type] keeps items 7
// and 8, so [1] is item 8; in M39, [2] is item 9, which has no type, so nothing remains. In F33
// the quantities 10 and 2 pass, and [1] is item 9. M18 finds nothing because every name sorts
// after 'J' when case counts, lower-case "ink" included; M19 ignores case and finds it. F10 is
// empty since a name is not a number, and such a value does not even equal itself.
const Row kRowsM[] = {
    {"M1", "", "Msg", "Msg#m1"},
    {"M2", "/Msg", "Msg", ""},
    {"M3", "", "/Msg/@id", "@id=m1"},
    {"M4", "/Msg", "@*", "@id=m1, @ver=2"},
    {"M5", "/Msg", "@id", "@id=m1"},
    {"M6", "", "/Msg/Body/Item[@id='7']", "Item#7"},
    {"M7", "", "/Msg/Body/Item[@id=\"8\"]", "Item#8"},
    {"M8", "", "/Msg/Body/Item[@id=7]", "Item#7"},
    {"M9", "", "/Msg/Body/Item[ @id = '7' ]", "Item#7"},
    {"M10", "", "/Msg/Body/Item[@type]", "Item#7, Item#8"},
    {"M11", "", "/Msg/Body/Item[not(@type)]", "Item#9"},
    {"M12", "", "/Msg/Body/Item[$not$ @type]", "Item#9"},
    {"M13", "", "/Msg/Body/Item[end()]", "Item#9"},
    {"M14", "", "/Msg/Body/Item[index() $gt$ 0]", "Item#8, Item#9"},
    {"M15", "", "/Msg/Body/Item[@type = 'a']", ""},
    {"M16", "", "/Msg/Body/Item[@type $ieq$ 'a']", "Item#7"},
    {"M17", "", "/Msg/Body/Item[@type $ine$ 'a']", "Item#8"},
    {"M18", "", "/Msg/Body/Item[Name $lt$ 'J']", ""},
    {"M19", "", "/Msg/Body/Item[Name $ilt$ 'J']", "Item#8"},
    {"M20", "", "/Msg/Body/Item[Qty $gt$ 9]", "Item#7"},
    {"M21", "", "/Msg/Body/Item[Qty $gt$ '9']", ""},
    {"M22", "", "/Msg/Body/Item[Qty gt 9]", "Item#7"},
    {"M23", "", "/Msg/Body/Item[Name != 'Pen']", "Item#8, Item#9"},
    {"M24", "", "/Msg/Note/text()", "'Hi ', cdata:<x>, ' there', 'end'"},
    {"M25", "", "/Msg/Note[text() = 'end']", "Note"},
    {"M26", "", "/Msg/Note[. = 'Hi <x> there!end']", "Note"},
    {"M27", "", "/Msg/Note//text()", "'Hi ', cdata:<x>, ' there', '!', 'end'"},
    {"M28", "", "/Msg/Note/textnode()", "'Hi ', ' there', 'end'"},
    {"M29", "", "/Msg/Note/cdata()", "cdata:<x>"},
    {"M30", "", "/Msg/Note/comment()", "comment:c"},
    {"M31", "", "/Msg/Note/node()", "'Hi ', comment:c, cdata:<x>, ' there', Em=!, 'end'"},
    {"M32", "", "/comment()", "comment:top"},
    {"M33", "", "/pi()", "pi:app"},
    {"M34", "", "*", "Msg#m1"},
    {"M35", "", "/node()", "pi:app, comment:top, Msg#m1"},
    {"M36", "", "/", "#document"},
    {"M37", "", "/Msg/Body/Item[@type][1]", "Item#8"},
    {"M38", "", "/Msg/Body/Item[1][@type]", "Item#8"},
    {"M39", "", "/Msg/Body/Item[2][@type]", ""},
    {"M40", "", "/Msg/Body/Item/Name[0]", "Name=Pen, Name=ink, Name=Pad"},
    {"M41", "", "(/Msg/Body/Item/Name)[0]", "Name=Pen"},
    {"M42", "", "/Msg/Body/Item[0]/Name", "Name=Pen"},
    {"M43", "", "/Msg/Body/Item[@type and Qty $gt$ 9]", "Item#7"},
    {"M44", "", "/Msg/Body/Item[@type && Qty > 9]", "Item#7"},
    {"M45", "", "/Msg/Body/Item[@type = 'A' or @id = 9]", "Item#7, Item#9"},
    {"M46", "", "/Msg/Body/Item[Qty $gt$ 9 $or$ Name $ieq$ 'PAD']", "Item#7, Item#9"},
    {"M47", "", "/Msg/Body/Item[Qty = 10][Name = 'Pen']", "Item#7"},
    {"M48", "", "/Msg/Body/Item[Name[. $ieq$ 'PAD']]", "Item#9"},
    {"M49", "", "/Msg/Body/Item[(Name | Qty) = '9']", "Item#8"},
    {"M50", "", "/Msg/Header/Id | /Msg/Body/Item[0]/Name", "Id=42, Name=Pen"},
    {"M51", "", "/Msg/Body/Item[0]/Name $union$ /Msg/Header/Id", "Id=42, Name=Pen"},
    {"M52", "", "//Item[@id='9']/@id | //Item[@id='9']", "Item#9, @id=9"},
    {"M53", "", "/Msg/Body/Item[nodeName() = 'Item']", "Item#7, Item#8, Item#9"},
    {"M54", "", "/Msg/*[nodeName() $ieq$ 'body']", "Body"},
    {"M55", "", "/Msg/Note/node()[nodeType() = 4]", "cdata:<x>"},
    {"M56", "", "/Msg/Body/Item[Name!value() = 'Pen']", "Item#7"},
    {"M57", "", "/Msg/Body/Item[number(Qty) $lt$ 5]", "Item#9"},
    {"M58", "", "/Msg/Body/Item[Qty = /Msg/Body/Item[1]/Qty]", "Item#8"},
    {"M59", "", "//Item[@id='7']/Name/text()", "'Pen'"},
    {"M60", "", "/Msg/Body/Item[@nosuch]", ""},
    {"M61", "//Item[@id='9']/Qty", "/Msg/Header/Id", "Id=42"},
    {"M62", "//Item[@id='9']/Qty", "Id", ""},
    {"M63", "//Item[@id='9']/Qty", "..", "Item#9"},
    {"M64", "//Item[@id='9']/Qty", "../@id", "@id=9"},
    {"M65", "//Item[@id='9']/Qty", "../../Item[0]/Name", "Name=Pen"},
    {"M66", "//Item[@id='9']/Qty", "//Name", "Name=Pen, Name=ink, Name=Pad"},
    {"M67", "//Item[@id='8']", "Qty | Name", "Name=ink, Qty=9"},
    {"M68", "//Item[@id='8']", "@id | Name", "@id=8, Name=ink"},
    {"M69", "//Item[@id='8']/@id", "..", "Item#8"},
    {"M70", "//Item[@id='8']/@id", "/Msg/@ver", "@ver=2"},
    {"M71", "", "", ""},
    {"M72", "", "/Msg/Body/Item[@type]", "Item#7, Item#8"},
    {"M73", "", "/Msg/Body/Item[@id='99']", ""},
    // White space between tokens changes nothing.
    {"W1", "", " / Msg / Body / Item [ @id = '7' ] / Name ", "Name=Pen"},
    {"W2", "", "( //Item ) [ end ( ) ]", "Item#9"},
    {"W3", "", "/Msg/Body/Item[\tQty\n$gt$\r9 ]", "Item#7"},
    {"W4", "", "\t", ""},
    // Filters, comparisons and methods beyond the examples.
    {"F1", "", "/Msg/Body/Item[Qty >= 9][Qty <= 10]", "Item#7, Item#8"},
    {"F2", "", "/Msg/Body/Item[@id ge 8 and @id le 8]", "Item#8"},
    {"F3", "", "/Msg/Body/Item[Name $ige$ 'PEN']", "Item#7"},
    {"F4", "", "/Msg/Body/Item[Name $igt$ 'ink']", "Item#7, Item#9"},
    {"F5", "", "/Msg/Body/Item[index() = '1']", "Item#8"},
    {"F6", "", "/Msg/Body/Item[Qty = 10.0]", "Item#7"},
    {"F7", "", "/Msg/Body/Item[Qty != 10]", "Item#8, Item#9"},
    {"F8", "", "/Msg/Body/Item[$all$ Name != 'Pen']", "Item#8, Item#9"},
    {"F9", "", "/Msg/Body/Item[Name = /Msg/Nope]", ""},
    {"F10", "", "/Msg/Body/Item[number(Name) = number(Name)]", ""},
    {"F11", "", "/Msg/Body/Item[Qty!number() > 5]", "Item#7, Item#8"},
    {"F12", "", "/Msg/*[nodeName() = 'Note']/Em", "Em=!"},
    {"F13", "", "/Msg/Body/Item[index()]", "Item#8, Item#9"},
    {"F14", "", "/Msg/Body/Item[value() = 'ink9']", "Item#8"},
    {"F15", "", "/Msg/Body/Item[@type $ieq$ ../../Body/Item[1]/@type]", "Item#8"},
    {"F16", "", "/Msg/Body/Item[not(Qty > 5) or @type = 'A']", "Item#7, Item#9"},
    {"F17", "", "/Msg/Body/Item[(Qty > 5 or @id = 9) and $not$ @type = 'b']", "Item#7, Item#9"},
    {"F18", "", "/Msg/Body/Item[Name][end()]/Qty", "Qty=2"},
    {"F19", "", "/Msg/Body/Item[@id = 7 or @id = 9][end()]", "Item#9"},
    {"F20", "", "/Msg/Body/Item[nodeType() = 1][0]", "Item#7"},
    {"F21", "", "/Msg/Body/Item/@*[nodeName() = 'type']", "@type=A, @type=b"},
    {"F22", "", "/Msg/attribute()", "@id=m1, @ver=2"},
    {"F23", "", "/Msg/element()", "Header, Body, Note"},
    {"F24", "", "/Msg/Body/Item[(Name union Qty) = 2]", "Item#9"},
    {"F25", "", "/Msg/Body/Item[Name intersect Name[. = 'Pad']]", "Item#9"},
    {"F26", "", "/Msg/Body/Item[and]", ""},
    {"F27", "", "//Item[@id='8']/@id/..", "Item#8"},
    {"F28", "", "@a/@b", ""},
    {"F29", "", "/Msg/Body/Item[99]", ""},
    {"F30", "", "/Msg/Body/Item[18446744073709551616000]", ""},
    {"F31", "", "/Msg/Body/Item/Name[. $ieq$ 'pen']", "Name=Pen"},
    {"F32", "", "/Msg/Header/*[0] | /Msg/Header/*[end()]", "Id=42, From=Alice"},
    {"F33", "", "/Msg/Body/Item[Qty > 9 $or$ Qty < 3][1]", "Item#9"},
    {"F34", "", "/Msg/Body/Item[../Item[2]/Name = 'Pad']", "Item#7, Item#8, Item#9"},
    {"F35", "", "/Msg/Body/Item/Name/text()[. = 'ink']", "'ink'"},
    {"F36", "", "/Msg/Body/Item[0]/following", ""},
    {"F37", "", "/Msg//@id", "@id=m1, @id=7, @id=8, @id=9"},
    {"F38", "", "//Item[@id='8']//node() | //Item[@id='8']/@*",
     "@id=8, @type=b, Name=ink, 'ink', Qty=9, '9'"},
    {"F39", "", "/Msg/Body/Item[@id='7']//. | /Msg/Body/Item[@id='7']/@*",
     "Item#7, @id=7, @type=A, Name=Pen, 'Pen', Qty=10, '10'"},
};

class PatternM : public testing::TestWithParam<Row> {};
TEST_P(PatternM, SelectsInDocumentOrder) {
  checkRow(kDocM, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Table, PatternM, testing::ValuesIn(kRowsM));

// Number, source and text are checked on selectNodes, while for selectSingleNode it is enough that
// the error type is thrown. Exact columns and reasons belong to the compile tests.
TEST(PatternSelect, ErrorsFailBothCallsWithTheDomNumber) {
  Ref<Document> doc = load(kDocM);
  // A second starting point shows that a bad pattern fails wherever it is used, including where a
  // valid path of that form would match nothing: Msg has no child named Msg.
  Ref<Node> msg = doc->selectSingleNode(u"Msg");
  ASSERT_TRUE(msg);
  const char16_t* bad[] = {u"/Msg/Body/Item/",
                           u"/Msg//",
                           u"//",
                           u"/Msg///Body",
                           u"/Msg/Body/Item[@id='7'",
                           u"/Msg/Body/Item[@id='7]",
                           u"/Msg/Body/Item]",
                           u"(/Msg/Body/Item",
                           u"/Msg/Body/Item[]",
                           u"/Msg/Body/Item[foo()]",
                           u"/Msg/Body/Item[End()]",
                           u"/Msg/3",
                           u"/Msg/Body/Item['7' = @id]",
                           u"/Msg/Body/Item[-1]",
                           u"/Msg/Body/Item |",
                           u"Msg Body",
                           u"/Msg/Body/Item[@id $EQ$ '7']",
                           u"/Msg/@",
                           u"/Msg/Body/Item!nodeName()",
                           u"/Msg/Body/Item[position()=1]",
                           u"/Msg/Body/Item[Name | Qty = '9']",
                           u"/Msg/Body/end()",
                           u"/Msg/Body/Item[@id = '7' = '8']",
                           u"/Msg/Body/Item[$any$ Name]"};
  for (const char16_t* p : bad) {
    // The document is converted to Ref<Node> explicitly because the elements of a braced list in a
    // range-for must have the same type.
    for (const Ref<Node>& ctx : {Ref<Node>(doc), msg}) {
      const automation::Error e = xmldom_test::ErrorRaisedBy([&] { ctx->selectNodes(p); });
      EXPECT_EQ(e.Number(), xmldom::kErrDomInvalidPattern) << "selectNodes of " << ToUtf8(p);
      EXPECT_EQ(e.Source(), xmldom::kDomSource);
      // The check stops after "at column" and leaves the number open, so the list above needs no
      // columns.
      EXPECT_NE(ToUtf8(e.Description()).find("Invalid pattern '" + ToUtf8(p) + "' at column"),
                std::string::npos);
      EXPECT_THROW(ctx->selectSingleNode(p), automation::Error) << ToUtf8(p);
    }
  }
  // A cached compilation does not hide the error on the next call.
  EXPECT_THROW(doc->selectNodes(u"a/"), automation::Error);
  EXPECT_THROW(doc->selectNodes(u"a/"), automation::Error);
}

// The path forms the message layer builds, on the document, the root element, a record, a
// detached record and a deep node.
const char kMessage[] = "<KvornMSG><Header><Date>2024-01-02</Date><To>x</To></Header>"
                        "<Item><Qty>1</Qty></Item><Item><Qty>2</Qty></Item>"
                        "<Line><Name>a</Name><Price cur=\"EUR\">1</Price></Line>"
                        "<Line><Name>b</Name><Price cur=\"USD\">2</Price>"
                        "<Sub><Line><Name>c</Name></Line></Sub></Line>"
                        "<Orders><Line><Id>1</Id></Line><Line><Id>2</Id></Line></Orders>"
                        "</KvornMSG>";

// Labels here are often just names, since Line and Item carry neither n nor id; the comparison of
// references in the loop is what tells equal labels apart.
TEST(PatternSelect, MessagePathFormsOnDocumentAndElements) {
  Ref<Document> doc = load(kMessage);
  Ref<Node> root = doc->selectSingleNode(u"KvornMSG");
  ASSERT_TRUE(root);
  // The same object must come back, not just an equal one: both ways to reach the root element
  // give one node.
  EXPECT_EQ(root.get(), doc->documentElement().get());
  // Index 1 is the second Line directly below the root, the one named b with a nested Line under
  // Sub. Lines inside Sub and Orders are not counted, as the path has just child steps.
  Ref<Node> line1 = doc->selectNodes(u"KvornMSG/Line")->item(1);
  ASSERT_TRUE(line1);

  // Unlike Row, this holds the context node itself, so all the forms run on the one document
  // parsed above.
  struct Form {
    Ref<Node> ctx;
    const char16_t* pattern;
    const char* expected;
  };
  // Relative forms depend on the context and absolute ones do not: "Header" is found from the root
  // element but not from the document, whose only element child is KvornMSG, while
  // "/KvornMSG/Header" works even from line1. With two Item elements the valid subscripts are 0
  // and 1, so "/KvornMSG/Item[2]" is empty and not an error.
  const Form forms[] = {
      // bare tag on the document finds only the root element
      {doc, u"KvornMSG", "KvornMSG"},
      {doc, u"Header", ""},
      {root, u"Header", "Header"},
      // records of the message and of a record set
      {doc, u"KvornMSG/Line", "Line, Line"},
      {doc, u"/KvornMSG/Orders/Line", "Line, Line"},
      {doc, u"/KvornMSG/Line/Sub/Line", "Line"},
      // qualified field and its text, from the document, the root and a record
      {doc, u"/KvornMSG/Header/Date", "Date=2024-01-02"},
      {root, u"/KvornMSG/Header/Date/text()", "'2024-01-02'"},
      {line1, u"/KvornMSG/Header/Date/text()", "'2024-01-02'"},
      {line1, u"/KvornMSG/Header", "Header"},
      // '//' in the middle: any depth below the root
      {root, u"/KvornMSG//Header/Date", "Date=2024-01-02"},
      {root, u"/KvornMSG//Line/Name", "Name=a, Name=b, Name=c"},
      {root, u"/KvornMSG//Id", "Id=1, Id=2"},
      // relative paths in record context
      {line1, u"Name/text()", "'b'"},
      {line1, u"Price/@cur", "@cur=USD"},
      {line1, u"Sub/Line/Name", "Name=c"},
      {line1, u"Header", ""},
      // indexed steps and the creation walk's sibling count
      {root, u"/KvornMSG/Item[1]/Qty", "Qty=2"},
      {root, u"/KvornMSG/Item", "Item, Item"},
      {root, u"/KvornMSG/Item[2]", ""},
      {doc, u"/KvornMSG/Line[0]/Price/@cur", "@cur=EUR"},
      {doc, u"/KvornMSG", "KvornMSG"},
      {doc, u"/KvornMSGX/a", ""},
  };
  for (const Form& f : forms) {
    Ref<NodeList> list = f.ctx->selectNodes(f.pattern);
    EXPECT_EQ(labels(list), f.expected) << ToUtf8(f.pattern);
    EXPECT_EQ(f.ctx->selectSingleNode(f.pattern).get(), list->item(0).get()) << ToUtf8(f.pattern);
  }
}

// A detached element has an owner document but no parent. Relative patterns therefore stay within
// its subtree, and patterns starting with '/' or '//' leave it for the tree of the document.
TEST(PatternSelect, DetachedElementsUseTheirOwnSubtreeAndTheOwnerDocument) {
  Ref<Document> doc = load(kMessage);
  // The element is created by the document but not appended to it, and everything below hangs on
  // this reference.
  Ref<Node> line = doc->createElement(u"Line");
  // appendChild returns the node it was given, so name is the new Name element and not its parent.
  Ref<Node> name = line->appendChild(doc->createElement(u"Name"));
  name->appendChild(doc->createTextNode(u"new"));
  Ref<Node> price = line->appendChild(doc->createElement(u"Price"));
  Ref<Node> cur = doc->createAttribute(u"cur");
  cur->nodeValue(u"CHF");
  price->attributes()->setNamedItem(cur);

  EXPECT_EQ(labels(line->selectNodes(u"Name/text()")), "'new'");
  EXPECT_EQ(labels(line->selectNodes(u"Price/@cur")), "@cur=CHF");
  EXPECT_EQ(labels(line->selectNodes(u".//text()")), "'new'");
  // The top of a detached subtree has no parent, so '..' selects nothing. One level down it works,
  // as the next check shows by climbing from Name back to Line.
  EXPECT_EQ(labels(line->selectNodes(u"..")), "");
  EXPECT_EQ(labels(line->selectNodes(u"Name/..")), "Line");
  // Absolute patterns look at the owner document's tree, not at the detached subtree.
  EXPECT_EQ(labels(line->selectNodes(u"/KvornMSG/Header/Date")), "Date=2024-01-02");
  // The name "new" of the detached element is missing from the result although the search starts
  // from that element.
  EXPECT_EQ(labels(line->selectNodes(u"//Name")), "Name=a, Name=b, Name=c");
  EXPECT_EQ(labels(name->selectNodes(u"/")), "#document");
  // A union across the detached subtree and the document: the document's tree comes first.
  EXPECT_EQ(labels(line->selectNodes(u"Name | /KvornMSG/Header")), "Header, Name=new");

  // A deep copy is detached as well.
  Ref<Node> copy = doc->selectSingleNode(u"/KvornMSG/Line[1]")->cloneNode(true);
  // The union names Sub first, yet Name=b comes first in the result: order follows the position in
  // the copied subtree, not the order of the operands.
  EXPECT_EQ(labels(copy->selectNodes(u"Sub/Line/Name | Name")), "Name=b, Name=c");
  // Line[1] is taken per parent: below the root that is the Line named b, Sub has a single Line,
  // and the second Line of Orders has no Name. One result and not two shows that the copy is not
  // searched.
  EXPECT_EQ(labels(copy->selectNodes(u"//Line[1]/Name")), "Name=b");
}

TEST(PatternSelect, NodeListIsASnapshot) {
  Ref<Document> doc = load(kMessage);
  Ref<NodeList> lines = doc->selectNodes(u"KvornMSG/Line");
  ASSERT_EQ(lines->length(), 2);
  Ref<Node> root = doc->documentElement();
  root->appendChild(doc->createElement(u"Line"));
  // One Line was added and one is removed, so a list that followed the document would also have
  // length 2. The length alone proves little; that item 0 is still the removed element is what
  // shows the snapshot.
  Ref<Node> removed = root->removeChild(lines->item(0));
  EXPECT_EQ(lines->length(), 2);
  EXPECT_EQ(lines->item(0).get(), removed.get());
  // An index outside the list gives null at both ends and raises no error, which the comparisons
  // with item(0) of empty lists in other tests rely on.
  EXPECT_EQ(lines->item(-1), nullptr);
  EXPECT_EQ(lines->item(2), nullptr);
  EXPECT_EQ(doc->selectNodes(u"KvornMSG/Line")->length(), 2);
  // The list keeps its nodes alive after the document is released by everyone else.
  Ref<NodeList> names = doc->selectNodes(u"//Name/text()");
  // Every other reference into the tree has to go, the older list included, since any of them
  // could keep nodes alive and hide a missing reference in names.
  root = nullptr;
  removed = nullptr;
  lines = nullptr;
  doc = nullptr;
  ASSERT_EQ(names->length(), 2);
  EXPECT_EQ(names->item(1)->nodeValue(), u"c");
}

// At 200000 levels, a walk that called itself once per level would be likely to exhaust the stack.
// The tree is a single chain of a and b in turn, so every expected count can be worked out by
// hand.
TEST(PatternSelect, DeepDocumentsAreWalkedWithoutRecursion) {
  constexpr int kDepth = 200000;
  Ref<Document> doc = Document::create();
  Ref<Node> e = doc->appendChild(doc->createElement(u"a"));
  Ref<Node> top = e;
  // Level 0 is an a, odd levels are b and even ones a, which gives 100000 of each. The last level,
  // 199999, is a b, and e is left pointing to it.
  for (int i = 1; i < kDepth; ++i)
    e = e->appendChild(doc->createElement(i % 2 ? u"b" : u"a"));
  e->appendChild(doc->createTextNode(u"leaf"));

  EXPECT_EQ(doc->selectNodes(u"//b")->length(), kDepth / 2);
  // Each b lies below many a elements, the deepest below all 100000, and must still be listed
  // once.
  EXPECT_EQ(doc->selectNodes(u"//a//b")->length(), kDepth / 2);
  EXPECT_EQ(labels(doc->selectNodes(u"//text()")), "'leaf'");
  // Every a but the topmost has a b as its parent, hence one less than half. The next check counts
  // the same pairs from the other side: every b but the deepest has an a as its child.
  EXPECT_EQ(doc->selectNodes(u"//b/a")->length(), kDepth / 2 - 1);
  EXPECT_EQ(doc->selectNodes(u"//b[a]")->length(), kDepth / 2 - 1);
  // The last a in document order is at level 199998, directly above the deepest b.
  EXPECT_EQ(doc->selectNodes(u"(//a)[end()]")->item(0).get(), e->parentNode().get());
  EXPECT_EQ(labels(e->selectNodes(u"/a")), "a");
  // Each b is the first b of its own parent, so [0] keeps them all; the first result comes from
  // the b at level 1, whose parent is the top element.
  EXPECT_EQ(doc->selectSingleNode(u"//b[0]/..").get(), top.get());
  EXPECT_EQ(doc->selectNodes(u"//b/..")->length(), kDepth / 2);
}

TEST(PatternThreads, SeparateDocumentsOnSeparateThreads) {
  // Runs on a worker thread and counts failures through the pointer, leaving the assertions to the
  // main thread. Each call builds a document of its own, so no tree is shared.
  auto work = [](int seed, int* failures) {
    Ref<Document> doc = Document::create();
    std::string xml = "<r>";
    for (int i = 0; i < 200; ++i)
      xml += "<i n=\"" + std::to_string(i + seed) + "\"/>";
    xml += "</r>";
    doc->loadXML(FromUtf8(xml));
    for (int round = 0; round < 200; ++round) {
      // The number changes with every round and differs between threads, so new patterns are
      // compiled all the time while others run. With seed 1000 and round 5 the pattern looks for n
      // = 1005; the values run to 1199, so 194 are greater, which is 199 - 5.
      std::u16string p = u"/r/i[@n = " + AsciiToUtf16(std::to_string(seed + round)) + u"]";
      Ref<Node> n = doc->selectSingleNode(p);
      if (!n || doc->selectNodes(u"/r/i[@n > " + AsciiToUtf16(std::to_string(seed + round)) + u"]")
                        ->length() != 199 - round)
        ++*failures;
    }
  };
  // One slot per thread, so no two threads write to the same counter. The array must outlive the
  // threads, which hold pointers into it.
  int failures[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(work, t * 1000, &failures[t]);
  // Joining comes before the counters are read, so that all writes are finished and visible. A
  // std::thread destroyed while still joinable would end the process.
  for (auto& t : threads)
    t.join();
  for (int f : failures)
    EXPECT_EQ(f, 0);
}

} // namespace
