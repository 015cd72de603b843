// Generate, GenerateElement, Revise and Delete in the three contexts: the message, the record
// being built and the current record of a browsed record set.
#include "MessageTestSupport.h"

#include "xmldom/DomErrors.h"

namespace util_KvornXML::testing {
namespace {

using automation::kErrObjectNotSet;

// ---- Generate --------------------------------------------------------------------------

struct WriteCase {
  // Serves as the printed form of the case and as part of its test name, so it must be unique
  // within its table.
  const char* label;
  std::u16string_view xml;
  std::u16string_view tag;
  std::u16string_view content;
  // When false, empty content leaves the message as it is. When true, empty content is written,
  // which adds an empty field or clears an existing one.
  bool force;
  // Compared with the whole serialised message. A field written with empty text is printed with
  // separate opening and closing tags, while one without any child is printed as a single
  // self-closing tag, so the two are told apart.
  std::string expected;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.label;
}

class GenerateInMessageTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(GenerateInMessageTest, WritesTheField) {
  const WriteCase& c = GetParam();
  const auto msg = MessageFrom(c.xml);
  msg->Generate(c.tag, c.content, c.force);
  EXPECT_EQ(Xml(msg), c.expected);
}

// A tag without a slash adds a field beside any of the same name. A path is looked up first: its
// first match gets the content in place of all it held, and missing steps are created. With H/D
// and two H elements holding 1 and 2, writing 9 changes the 1 and leaves the 2. Content is plain
// text, so markup characters come out escaped.
const WriteCase kGenerateCases[] = {
    {"BareTagAppendsANewField", u"<KvornMSG><Name>A</Name></KvornMSG>", u"Name", u"B", false,
     "<KvornMSG><Name>A</Name><Name>B</Name></KvornMSG>"},
    {"PathIsCreatedUnderTheRoot", u"", u"Head/Date", u"A", false,
     "<KvornMSG><Head><Date>A</Date></Head></KvornMSG>"},
    {"PathReplacesSubElements", u"<KvornMSG><Head><Date>d<X/><Y>y</Y></Date></Head></KvornMSG>",
     u"Head/Date", u"x", false, "<KvornMSG><Head><Date>x</Date></Head></KvornMSG>"},
    {"PathWritesTheFirstMatch", u"<KvornMSG><H><D>1</D></H><H><D>2</D></H></KvornMSG>", u"H/D",
     u"9", false, "<KvornMSG><H><D>9</D></H><H><D>2</D></H></KvornMSG>"},
    {"EmptyContentWritesNothing", u"", u"Name", u"", false, "<KvornMSG/>"},
    {"EmptyPathContentWritesNothing", u"<KvornMSG><H><D>1</D></H></KvornMSG>", u"H/D", u"", false,
     "<KvornMSG><H><D>1</D></H></KvornMSG>"},
    {"ForcedEmptyAppendsAnEmptyField", u"", u"Name", u"", true,
     "<KvornMSG><Name></Name></KvornMSG>"},
    {"ForcedEmptyClearsAPath", u"<KvornMSG><H><D>1</D></H></KvornMSG>", u"H/D", u"", true,
     "<KvornMSG><H><D></D></H></KvornMSG>"},
    {"QualifiedPath", u"<KvornMSG><H/></KvornMSG>", u"/KvornMSG/H", u"h", false,
     "<KvornMSG><H>h</H></KvornMSG>"},
    {"AttributePathSetsTheValue", u"<KvornMSG><H id=\"1\"/></KvornMSG>", u"H/@id", u"2", false,
     "<KvornMSG><H id=\"2\"/></KvornMSG>"},
    {"MarkupCharactersAreText", u"", u"A/B", u"<&>", false,
     "<KvornMSG><A><B>&lt;&amp;&gt;</B></A></KvornMSG>"},
};

INSTANTIATE_TEST_SUITE_P(Table, GenerateInMessageTest, ::testing::ValuesIn(kGenerateCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The status is set but no record set has been browsed, so the field goes below the root, after
// the Line. This is not the same as a record set moved past its last record, where the writers
// fail with an object-not-set error.
TEST(GenerateTest, RecordSetModeWithoutAListWritesTheMessage) {
  const auto msg = MessageFrom(u"<KvornMSG><Line><A>1</A></Line></KvornMSG>");
  msg->SetIntStatus(static_cast<int16_t>(stsRecordSet));
  msg->Generate(u"A", u"m");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><A>1</A></Line><A>m</A></KvornMSG>");
}

// A status that selects neither of the record contexts, negative values included, must neither
// fail nor look for a record.
TEST(GenerateTest, OtherModeValuesActAsMessage) {
  for (const int16_t mode : {0, 5, 7, -1}) {
    const auto msg = KvornXml::Create();
    msg->SetIntStatus(mode);
    msg->Generate(u"A/B", u"1");
    EXPECT_EQ(Xml(msg), "<KvornMSG><A><B>1</B></A></KvornMSG>") << "mode " << mode;
  }
}

// A tag of any length is a field name unless it holds a slash, wherever the slash falls: a name
// adds a field beside one of the same name, a path makes its steps (or finds them) below the
// root.
TEST(GenerateTest, TagIsAPathWhereverItsSlashFalls) {
  // Each length is tried first as a plain name, where two calls leave two fields, and then with a
  // slash at each inner position, where the second call overwrites the first.
  for (size_t n = 1; n <= 24; ++n) {
    const std::u16string name(n, u'a');
    const auto fields = KvornXml::Create();
    fields->Generate(name, u"1");
    fields->Generate(name, u"2");
    const std::string a(n, 'a');
    EXPECT_EQ(Xml(fields), "<KvornMSG><" + a + ">1</" + a + "><" + a + ">2</" + a + "></KvornMSG>")
        << "length " << n;
    // The bounds keep the slash off both ends, so each step has at least one character. Lengths 1
    // and 2 have no such position, and length 3 has just one, giving a/a.
    for (size_t at = 1; at + 1 < n; ++at) {
      std::u16string path = name;
      path[at] = u'/';
      const auto msg = KvornXml::Create();
      msg->Generate(path, u"1");
      msg->Generate(path, u"2");
      // The slash takes one character, so the lengths of the steps add up to n - 1. For n = 5 and
      // a slash at 1 they are 1 and 3.
      const std::string outer(at, 'a'), inner(n - at - 1, 'a');
      EXPECT_EQ(Xml(msg), "<KvornMSG><" + outer + "><" + inner + ">2</" + inner + "></" + outer +
                              "></KvornMSG>")
          << "length " << n << ", slash at " << at;
    }
  }
}

// A path whose steps are missing gets its fields, the last one holding the content, for every
// content: characters taken as they are, characters a text node takes after a closer look,
// and characters it refuses (the fields made before the refusal stay, with an empty text),
// for paths of one missing step and of many, below a step found and below the root.
TEST(GenerateTest, MissingStepsOfAPathGetTheContentWhateverItHolds) {
  const std::u16string deep = u"A/B/C/D/E/F/G/H/I/J";
  std::string deepOpen, deepClose;
  // Opening tags are appended and closing tags are put in front, so the last element opened is the
  // first one closed. After A and B the closing text already reads B, then A.
  for (char c = 'A'; c <= 'J'; ++c) {
    deepOpen += std::string("<") + c + ">";
    deepClose = std::string("</") + c + ">" + deepClose;
  }
  // An error of 0 means that the call must succeed. The expected text is checked for the refused
  // rows too, because they still change the message.
  struct Case {
    std::u16string_view source;
    // Some rows view the local string deep, which must therefore outlive the table.
    std::u16string_view path;
    std::u16string_view content;
    int32_t error;
    std::string expected;
  } cases[] = {
      {u"", u"H/D", u"2026-12-22", 0, "<KvornMSG><H><D>2026-12-22</D></H></KvornMSG>"},
      {u"<KvornMSG><H><S>s</S></H></KvornMSG>", u"H/D", u"d", 0,
       "<KvornMSG><H><S>s</S><D>d</D></H></KvornMSG>"},
      {u"", u"H/D", u"a\tb\nc", 0, "<KvornMSG><H><D>a\tb\nc</D></H></KvornMSG>"},
      {u"", u"H/D", u"\U0001F600\uE000\uFFFD", 0,
       "<KvornMSG><H><D>\xF0\x9F\x98\x80\xEE\x80\x80\xEF\xBF\xBD</D></H></KvornMSG>"},
      {u"", u"H/D", u"a\x01", xmldom::kErrDomInvalidCharacter,
       "<KvornMSG><H><D></D></H></KvornMSG>"},
      {u"<KvornMSG><H/></KvornMSG>", u"H/D", u"\xFFFE", xmldom::kErrDomInvalidCharacter,
       "<KvornMSG><H><D></D></H></KvornMSG>"},
      {u"", deep, u"x", 0, "<KvornMSG>" + deepOpen + "x" + deepClose + "</KvornMSG>"},
      {u"", deep, u"\x02", xmldom::kErrDomInvalidCharacter,
       "<KvornMSG>" + deepOpen + deepClose + "</KvornMSG>"},
  };
  for (const Case& c : cases) {
    const auto msg = MessageFrom(c.source);
    // Rows that succeed and rows that fail share one path through the loop. The 0 remains when
    // nothing is thrown, so a missing error shows up as a mismatch in the comparison below.
    int32_t error = 0;
    try {
      msg->Generate(c.path, c.content);
    } catch (const automation::Error& e) {
      error = e.Number();
      EXPECT_FALSE(e.Description().empty());
    }
    EXPECT_EQ(error, c.error) << U8(c.path) << " " << U8(c.content);
    // After a refusal the steps already created are still there, with no content in the last one.
    // Generate does not roll them back.
    EXPECT_EQ(Xml(msg), c.expected) << U8(c.path) << " " << U8(c.content);
  }
}

// ---- GenerateElement -----------------------------------------------------------------------

TEST(GenerateElementTest, EmptyContentReturnsNoElement) {
  // Without force, empty content adds nothing and the result is null, so callers have to test it
  // before use.
  const auto msg = KvornXml::Create();
  EXPECT_FALSE(msg->GenerateElement(u"Name", u"", false));
  EXPECT_EQ(Xml(msg), "<KvornMSG/>");
}

// Forced empty content does yield an element, in contrast to the unforced call.
TEST(GenerateElementTest, ReturnsTheLiveAppendedElement) {
  const auto msg = MessageFrom(u"<KvornMSG><Name>a</Name></KvornMSG>");
  const auto forced = msg->GenerateElement(u"Name", u"", true);
  ASSERT_TRUE(forced);
  EXPECT_EQ(U8(forced->nodeName()), "Name");
  const auto element = msg->GenerateElement(u"Group", u"g");
  ASSERT_TRUE(element);
  // The child is added through the returned handle and then appears in the message, which shows
  // that the handle is the element in the tree and not a copy.
  element->appendChild(element->ownerDocument()->createElement(u"Sub"));
  EXPECT_EQ(Xml(msg), "<KvornMSG><Name>a</Name><Name></Name><Group>g<Sub/></Group></KvornMSG>");
}

// A tag is taken whole as the element's name; names the DOM refuses are its error, and the
// message is unchanged.
TEST(GenerateElementTest, RefusedNamesLeaveTheMessageUnchanged) {
  // Head/Date is a path for Generate, but here it is an element name with an illegal character.
  // The content is not empty, since empty content without force would return no element and raise
  // nothing.
  for (const std::u16string_view tag : {u"Head/Date", u"1abc", u"a b", u"", u"@id"}) {
    const auto msg = MessageFrom(u"<KvornMSG><A>1</A></KvornMSG>");
    const automation::Error e = ErrorRaisedBy([&] { (void)msg->GenerateElement(tag, u"x"); });
    EXPECT_EQ(e.Number(), xmldom::kErrDomInvalidName) << U8(tag) << ": " << e.what();
    EXPECT_FALSE(e.Description().empty());
    EXPECT_EQ(Xml(msg), "<KvornMSG><A>1</A></KvornMSG>");
  }
}

// ---- Revise ------------------------------------------------------------------------------

class ReviseInMessageTest : public ::testing::TestWithParam<WriteCase> {};

// Uses the same case type as Generate, so rows of the two tables can be compared directly.
TEST_P(ReviseInMessageTest, ReplacesTheValue) {
  const WriteCase& c = GetParam();
  const auto msg = MessageFrom(c.xml);
  msg->Revise(c.tag, c.content, c.force);
  EXPECT_EQ(Xml(msg), c.expected);
}

// Revise prefers a field that has text and replaces only that text: with an empty Name followed by
// one holding t, the second one is changed. If no match has text, the first match gets the value
// as its whole content, which drops sub-elements such as S. If nothing matches, the field is
// created. Unlike Generate, a bare tag does not add a second field when one exists.
const WriteCase kReviseCases[] = {
    {"MissingPathIsCreated", u"", u"Head/Date", u"x", false,
     "<KvornMSG><Head><Date>x</Date></Head></KvornMSG>"},
    {"OnlyTheTextNodeChanges", u"<KvornMSG><Head><Date>d<Sub>s</Sub></Date></Head></KvornMSG>",
     u"Head/Date", u"x", false, "<KvornMSG><Head><Date>x<Sub>s</Sub></Date></Head></KvornMSG>"},
    {"ElementWithoutTextGetsWholeContent", u"<KvornMSG><H><D><Sub/></D></H></KvornMSG>", u"H/D",
     u"x", false, "<KvornMSG><H><D>x</D></H></KvornMSG>"},
    {"EmptyContentWritesNothing", u"<KvornMSG><A>1</A></KvornMSG>", u"A", u"", false,
     "<KvornMSG><A>1</A></KvornMSG>"},
    {"ForcedEmptyClears", u"<KvornMSG><A>1</A></KvornMSG>", u"A", u"", true,
     "<KvornMSG><A></A></KvornMSG>"},
    // Bare tags: a field with text keeps its other children; only its text is replaced.
    {"BareTagWithText", u"<KvornMSG><Name>a<S/></Name></KvornMSG>", u"Name", u"b", false,
     "<KvornMSG><Name>b<S/></Name></KvornMSG>"},
    {"BareTagFirstFieldWithText", u"<KvornMSG><Name/><Name>t</Name></KvornMSG>", u"Name", u"b",
     false, "<KvornMSG><Name/><Name>b</Name></KvornMSG>"},
    // A bare field without a text node is set, and a missing one is added (these failed with
    // 91 when the bare tag was looked up on the document).
    {"BareTagMissingIsAdded", u"<KvornMSG><A>1</A></KvornMSG>", u"Name", u"b", false,
     "<KvornMSG><A>1</A><Name>b</Name></KvornMSG>"},
    {"BareTagEmptyFieldIsSet", u"<KvornMSG><Name/><Name/></KvornMSG>", u"Name", u"b", false,
     "<KvornMSG><Name>b</Name><Name/></KvornMSG>"},
    {"BareTagWithOnlySubElements", u"<KvornMSG><Name><S/></Name></KvornMSG>", u"Name", u"b", false,
     "<KvornMSG><Name>b</Name></KvornMSG>"},
    {"BareTagForcedEmptyIsAdded", u"", u"Name", u"", true, "<KvornMSG><Name></Name></KvornMSG>"},
    {"BareRootNameIsAFieldNotTheRoot", u"<KvornMSG><A>1</A></KvornMSG>", u"KvornMSG", u"b", false,
     "<KvornMSG><A>1</A><KvornMSG>b</KvornMSG></KvornMSG>"},
};

INSTANTIATE_TEST_SUITE_P(Table, ReviseInMessageTest, ::testing::ValuesIn(kReviseCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The test only requires that the error is something other than object-not-set, and that the
// failed attempt to add the field leaves nothing behind.
TEST(ReviseTest, BareTagRefusedNameIsTheDomError) {
  const auto msg = MessageFrom(u"<KvornMSG><A>1</A></KvornMSG>");
  const automation::Error e = ErrorRaisedBy([&] { msg->Revise(u"1abc", u"x"); });
  EXPECT_NE(e.Number(), kErrObjectNotSet) << e.what();
  EXPECT_EQ(Xml(msg), "<KvornMSG><A>1</A></KvornMSG>");
}

// ---- Delete ------------------------------------------------------------------------------

TEST(DeleteTest, MessageContextWritesBackAndLeavesAnEmptyText) {
  // Delete takes its argument by reference and stores the qualified path in it, so a caller that
  // reuses the string afterwards sees the longer form.
  const auto msg = MessageFrom(u"<KvornMSG><Head><Date>1</Date><X/><Date>2</Date></Head>"
                               u"</KvornMSG>");
  std::u16string tag = u"Head/Date";
  msg->Delete(tag);
  EXPECT_EQ(U8(tag), "/KvornMSG/Head/Date");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Head><X/><Date>2</Date></Head></KvornMSG>");
  // The serialised form cannot show the empty text that takes the place of the removed Date.
  // Counted through the DOM, Head still has three children: the empty text, X and the second Date.
  const auto head = msg->cloneNode()->firstChild();
  ASSERT_EQ(head->childNodes()->length(), 3);
  EXPECT_EQ(head->firstChild()->nodeType(), xmldom::NodeType::Text);
  EXPECT_EQ(head->firstChild()->nodeValue(), u"");

  // The string now holds the qualified path. Qualifying leaves a path with that prefix alone, so
  // the repeated call looks for the same field.
  msg->Delete(tag); // the next match
  EXPECT_EQ(Xml(msg), "<KvornMSG><Head><X/></Head></KvornMSG>");
  msg->Delete(tag); // none left
  EXPECT_EQ(Xml(msg), "<KvornMSG><Head><X/></Head></KvornMSG>");
  // Two empty texts now surround X. The last call found no match and so added no further one.
  EXPECT_EQ(msg->cloneNode()->firstChild()->childNodes()->length(), 3);
}

// A path without a match is not an error for Delete, in contrast to RevisePath, which raises
// node-not-found.
TEST(DeleteTest, NothingMatchesNothingChanges) {
  for (const std::u16string_view tag : {u"Nope", u"A/Nope", u""}) {
    const auto msg = MessageFrom(u"<KvornMSG><A>1</A></KvornMSG>");
    // A string variable gives Delete something it can write back to.
    std::u16string arg(tag);
    msg->Delete(arg);
    EXPECT_EQ(Xml(msg), "<KvornMSG><A>1</A></KvornMSG>") << U8(tag);
  }
  const auto msg = MessageFrom(u"<KvornMSG><A>1</A></KvornMSG>");
  // Called without an argument, Delete has no field to look for and leaves the message alone.
  msg->Delete();
  EXPECT_EQ(Xml(msg), "<KvornMSG><A>1</A></KvornMSG>");
}

// In the DOM an attribute has an owner element but no parent node. Delete removes a node through
// its parent, so a path that selects an attribute ends in an object-not-set error and the
// attribute stays.
TEST(DeleteTest, AnAttributeHasNoParentToDeleteFrom) {
  const auto msg = MessageFrom(u"<KvornMSG><A id=\"1\">a</A></KvornMSG>");
  const automation::Error e = ErrorRaisedBy([&] { msg->Delete(u"A/@id"); });
  EXPECT_EQ(e.Number(), kErrObjectNotSet);
  EXPECT_EQ(Xml(msg), "<KvornMSG><A id=\"1\">a</A></KvornMSG>");
}

// ---- Bad input -----------------------------------------------------------------------------

struct BadPathCase {
  const char* label;
  std::u16string_view tag;
  // The number the DOM error must carry, kept per row so that a pattern refused for another reason
  // can be added.
  int32_t error;
};

void PrintTo(const BadPathCase& c, std::ostream* os) {
  *os << c.label;
}

class MalformedPathTest : public ::testing::TestWithParam<BadPathCase> {};

// The writers hand a malformed pattern to the DOM, which refuses it saying where; nothing
// has been changed by then. (Revise would otherwise read "A/" + "/text()" as any text below A.)
TEST_P(MalformedPathTest, WritersFailWithTheDomErrorAndChangeNothing) {
  const BadPathCase& c = GetParam();
  using Write = void (*)(_KvornXml&, std::u16string_view);
  // GenerateElement is absent because it takes its tag as a name and reports an invalid name, not
  // an invalid pattern. The content passed is not empty, as Generate and Revise write nothing for
  // empty content without force.
  const Write writes[] = {
      [](_KvornXml& m, std::u16string_view t) { m.Generate(t, u"1"); },
      [](_KvornXml& m, std::u16string_view t) { m.Revise(t, u"1"); },
      [](_KvornXml& m, std::u16string_view t) { m.Delete(t); },
      [](_KvornXml& m, std::u16string_view t) { m.GenerateAttribute(t, u"id", u"1"); },
      [](_KvornXml& m, std::u16string_view t) { m.RevisePath(t, u"X"); },
  };
  // A fresh message for each writer ties any change to the call that made it.
  for (const Write write : writes) {
    const auto msg = MessageFrom(u"<KvornMSG><A><B>b</B></A></KvornMSG>");
    const automation::Error e = ErrorRaisedBy([&] { write(*msg, c.tag); });
    // The description is searched for the tag and not compared whole, because the path is
    // qualified on the way: A/ is reported inside a longer text.
    EXPECT_EQ(e.Number(), c.error) << e.what();
    // The description names the pattern that was refused.
    EXPECT_NE(U8(e.Description()).find(U8(c.tag)), std::string::npos) << e.what();
    EXPECT_EQ(Xml(msg), "<KvornMSG><A><B>b</B></A></KvornMSG>");
  }
}

// Each tag holds a slash, which makes Generate treat it as a path. Without one, Generate would
// take the text as the name of a new field and not as a pattern to look up.
const BadPathCase kBadPaths[] = {
    {"EndsInSlash", u"A/", xmldom::kErrDomInvalidPattern},
    {"UnclosedBracket", u"A/B[1", xmldom::kErrDomInvalidPattern},
    {"UnopenedBracket", u"A/B]", xmldom::kErrDomInvalidPattern},
    {"EmptySubscript", u"A/B[]", xmldom::kErrDomInvalidPattern},
    {"EmptyStep", u"A///B", xmldom::kErrDomInvalidPattern},
};

INSTANTIATE_TEST_SUITE_P(Table, MalformedPathTest, ::testing::ValuesIn(kBadPaths),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace util_KvornXML::testing
