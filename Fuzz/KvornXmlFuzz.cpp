// Drives one or two message objects through their whole interface, with the members, paths,
// values, modes and object arguments all taken from the input. After every step:
//   - a member either returns or raises automation::Error with a known number (the class's
//     own, the run time's, the DOM's), a source and a description; nothing else escapes;
//   - GetCore, GetXML and the XML property agree;
//   - the message's text loads into a fresh object, which serializes it to the same text
//     (up to the layout blanks between markup that the parser drops and the empty-element
//     form of an element whose only child was an empty text), and a second round trip gives
//     exactly the first one's text;
//   - while the message has a root, PrettyXML gives text that loads.
// Nodes handed out (GenerateElement, cloneNode) are kept, edited and dropped at random, also
// after the object that made them is gone.
#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/Text.h"
#include "automation/Unknown.h"
#include "util_KvornXML/KvornXml.h"
#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using util_KvornXML::_KvornXml;
using util_KvornXML::KvornXml;
using Obj = automation::Ref<_KvornXml>;
using NodeRef = xmldom::Ref<xmldom::Node>;

// Messages grow quickly when objects are merged into themselves; stop a run beyond this.
constexpr size_t kMaxText = 1 << 18;
constexpr size_t kMaxHeld = 8;

constexpr std::u16string_view kTokens[] = {
    u"KvornMSG",
    u"/KvornMSG",
    u"/KvornMSG/",
    u"Line",
    u"/",
    u"//",
    u"A",
    u"B",
    u"Item",
    u"[0]",
    u"[1]",
    u"[2]",
    u"[",
    u"]",
    u"@id",
    u"id",
    u"text()",
    u"*",
    u".",
    u"..",
    u"|",
    u"[@id='7']",
    u"Header/Date",
    u"Orders",
    u"Orders/Line",
    u"<KvornMSG>",
    u"</KvornMSG>",
    u"<KvornMSG a=\"1\">",
    u"<Line>",
    u"</Line>",
    u"<Line/>",
    u"<A>",
    u"</A>",
    u"<B/>",
    u"<A id=\"1\" b='2'>",
    u"<!--c-->",
    u"<?pi x?>",
    u"<?xml version=\"1.0\"?>",
    u"<![CDATA[x]]>",
    u"<!DOCTYPE A>",
    u"&amp;",
    u"&#13;",
    u"&lt;",
    u"&#x1F600;",
    u" ",
    u"\t",
    u"\r\n",
    u"\n",
    u" xml:space=\"preserve\"",
    u"<A xmlns:p=\"u\" p:q=\"1\">",
    u"1",
    u"-1",
    u"2.5",
    u"40000",
    u"1e308",
    u"2024-01-31",
    u"12:30",
    u"x",
    u"\u00e9",
    u"\U0001F600",
    u"\uFFFE",
    u"\u0001",
};
constexpr size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

// The members of the interface, for calls by name (and one name that is none of them).
constexpr std::u16string_view kMembers[] = {
    u"ResetContent", u"SetIntStatus", u"MoveNext",      u"MovePrev",        u"MoveFirst",
    u"MoveLast",     u"AddNew",       u"Edit",          u"Update",          u"IsEOF",
    u"IsBOF",        u"GetCount",     u"Generate",      u"GenerateElement", u"GenerateAttribute",
    u"SetAttribute", u"Revise",       u"Delete",        u"Query",           u"QueryInt",
    u"QueryLng",     u"QueryDbl",     u"QueryDte",      u"QueryAttribute",  u"ExtractMRS",
    u"ExtractMsg",   u"MergeMRS",     u"MergeMsg",      u"cloneNode",       u"GetCore",
    u"GetXML",       u"SetCore",      u"loadXML",       u"CopyXML",         u"XML",
    u"PrettyXML",    u"AppendMsg",    u"AppendSibling", u"AppendChild",     u"GetMRSCount",
    u"GetTailTag",   u"PrcsPathTag",  u"Load",          u"CopyRootAttrs",   u"Tags",
    u"TagsCount",    u"RevisePath",   u"ReFormat",      u"NoSuchMember",
};

