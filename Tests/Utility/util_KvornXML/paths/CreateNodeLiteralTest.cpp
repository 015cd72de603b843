// Element creation compared with the walk done literally through the pattern engine: every
// step looked up with the whole prefix from the context node, siblings counted with a node
// list, the new element appended below the first node the prefix selects. Random messages and
// paths in message context and in a record being built; the written message and the error
// number must be the same.
#include "MessageTestSupport.h"

#include "xmldom/Dom.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace util_KvornXML {
namespace {

using testing::U8;
using xmldom::Node;
using xmldom::Ref;

std::vector<std::u16string> Pieces(const std::u16string& path) {
  std::vector<std::u16string> pieces;
  if (path.empty())
    return pieces;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find(u'/', start);
    pieces.push_back(path.substr(start, slash - start));
    if (slash == std::u16string::npos)
      return pieces;
    start = slash + 1;
  }
}

// The walk; the index texts the generator makes are plain digits.
void LiteralCreate(xmldom::Document& doc, const Ref<Node>& context, bool message,
                   const std::u16string& path) {
  const auto pieces = Pieces(path);
  std::u16string prefix = message ? u"/KvornMSG" : u"";
  for (size_t i = message ? 2 : 0; i < pieces.size(); ++i) {
    const std::u16string& piece = pieces[i];
    const auto joined = [&](const std::u16string& step) {
      return prefix.empty() ? step : prefix + u"/" + step;
    };
    if (!context->selectSingleNode(joined(piece))) {
      std::u16string name = piece;
      const size_t open = piece.find(u'[');
      if (open != std::u16string::npos) {
        const size_t close = piece.find(u']', open + 1);
        name = piece.substr(0, open);
        const int index = std::stoi(U8(piece.substr(open + 1, close - open - 1)));
        if (context->selectNodes(joined(name))->length() != index)
          throw automation::Error(kErrAccessPattern, u"", u"");
      }
      Ref<Node> element = doc.createNode(u"Element", name, u"");
      element->appendChild(doc.createTextNode(u""));
      Ref<Node> parent = prefix.empty() ? context : context->selectSingleNode(prefix);
      if (!parent)
        throw automation::Error(automation::kErrObjectNotSet, u"", u"");
      parent->appendChild(element);
    }
    prefix = joined(piece);
  }
}

// Generate of a path with "/" done literally on `doc`, or on `record` when one is given.
void LiteralGenerate(xmldom::Document& doc, const Ref<Node>& record, const std::u16string& path) {
  const bool inRecord = record != nullptr;
  const Ref<Node> context = inRecord ? record : Ref<Node>(&doc);
  const std::u16string pattern = inRecord ? path : KvornXml::QualifyPath(path);
  Ref<Node> node = context->selectSingleNode(pattern);
  if (!node) {
    LiteralCreate(doc, context, !inRecord, pattern);
    node = context->selectSingleNode(pattern);
  }
  if (!node)
    throw automation::Error(automation::kErrObjectNotSet, u"", u"");
  node->text(u"v");
}

std::u16string RandomTree(std::mt19937& rng, int depth) {
  static const char16_t* names[] = {u"A", u"Item", u"A", u"B"};
  std::u16string out;
  const int children = static_cast<int>(rng() % 4);
  for (int i = 0; i < children; ++i) {
    const std::u16string name = names[rng() % std::size(names)];
    out += u"<" + name + u">";
    out += depth > 0 && rng() % 3 != 0 ? RandomTree(rng, depth - 1) : u"t";
    out += u"</" + name + u">";
  }
  return out;
}

std::u16string RandomPath(std::mt19937& rng) {
  static const char16_t* steps[] = {u"A",    u"A",    u"Item", u"Item[0]", u"Item[1]", u"Item[2]",
                                    u"A[0]", u"A[1]", u"B",    u"*",       u"..",      u"text()"};
  std::u16string path;
  const int count = 2 + static_cast<int>(rng() % 3);
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      path += u"/";
    path += steps[rng() % std::size(steps)];
  }
  if (rng() % 4 == 0)
    path = u"/KvornMSG/" + path;
  return path;
}

// Fields in front of the random part: an element with that many children looks its children
// up by name.
std::u16string WideFront(std::mt19937& rng) {
  static const char16_t* names[] = {u"A", u"Item", u"B", u"C"};
  std::u16string out;
  for (int i = 0; i < 40; ++i) {
    const std::u16string name = names[rng() % std::size(names)];
    out += u"<" + name + u">w</" + name + u">";
  }
  return out;
}

TEST(CreateNodeLiteral, GenerateBuildsWhatTheLiteralWalkBuilds) {
  std::mt19937 rng(7152);
  for (int round = 0; round < 3000; ++round) {
    const bool inRecord = rng() % 2 == 0;
    std::u16string tree = RandomTree(rng, 2);
    if (rng() % 3 == 0)
      tree = WideFront(rng) + tree;
    const std::u16string text =
        u"<KvornMSG>" + (inRecord ? u"<Line>" + tree + u"</Line>" : tree) + u"</KvornMSG>";

    auto literal = xmldom::Document::create();
    literal->loadXML(text);
    // The record stays the one held, wherever later writes move it.
    const Ref<Node> record = inRecord ? literal->selectSingleNode(u"KvornMSG/Line") : nullptr;
    auto m = KvornXml::Create();
    m->loadXML(text);
    if (inRecord) {
      m->SetIntStatus(stsRecordSet);
      m->MoveFirst();
    }
    // Several writes into one message: what one creates, the next one finds.
    std::string where = U8(text);
    for (int call = 0; call < 3; ++call) {
      const std::u16string path = RandomPath(rng);
      if (inRecord && path.starts_with(u"/"))
        continue; // a path from the document leaves the record: covered by the record tests
      where += ' ';
      where += U8(path);
      const int32_t literalError =
          testing::ErrorNumberOf([&] { LiteralGenerate(*literal, record, path); });
      const int32_t error = testing::ErrorNumberOf([&] { m->Generate(path, u"v"); });
      ASSERT_EQ(error, literalError) << where;
      ASSERT_EQ(U8(m->GetXML()), U8(literal->xml())) << where;
    }
  }
}

} // namespace
} // namespace util_KvornXML
