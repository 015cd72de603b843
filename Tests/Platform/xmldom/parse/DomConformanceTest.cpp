// The XML conformance suite (shared/xmlconf), run through Document::load from the files on
// disk. The parser reads XML 1.0 fifth edition without namespace processing and never opens an
// external entity. Counted by edition:
// - fifth edition: every test of XML 1.0 (or its errata) for version 1.0 (or any) and the fifth
//   edition (or every edition) that needs no external entity. Its verdicts must all be right:
//   not-wf documents refused, valid and invalid ones accepted (the parser does not validate);
//   and every valid or invalid one with an expected output must give that canonical form,
//   loaded from its file, from its text and from the DOM's own serialization, allowing only
//   for the white space the DOM's rule drops (a blank text between markup) and for the XML
//   declaration the DOM keeps;
// - editions 1 to 4: the same for the tests of those editions, counted and shown; a verdict
//   there may be wrong only for a test that is not one of the fifth edition's (the fifth
//   widened the characters of names).
// Namespace rules, XML 1.1, external entities and optional errors are counted only.
#include "XmlTestSupport.h"
#include "xmldom/Dom.h"
#include "xmldom/NodeInternals.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace xmldom;

namespace {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cols;
  std::string col;
  std::istringstream in(line);
  while (std::getline(in, col, '\t'))
    cols.push_back(col);
  if (!line.empty() && line.back() == '\t')
    cols.emplace_back();
  return cols;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of a file for loadXML: UTF-8, or UTF-16 with a byte order mark; false for another
// encoding.
bool fileText(const std::string& bytes, std::u16string& text) {
  if (bytes.size() >= 2 && (static_cast<unsigned char>(bytes[0]) == 0xFF ||
                            static_cast<unsigned char>(bytes[0]) == 0xFE)) {
    const bool little = static_cast<unsigned char>(bytes[0]) == 0xFF;
    text.clear();
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      unsigned a = static_cast<unsigned char>(bytes[i]),
               b = static_cast<unsigned char>(bytes[i + 1]);
      text += static_cast<char16_t>(little ? a | (b << 8) : b | (a << 8));
    }
    return true;
  }
  try {
    text = automation::FromUtf8(bytes);
    return true;
  } catch (const automation::Error&) {
    return false;
  }
}

// The canonical form of a document (the suite's: no declaration, comment or document type but
// its notations, elements as start and end tags, attributes in the order of their names,
// characters escaped as below), in UTF-16.
void escape(std::u16string& out, std::u16string_view s) {
  static constexpr std::pair<char16_t, std::u16string_view> kEscapes[] = {
      {u'&', u"&amp;"}, {u'<', u"&lt;"},   {u'>', u"&gt;"},   {u'"', u"&quot;"},
      {u'\t', u"&#9;"}, {u'\n', u"&#10;"}, {u'\r', u"&#13;"},
  };
  for (char16_t c : s) {
    const auto* e = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                 [c](const auto& k) { return k.first == c; });
    if (e != std::end(kEscapes))
      out += e->second;
    else
      out += c;
  }
}

std::u32string codePoints(std::u16string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out += c;
  }
  return out;
}

// The processing instructions of an internal subset (which the DOM keeps as the text the
// document spells), in the canonical form's way; literals and comments are skipped over.
void subsetPIs(std::u16string& out, std::u16string_view s) {
  size_t i = 0;
  char16_t quote = 0;
  while (i < s.size()) {
    if (quote) {
      quote = s[i] == quote ? 0 : quote;
      ++i;
    } else if (s.substr(i, 4) == u"<!--") {
      i = std::min(s.size(), s.find(u"-->", i + 4) + 3);
    } else if (s.substr(i, 2) == u"<?") {
      const size_t end = std::min(s.size(), s.find(u"?>", i + 2));
      size_t t = i + 2;
      while (t < end && s[t] != u' ' && s[t] != u'\t' && s[t] != u'\n' && s[t] != u'\r')
        ++t;
      size_t d = t;
      while (d < end && (s[d] == u' ' || s[d] == u'\t' || s[d] == u'\n' || s[d] == u'\r'))
        ++d;
      std::u16string data(s.substr(d, end - d));
      // Line ends as a load gives them.
      std::u16string normal;
      for (size_t k = 0; k < data.size(); ++k)
        if (data[k] != u'\r')
          normal += data[k];
        else if (k + 1 >= data.size() || data[k + 1] != u'\n')
          normal += u'\n';
      out += u"<?" + std::u16string(s.substr(i + 2, t - i - 2)) + u" " + normal + u"?>";
      i = end + 2;
    } else {
      if (s[i] == u'"' || s[i] == u'\'')
        quote = s[i];
      ++i;
    }
  }
}

