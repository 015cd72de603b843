// Scripts driving the library's message objects and DOM nodes through the binary.
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

namespace {

using kvornxml_test::RunScript;
using kvornxml_test::ToolResult;

const std::string kNew = "Set m = CreateObject(\"util_KvornXML.KvornXml\")\n";

TEST(ScriptObjects, TheLanguageGuideExampleRuns) {
  ToolResult r = RunScript(kNew + R"(m.Generate "Header/Date", "2026-12-22"
For i = 1 To 3
  m.AddNew
  m.Generate "Id", i
  m.Generate "Qty", i * 10
  m.Update
Next
Print m.GetXML()
m.MoveFirst
Do Until m.IsEOF()
  Print m.Query("Id"), m.QueryInt("Qty") + 1
  m.MoveNext
Loop
m.SetIntStatus 1    ' back to the whole message
p = "Header/Date"
m.Delete p
Print p        ' /KvornMSG/Header/Date
)");
  EXPECT_EQ(r.status, 0) << r.err;
  // A Qty of 20 prints as 21 because the script adds 1 to what QueryInt returns. The last line
  // shows that Delete rewrote p from the relative path to the absolute one.
  EXPECT_EQ(r.out, "<KvornMSG><Header><Date>2026-12-22</Date></Header>"
                   "<Line><Id>1</Id><Qty>10</Qty></Line><Line><Id>2</Id><Qty>20</Qty></Line>"
                   "<Line><Id>3</Id><Qty>30</Qty></Line></KvornMSG>\n"
                   "1 11\n2 21\n3 31\n/KvornMSG/Header/Date\n");
}

// A plain variable is passed by reference and comes back holding the absolute path. Extra
// parentheses, as in (q), or an expression such as e & "" pass a temporary, so the variable keeps
// its text although the call still takes effect.
TEST(ScriptObjects, ByRefArgumentsAreWrittenBackThroughDeleteAndExtractMRS) {
  ToolResult r = RunScript(
      kNew +
      R"(m.loadXML "<KvornMSG><Header><Date>d</Date><Items><Line><Sku>A</Sku></Line></Items></Header></KvornMSG>"
p = "Header/Items"
Set x = m.ExtractMRS(p)
Print p, x.GetCount(), TypeName(x), x.Query("Sku")
q = "Header/Items"
Set y = m.ExtractMRS((q))
Print q
t = "Items"
Set z = m.ExtractMRS(t)
Print t
e = "Header/Date"
m.Delete e & ""
Print e, "<" & m.Query("Header/Date") & ">"
m.Delete e
Print e
f = "Header/Items"
Call m.Delete(f)
Print f, m.GetXML()
)");
  EXPECT_EQ(r.status, 0) << r.err;
  // t stays "Items" because that element sits under Header, not directly under the root. The empty
  // <> proves that the first Delete removed Date, yet the second one still rewrites e.
  EXPECT_EQ(r.out, "/KvornMSG/Header/Items 1 KvornXml A\n"
                   "Header/Items\n"
                   "Items\n"
                   "Header/Date <>\n"
                   "/KvornMSG/Header/Date\n"
                   "/KvornMSG/Header/Items <KvornMSG><Header></Header></KvornMSG>\n");
}

TEST(ScriptObjects, LibraryErrorsUnderOnErrorResumeNext) {
  ToolResult r = RunScript(kNew + R"(On Error Resume Next
m.MoveNext
Print Err.Number, Err.Source, Err.Description
Err.Clear
x = m.Tags(5)
Print Err.Number, Err.Source, Err.Description
Err.Clear
m.SetIntStatus 4
x = m.Query("Id")
Print Hex(Err.Number), Err.Description
m.NoSuchMember
Print Err.Number, Err.Description
m.Generate "A"
Print Err.Number
m.AppendSibling Nothing
Print Err.Number, Err.Description
)");
  EXPECT_EQ(r.status, 0) << r.err;
  // -2147219504 is 0x800407D0, which is vbObjectError plus 2000; Hex shows the same number
  // unsigned. The later failures need no Err.Clear, since each one overwrites Err. Status 0 holds
  // because every error was resumed.
  EXPECT_EQ(r.out, "-2147219504 util_KvornXML.KvornXml Error: Already in the EOF!\n"
                   "91 KvornXML.Tags() Tag Index out of range!\n"
                   "800407D0 Error: Already in the EOF!\n"
                   "438 Object doesn't support this property or method: 'NoSuchMember'\n"
                   "450\n"
                   "91 Object variable or With block variable not set\n");
}

TEST(ScriptObjects, AnUnhandledLibraryErrorIsReportedWithItsSource) {
  ToolResult r = RunScript(kNew + "Print \"before\"\nm.MovePrev\nPrint \"after\"\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "before\n");
  EXPECT_EQ(r.err, "<stdin>:3: error -2147219503 (0x800407D1) in util_KvornXML.KvornXml: "
                   "Error: Already in the BOF!\n");
}

TEST(ScriptObjects, DomNodesAreDispatchable) {
  ToolResult r = RunScript(kNew + R"(Set e = m.GenerateElement("Name", "abc")
Print TypeName(e), e, e.nodeName, e.text
Set c = m.cloneNode()
Print c.nodeName, c.childNodes.length, c.xml
Print IsObject(e), e Is Nothing
)");
  EXPECT_EQ(r.status, 0) << r.err;
  // Printing an object gives its type name in brackets. The clone made without an argument still
  // has its child, so cloneNode copies deeply by default, and it shows that GenerateElement had
  // put Name into the message.
  EXPECT_EQ(r.out, "IXMLDOMElement [IXMLDOMElement] Name abc\n"
                   "KvornMSG 1 <KvornMSG><Name>abc</Name></KvornMSG>\n"
                   "True False\n");
}

TEST(ScriptObjects, PropertiesOptionalArgumentsAndObjectArguments) {
  ToolResult r = RunScript(kNew + R"(m.XML = "<A>1</A><B>2</B>"
Print m.XML, m.TagsCount
Print m.Tags(1), m.Tags(1, ), m.Tags(1, elTag_Value)
m.Generate "A", "", True
Print m.GetXML()
Set other = CreateObject("util_KvornXML.KvornXml")
other.AddNew
other.Generate "Id", 7
other.Update
m.MergeMRS "Orders", other
Print m.GetMRSCount("/KvornMSG/Orders"), TypeName(m.GetMRSCount("/KvornMSG/Orders"))
Print m, other Is m, m Is m
)");
  EXPECT_EQ(r.status, 0) << r.err;
  // The assigned XML has no single root, so it comes back wrapped in KvornMSG. Tags counts from 0,
  // so Tags(1) is B, and an omitted second argument acts like none. With True, Generate adds a
  // second A after B and leaves the first one as it was.
  EXPECT_EQ(r.out, "<KvornMSG><A>1</A><B>2</B></KvornMSG> 2\n"
                   "B B 2\n"
                   "<KvornMSG><A>1</A><B>2</B><A></A></KvornMSG>\n"
                   "1 Long\n"
                   "[KvornXml] False True\n");
}

} // namespace