class Input {
public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int16_t int16() {
    uint16_t v = byte();
    v = static_cast<uint16_t>(v | byte() << 8);
    return static_cast<int16_t>(v);
  }
  // Up to 63 pieces: tokens of the table, printable characters, or raw UTF-16 units (which
  // include unpaired surrogates and characters XML cannot carry).
  std::u16string text() {
    std::u16string out;
    for (int n = byte() & 63; n > 0 && !done(); --n) {
      uint8_t b = byte();
      if (b < kTokenCount)
        out += kTokens[b];
      else if (b == 0xFF)
        out += static_cast<char16_t>(int16());
      else if (b >= 0x80)
        out += static_cast<char16_t>(b - 0x80 + 0x20);
      else
        out += static_cast<char16_t>(u'a' + b % 26);
    }
    return out;
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// UTF-8 that keeps going over unpaired surrogates (written as U+FFFD), for reports and files.
std::string lenientUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

[[noreturn]] void fail(const char* what, const std::u16string& detail = {}) {
  std::fprintf(stderr, "finding: %s\n%s\n", what, lenientUtf8(detail).c_str());
  std::abort();
}

bool documentedNumber(int32_t n) {
  switch (n) {
  case automation::kErrInvalidArgument:
  case automation::kErrOverflow:
  case automation::kErrSubscriptOutOfRange:
  case automation::kErrTypeMismatch:
  case automation::kErrObjectNotSet:
  case automation::kErrInvalidUseOfNull:
  case automation::kErrCannotCreateObject:
  case automation::kErrNoUnicodeTranslation:
    return true;
  default:
    break;
  }
  if (n >= util_KvornXML::kErrEOF && n <= util_KvornXML::kErrNodeNotFound)
    return true;
  return n >= xmldom::kErrDomInvalidPattern && n <= xmldom::kErrDomFileIo;
}

void checkError(const automation::Error& e) {
  if (!documentedNumber(e.Number()))
    fail("undocumented error number", automation::AsciiToUtf16(e.what()));
  if (e.Source().empty() || e.Description().empty())
    fail("error without source or description", automation::AsciiToUtf16(e.what()));
}

// Runs one step; an automation error is checked and swallowed, anything else is a finding.
template <class F> void step(F&& f) {
  try {
    f();
  } catch (const automation::Error& e) {
    checkError(e);
  } catch (const std::exception& e) {
    fail("foreign exception", automation::AsciiToUtf16(e.what()));
  }
}

// The text with the blank runs between markup (CR references included) removed and "<x ...></x>"
// written as "<x .../>": the two ways a message's text may differ from the text of its reload.
std::u16string layoutFree(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == u'>') {
      size_t j = i + 1;
      for (;;) {
        if (j < s.size() && (s[j] == u' ' || s[j] == u'\t' || s[j] == u'\n'))
          ++j;
        else if (s.compare(j, 5, u"&#13;") == 0) // a CR in text is written as a reference
          j += 5;
        else
          break;
      }
      out += u'>';
      i = (j < s.size() && s[j] == u'<') ? j : i + 1;
      continue;
    }
    out += s[i++];
  }
  std::u16string merged;
  merged.reserve(out.size());
  size_t open = std::u16string::npos; // start of the last start tag in `merged`
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k] == u'<')
      open = (k + 1 < out.size() && out[k + 1] != u'/' && out[k + 1] != u'!' && out[k + 1] != u'?')
                 ? merged.size()
                 : std::u16string::npos;
    if (out[k] == u'>' && open != std::u16string::npos && out.compare(k, 3, u"></") == 0 &&
        merged[merged.size() - 1] != u'/') {
      size_t nameEnd = open + 1;
      while (nameEnd < merged.size() && merged[nameEnd] != u' ' && merged[nameEnd] != u'\t' &&
             merged[nameEnd] != u'\n' && merged[nameEnd] != u'\r')
        ++nameEnd;
      std::u16string_view name(merged.data() + open + 1, nameEnd - open - 1);
      size_t close = k + 3;
      if (out.compare(close, name.size(), name) == 0 && close + name.size() < out.size() &&
          out[close + name.size()] == u'>') {
        merged += u"/>";
        k = close + name.size();
        open = std::u16string::npos;
        continue;
      }
    }
    merged += out[k];
  }
  return merged;
}

std::u16string reload(std::u16string_view text) {
  Obj fresh = KvornXml::Create();
  fresh->CopyXML(u"*", text); // loads the text unchanged, without wrapping it
  return fresh->GetXML();
}