// The notations of a document type, as the second canonical form lists them, after the
// processing instructions of its internal subset.
void notations(std::u16string& out, const Node* doctype) {
  const DocTypeData* dt = NodeInternals::docType(const_cast<Node*>(doctype));
  if (!dt)
    return;
  subsetPIs(out, dt->internalSubset);
  if (dt->notations.empty())
    return;
  std::vector<const NotationData*> sorted;
  for (const NotationData& nd : dt->notations)
    sorted.push_back(&nd);
  std::sort(sorted.begin(), sorted.end(), [](const NotationData* a, const NotationData* b) {
    return codePoints(a->name) < codePoints(b->name);
  });
  out += u"<!DOCTYPE " + doctype->rawName()->qname + u" [\n";
  for (const NotationData* nd : sorted) {
    out += u"<!NOTATION " + nd->name;
    if (nd->hasPublic) {
      out += u" PUBLIC '" + nd->publicId + u"'";
      if (nd->hasSystem)
        out += u" '" + nd->systemId + u"'";
    } else {
      out += u" SYSTEM '" + nd->systemId + u"'";
    }
    out += u">\n";
  }
  out += u"]>\n";
}

// Where the white-space rule may have dropped a text beside a CDATA section: the canonical form
// joins a CDATA section and the text around it into one run, so the white space dropped shows
// there as part of a longer run. Marked with kMayDrop for the comparison.
constexpr char16_t kMayDrop = 1;
bool mayHaveDropped(const Node* cdata, const Node* beside) {
  if (beside &&
      (beside->nodeType() == NodeType::Text || beside->nodeType() == NodeType::CDataSection))
    return false;
  const Node* parent = cdata->rawParent();
  bool markup = false;
  for (const Node* c = parent->rawFirstChild(); c; c = c->rawNextSibling())
    markup = markup || c->nodeType() == NodeType::Element || c->nodeType() == NodeType::Comment ||
             c->nodeType() == NodeType::ProcessingInstruction;
  if (!markup)
    return false;
  for (const Node* e = parent; e && e->nodeType() == NodeType::Element; e = e->rawParent())
    for (const Node* a = e->rawFirstAttribute(); a; a = a->rawNextSibling())
      if (a->rawName()->qname == u"xml:space")
        return a->rawValue() != u"preserve";
  return true;
}

std::u16string canonical(const Document& d) {
  std::u16string out;
  // The tree, walked without recursion.
  const Node* n = d.rawFirstChild();
  while (n) {
    bool down = false;
    switch (n->nodeType()) {
    case NodeType::DocumentType:
      notations(out, n);
      break;
    case NodeType::Element: {
      out += u"<" + n->rawName()->qname;
      std::vector<std::pair<std::u32string, const Node*>> attrs;
      for (const Node* a = n->rawFirstAttribute(); a; a = a->rawNextSibling())
        attrs.emplace_back(codePoints(a->rawName()->qname), a);
      std::sort(attrs.begin(), attrs.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [key, a] : attrs) {
        out += u" " + a->rawName()->qname + u"=\"";
        escape(out, a->rawValue());
        out += u"\"";
      }
      out += u">";
      down = n->rawFirstChild() != nullptr;
      if (!down)
        out += u"</" + n->rawName()->qname + u">";
      break;
    }
    case NodeType::CDataSection:
      if (mayHaveDropped(n, n->rawPreviousSibling()))
        out += kMayDrop;
      escape(out, n->rawValue());
      if (mayHaveDropped(n, n->rawNextSibling()))
        out += kMayDrop;
      break;
    case NodeType::Text:
      escape(out, n->rawValue());
      break;
    case NodeType::ProcessingInstruction:
      if (n->rawName()->qname != u"xml") // the declaration the DOM keeps
        out += u"<?" + n->rawName()->qname + u" " + std::u16string(n->rawValue()) + u"?>";
      break;
    default:
      break;
    }
    if (down) {
      n = n->rawFirstChild();
      continue;
    }
    while (n && !n->rawNextSibling()) {
      n = n->rawParent();
      if (n && n->nodeType() == NodeType::Element)
        out += u"</" + n->rawName()->qname + u">";
      else
        n = nullptr; // back at the document
    }
    if (n)
      n = n->rawNextSibling();
  }
  return out;
}

// Whether the canonical form of a tree (UTF-8, with the marks of kMayDrop) is the expected one:
// the same, but where a mark stands the expected form may hold white space the tree dropped.
bool sameCanonical(const std::string& got, const std::string& expected) {
  size_t e = 0;
  for (size_t g = 0; g < got.size(); ++g) {
    if (got[g] == static_cast<char>(kMayDrop)) {
      for (;;) {
        if (e < expected.size() && expected[e] == ' ')
          ++e;
        else if (expected.compare(e, 4, "&#9;") == 0)
          e += 4;
        else if (expected.compare(e, 5, "&#10;") == 0 || expected.compare(e, 5, "&#13;") == 0)
          e += 5;
        else
          break;
      }
      continue;
    }
    if (e >= expected.size() || expected[e] != got[g])
      return false;
    ++e;
  }
  return e == expected.size();
}

// The expected canonical form with the DOM's white-space rule applied: a text that is all white
// space is dropped where its element also has element or PI children, unless xml:space
// "preserve" is in force. The canonical form is regular enough to be read by its tags.
std::string applyWhiteSpaceRule(const std::string& c) {
  struct Open {
    bool markup = false;                           // has an element or PI child
    bool preserve = false;                         // xml:space="preserve" in force
    std::vector<std::pair<size_t, size_t>> blanks; // white-space-only text runs
  };
  std::vector<Open> stack(1);
  std::vector<std::pair<size_t, size_t>> drop;
  auto blank = [](std::string_view t) {
    for (size_t i = 0; i < t.size();) {
      if (t[i] == ' ') {
        ++i;
      } else if (t.compare(i, 4, "&#9;") == 0 || t.compare(i, 5, "&#10;") == 0 ||
                 t.compare(i, 5, "&#13;") == 0) {
        i = t.find(';', i) + 1;
      } else {
        return false;
      }
    }
    return true;
  };
  auto close = [&](Open& o) {
    if (o.markup && !o.preserve)
      drop.insert(drop.end(), o.blanks.begin(), o.blanks.end());
  };
  size_t i = 0;
  while (i < c.size()) {
    if (c[i] != '<') {
      size_t e = c.find('<', i);
      if (e == std::string::npos)
        e = c.size();
      if (stack.size() > 1 && blank(std::string_view(c).substr(i, e - i)))
        stack.back().blanks.emplace_back(i, e);
      i = e;
      continue;
    }
    size_t e = c.find('>', i);
    std::string_view tag = std::string_view(c).substr(i, e + 1 - i);
    if (tag.rfind("<!DOCTYPE", 0) == 0) {
      e = c.find("]>", i) + 1;
    } else if (tag.rfind("<?", 0) == 0) {
      e = c.find("?>", i) + 1;
      stack.back().markup = true;
    } else if (tag.rfind("</", 0) == 0) {
      close(stack.back());
      stack.pop_back();
    } else {
      stack.back().markup = true;
      Open o;
      o.preserve = stack.back().preserve;
      if (tag.find(" xml:space=\"preserve\"") != std::string_view::npos)
        o.preserve = true;
      else if (tag.find(" xml:space=\"default\"") != std::string_view::npos)
        o.preserve = false;
      stack.push_back(o);
    }
    i = e + 1;
  }
  std::string out;
  size_t at = 0;
  std::sort(drop.begin(), drop.end());
  for (const auto& [a, b] : drop) {
    out.append(c, at, a - at);
    at = b;
  }
  out.append(c, at, std::string::npos);
  return out;
}

struct Count {
  int run = 0, right = 0, canonicalRun = 0, canonicalSame = 0;
};

} // namespace