// Returns false when the message has grown too big to go on.
bool checkMessage(_KvornXml& m) {
  std::u16string text;
  try {
    text = m.GetCore();
    if (m.GetXML() != text || m.XML() != text)
      fail("GetCore, GetXML and XML disagree", text);
  } catch (const automation::Error& e) {
    checkError(e);
    return true;
  }
  if (text.size() > kMaxText)
    return false;
  std::u16string again = reload(text);
  if (!text.empty() && again.empty())
    fail("the message's text does not load", text);
  if (layoutFree(again) != layoutFree(text))
    fail("the reloaded message serializes differently", text + u"\n---\n" + again);
  if (reload(again) != again)
    fail("the second reload differs from the first", again);
  // A message with its "KvornMSG" root renders as text that loads, with the same elements.
  xmldom::Ref<xmldom::Document> parsed = xmldom::Document::create();
  parsed->loadXML(text);
  xmldom::Ref<xmldom::Element> top = parsed->documentElement();
  if (top && top->nodeName() == u"KvornMSG") {
    std::u16string pretty = m.PrettyXML();
    xmldom::Ref<xmldom::Document> shown = xmldom::Document::create();
    if (!shown->loadXML(pretty))
      fail("PrettyXML gives text that does not load", pretty);
    if (shown->selectNodes(u"//*")->length() != parsed->selectNodes(u"//*")->length())
      fail("PrettyXML loses or adds elements", text + u"\n---\n" + pretty);
  }
  return true;
}

// A file for Load, rewritten with input text before each load.
const std::string& scratchFile() {
  static const std::string path = "/tmp/kvornxml-fuzz-" + std::to_string(getpid()) + ".xml";
  return path;
}

class Session {
public:
  explicit Session(Input& in) : in_(in) {
    objs_[0] = KvornXml::Create();
    objs_[1] = KvornXml::Create();
  }

  bool run() {
    for (int steps = 0; steps < 256 && !in_.done(); ++steps) {
      uint8_t op = in_.byte();
      self_ = (op & 0x80) ? 1 : 0;
      both_ = false;
      apply(op & 0x7F);
      if (trace_)
        for (int i = 0; i < 2; ++i)
          if (objs_[i])
            std::fprintf(stderr, "op %d on %c: %c %s\n", (op & 0x7F) % 56, self_ ? 'B' : 'A',
                         i ? 'B' : 'A', lenientUtf8(objs_[i]->GetXML()).c_str());
      // The object the step worked on, and the other one too when the step reached it.
      if (!checkMessage(*objs_[self_]) || (both_ && !checkMessage(*objs_[1 - self_])))
        return false;
    }
    return true;
  }

private:
  _KvornXml& me() { return *objs_[self_]; }
  // Object argument: the other object, this object itself, or no object.
  Obj objectArg() {
    switch (in_.byte() % 3) {
    case 0:
      both_ = true;
      return objs_[1 - self_];
    case 1:
      return objs_[self_];
    default:
      return nullptr;
    }
  }
  bool force() { return in_.byte() & 1; }
  void hold(NodeRef n) {
    if (!n)
      return;
    if (held_.size() == kMaxHeld)
      held_.erase(held_.begin());
    held_.push_back(std::move(n));
  }
  void keepResult(Obj r) {
    both_ = true;
    if (r)
      objs_[1 - self_] = std::move(r);
  }