TEST(DomConformance, VerdictsAndCanonicalFormsByEdition) {
  std::filesystem::path dir = xmldom_test::suiteDir();
  if (dir.empty())
    GTEST_SKIP() << "the conformance suite (shared/xmlconf, or $KVORN_XMLCONF) is not found";

  // id -> recommendation, version, edition
  std::map<std::string, std::vector<std::string>> meta;
  {
    std::ifstream in(dir / "tests-meta.tsv");
    for (std::string line; std::getline(in, line);) {
      auto cols = split(line);
      if (cols.size() >= 4)
        meta[cols[0]] = cols;
    }
  }
  std::map<std::string, Count> fifth, older;
  std::map<std::string, int> informational;
  std::vector<std::string> olderWrong;
  std::ifstream in(dir / "tests.tsv");
  for (std::string line; std::getline(in, line);) {
    auto cols = split(line);
    ASSERT_GE(cols.size(), 5u) << line;
    const std::string &id = cols[0], &type = cols[1], &entities = cols[2], &uri = cols[3],
                      &output = cols[4];
    const auto& m = meta[id];
    ASSERT_GE(m.size(), 4u) << "no metadata for " << id;
    const std::string &rec = m[1], &version = m[2], &edition = m[3];
    const bool xml10 = rec == "XML1.0" || rec.rfind("XML1.0-errata", 0) == 0;
    const bool v10 = version.empty() || version.find("1.0") != std::string::npos;
    if (!xml10 || !v10 || entities != "none" || type == "error") {
      ++informational[!xml10               ? rec
                      : !v10               ? "version " + version
                      : entities != "none" ? "external entities"
                                           : "optional errors"];
      continue;
    }
    const bool inFifth = edition.empty() || edition.find('5') != std::string::npos;
    const bool inOlder = edition.empty() || edition.find_first_of("1234") != std::string::npos;
    Ref<Document> d = Document::create();
    const bool accepted = d->load(automation::FromUtf8((dir / uri).string()));
    const bool right = accepted == (type != "not-wf");
    const std::string why =
        accepted ? "accepted" : "refused: " + automation::ToUtf8(d->parseError().reason);
    if (inFifth) {
      Count& c = fifth[type];
      ++c.run;
      c.right += right;
      EXPECT_TRUE(right) << id << " (" << type << ", " << uri << "): " << why;
    }
    if (inOlder) {
      Count& c = older[type];
      ++c.run;
      c.right += right;
      if (!right) {
        olderWrong.push_back(id);
        EXPECT_FALSE(inFifth) << id;
      }
    }
    if (!inFifth || !accepted || output.empty())
      continue;
    // The canonical form, three ways.
    const std::string expected = applyWhiteSpaceRule(readFile(dir / output));
    Count& c = fifth[type];
    ++c.canonicalRun;
    bool same = true;
    const std::string fromFile = automation::ToUtf8(canonical(*d));
    EXPECT_TRUE(sameCanonical(fromFile, expected))
        << id << " (" << uri << "), loaded from its file:\n"
        << fromFile << "\n"
        << expected;
    same = same && sameCanonical(fromFile, expected);
    std::u16string text;
    if (fileText(readFile(dir / uri), text)) {
      Ref<Document> t = Document::create();
      EXPECT_TRUE(t->loadXML(text))
          << id << " as text: " << automation::ToUtf8(t->parseError().reason);
      const std::string fromText = automation::ToUtf8(canonical(*t));
      EXPECT_TRUE(sameCanonical(fromText, expected))
          << id << " (" << uri << "), loaded from its text:\n"
          << fromText << "\n"
          << expected;
      same = same && sameCanonical(fromText, expected);
    }
    Ref<Document> again = Document::create();
    EXPECT_TRUE(again->loadXML(d->xml()))
        << id << " from its own xml(): " << automation::ToUtf8(again->parseError().reason);
    const std::string fromXml = automation::ToUtf8(canonical(*again));
    EXPECT_TRUE(sameCanonical(fromXml, expected))
        << id << " (" << uri << "), loaded from its own xml():\n"
        << fromXml << "\n"
        << expected;
    same = same && sameCanonical(fromXml, expected);
    c.canonicalSame += same;
  }
  std::printf("conformance, fifth edition, without external entities:\n");
  for (const auto& [type, c] : fifth)
    std::printf("  %-8s %d of %d decided right; canonical form right %d of %d\n", type.c_str(),
                c.right, c.run, c.canonicalSame, c.canonicalRun);
  std::printf("conformance, editions 1 to 4, without external entities:\n");
  for (const auto& [type, c] : older)
    std::printf("  %-8s %d of %d decided right\n", type.c_str(), c.right, c.run);
  std::printf("  (decided otherwise: %zu tests of the older editions alone, names the fifth "
              "edition allows)\n",
              olderWrong.size());
  for (const auto& [what, n] : informational)
    std::printf("conformance, not run (%s): %d\n", what.c_str(), n);
  EXPECT_GT(fifth["not-wf"].run, 0);
}