  void apply(uint8_t op) {
    switch (op % 56) {
    case 0:
      return step([&] { me().ResetContent(); });
    case 1: {
      static constexpr int16_t kModes[] = {1, 2, 3, 4, 0, 5, -1};
      uint8_t b = in_.byte();
      int16_t mode = b < 7 * 30 ? kModes[b % 7] : in_.int16();
      return step([&] { me().SetIntStatus(mode); });
    }
    case 2:
      return step([&] { me().MoveNext(); });
    case 3:
      return step([&] { me().MovePrev(); });
    case 4:
      return step([&] { me().MoveFirst(); });
    case 5:
      return step([&] { me().MoveLast(); });
    case 6:
      return step([&] { me().AddNew(); });
    case 7:
      return step([&] { me().Edit(); });
    case 8:
      return step([&] { me().Update(); });
    case 9:
      return step([&] {
        me().IsEOF();
        me().IsBOF();
        me().GetCount();
      });
    case 10: {
      auto t = in_.text(), c = in_.text();
      bool f = force();
      return step([&] { me().Generate(t, c, f); });
    }
    case 11: {
      auto t = in_.text(), c = in_.text();
      bool f = force();
      return step([&] { hold(me().GenerateElement(t, c, f)); });
    }
    case 12:
    case 13: {
      auto t = in_.text(), a = in_.text(), c = in_.text();
      bool f = force();
      if (op % 56 == 12)
        return step([&] { me().GenerateAttribute(t, a, c, f); });
      return step([&] { me().SetAttribute(t, a, c, f); });
    }
    case 14: {
      auto t = in_.text(), c = in_.text();
      bool f = force();
      return step([&] { me().Revise(t, c, f); });
    }
    case 15: {
      auto t = in_.text();
      return step([&] { me().Delete(t); });
    }
    case 16: {
      auto t = in_.text();
      return step([&] {
        me().Query(t);
        me().QueryInt(t);
      });
    }
    case 17: {
      auto t = in_.text();
      return step([&] {
        me().QueryLng(t);
        me().QueryDbl(t);
      });
    }
    case 18: {
      auto t = in_.text();
      return step([&] { me().QueryDte(t); });
    }
    case 19: {
      auto t = in_.text(), a = in_.text();
      return step([&] { me().QueryAttribute(t, a); });
    }
    case 20: {
      auto t = in_.text();
      return step([&] { keepResult(me().ExtractMRS(t)); });
    }
    case 21: {
      auto t = in_.text();
      return step([&] { keepResult(me().ExtractMsg(t)); });
    }
    case 22: {
      auto t = in_.text();
      Obj o = objectArg();
      return step([&] { me().MergeMRS(t, o); });
    }
    case 23: {
      auto t = in_.text();
      Obj o = objectArg();
      return step([&] { me().MergeMsg(t, o); });
    }
    case 24:
      return step([&] { hold(me().cloneNode()); });
    case 25:
    case 26:
    case 27: {
      auto t = in_.text();
      if (op % 56 == 25)
        return step([&] { me().SetCore(t); });
      if (op % 56 == 26)
        return step([&] { me().loadXML(t); });
      return step([&] { me().XML(t); });
    }
    case 28: {
      auto t = in_.text(), d = in_.text();
      return step([&] { me().CopyXML(t, d); });
    }
    case 29:
      return step([&] { me().PrettyXML(); });
    case 30: {
      auto t = in_.text();
      return step([&] { me().AppendMsg(t); });
    }
    case 31: {
      Obj o = objectArg();
      return step([&] { me().AppendSibling(o); });
    }
    case 32: {
      auto t = in_.text();
      Obj o = objectArg();
      return step([&] { me().AppendChild(t, o); });
    }
    case 33: {
      auto t = in_.text();
      return step([&] {
        automation::Variant v = me().GetMRSCount(t);
        (void)v;
      });
    }
    case 34: {
      auto t = in_.text();
      return step([&] {
        if (me().GetTailTag(t).size() > t.size() || me().PrcsPathTag(t).size() < t.size())
          fail("GetTailTag or PrcsPathTag out of shape", t);
      });
    }
    case 35: {
      // Load reads only the scratch file (rewritten with input text) or a missing file.
      auto t = in_.text();
      bool missing = in_.byte() & 1;
      std::u16string path = automation::AsciiToUtf16(scratchFile() + (missing ? ".none" : ""));
      if (!missing) {
        std::FILE* f = std::fopen(scratchFile().c_str(), "wb");
        if (!f)
          return;
        std::string bytes = lenientUtf8(t);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
      return step([&] { me().Load(path); });
    }
    case 36: {
      auto t = in_.text();
      return step([&] { me().CopyRootAttrs(t); });
    }
    case 37: {
      int16_t i = static_cast<int16_t>(static_cast<int8_t>(in_.byte()));
      auto type = static_cast<util_KvornXML::KMSGTagType>(in_.byte() % 4);
      return step([&] { me().Tags(i, type); });
    }
    case 38:
      return step([&] { me().TagsCount(); });
    case 39: {
      auto a = in_.text(), b = in_.text();
      return step([&] { me().RevisePath(a, b); });
    }
    case 40:
      return step([&] { me().ReFormat(); });
    case 41:
      both_ = true;
      std::swap(objs_[0], objs_[1]);
      return;
    case 42:
      both_ = true;
      if (in_.byte() & 1) {
        objs_[1 - self_] = KvornXml::Create();
        return;
      }
      return step([&] {
        automation::Ref<automation::IDispatch> d = automation::CreateObject(util_KvornXML::kProgId);
        void* p = nullptr;
        if (automation::Failed(d->QueryInterface(util_KvornXML::IID__KvornXml, &p)))
          fail("the class does not give its interface");
        objs_[1 - self_] = Obj::adopt(static_cast<_KvornXml*>(p));
      });
    case 43: // edit, move or drop a node that was handed out
    case 44:
    case 45: {
      if (held_.empty())
        return;
      both_ = true; // a node handed out may stand in either message
      size_t i = in_.byte() % held_.size();
      NodeRef n = held_[i];
      auto t = in_.text();
      if (op % 56 == 43)
        return step([&] { n->text(t); });
      if (op % 56 == 44)
        return step([&] {
          xmldom::Ref<xmldom::Document> d = n->ownerDocument();
          if (d)
            n->appendChild(d->createElement(t));
        });
      held_.erase(held_.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
    case 46:
      return lateBound();
    default: {
      // Everything that uses the text in one go, to reach more members per input byte.
      auto t = in_.text();
      return step([&] {
        me().Generate(t, t, true);
        me().Revise(t, t);
        me().Query(t);
        me().QueryAttribute(t, t);
      });
    }
    }
  }

  // A call by name through IDispatch with arguments of any type. Nothing may throw across
  // Invoke; a failure is a dispatch status, and an exception carries a known error.
  void lateBound() {
    std::u16string_view name = kMembers[in_.byte() % std::size(kMembers)];
    static constexpr uint16_t kKinds[] = {automation::INVOKE_FUNC, automation::INVOKE_PROPERTYGET,
                                          automation::INVOKE_PROPERTYPUT,
                                          automation::INVOKE_FUNC | automation::INVOKE_PROPERTYGET};
    uint16_t kind = kKinds[in_.byte() % 4];
    const size_t count = in_.byte() % 5;
    std::vector<automation::Variant> byRef(count);
    std::vector<automation::Variant> args(count);
    for (size_t i = 0; i < count; ++i) {
      switch (in_.byte() % 11) {
      case 0:
        args[i] = automation::Variant(in_.text());
        break;
      case 1:
        args[i] = automation::Variant(in_.int16());
        break;
      case 2:
        args[i] = automation::Variant(static_cast<int32_t>(in_.int16()) * 65599);
        break;
      case 3:
        args[i] = automation::Variant(in_.int16() / 7.0);
        break;
      case 4:
        args[i] = automation::Variant(static_cast<bool>(in_.byte() & 1));
        break;
      case 5:
        args[i] = automation::Variant::Missing();
        break;
      case 6:
        args[i] = automation::Variant::Null();
        break;
      case 7:
        break; // Empty
      case 8:
        both_ = true;
        args[i] = automation::Variant(automation::Ref<automation::IDispatch>(objs_[1 - self_]));
        break;
      case 9:
        args[i] = automation::Variant::Nothing();
        break;
      default:
        byRef[i] = automation::Variant(in_.text());
        args[i] = automation::Variant::RefTo(&byRef[i]);
        break;
      }
    }
    automation::DispId id = -1;
    if (automation::Failed(me().GetIDsOfNames(&name, 1, &id)))
      return;
    automation::DispParams params{args.data(), static_cast<uint32_t>(count)};
    automation::Variant result;
    automation::ExcepInfo excep;
    uint32_t argErr = 0;
    automation::HRESULT hr = me().Invoke(id, kind, params, &result, &excep, &argErr);
    if (hr == automation::DISP_E_EXCEPTION) {
      checkError(automation::Error(excep.number, excep.source, excep.description));
    } else if (automation::Failed(hr) && hr != automation::DISP_E_MEMBERNOTFOUND &&
               hr != automation::DISP_E_TYPEMISMATCH && hr != automation::DISP_E_BADPARAMCOUNT &&
               hr != automation::DISP_E_PARAMNOTOPTIONAL && hr != automation::DISP_E_OVERFLOW &&
               hr != automation::DISP_E_PARAMNOTFOUND) {
      fail("Invoke failed with an unexpected status",
           automation::AsciiToUtf16(std::to_string(hr)) + u" calling " + std::u16string(name));
    }
  }

  Input& in_;
  // KVORN_FUZZ_TRACE=1 prints both messages after every step (for reading a finding).
  const bool trace_ = std::getenv("KVORN_FUZZ_TRACE") != nullptr;
  std::array<Obj, 2> objs_;
  int self_ = 0;
  bool both_ = false; // the step reached the other object as well
  std::vector<NodeRef> held_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Session session(in);
  session.run();
  return 0;
}
