// A workload that drives message objects through the whole interface: building, browsing,
// reading, writing, revising, extracting, merging, appending, loading from text and file,
// pretty printing, root attribute copy, late-bound calls and the errors of the class. It
// returns a transcript of every result, so that runs on several threads (or many runs in a
// row) can be compared with one reference run.
#pragma once

#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/Text.h"
#include "automation/Unknown.h"
#include "automation/Variant.h"
#include "util_KvornXML/KvornXml.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace reliability {

using util_KvornXML::_KvornXml;
using util_KvornXML::KvornXml;
using Obj = automation::Ref<_KvornXml>;

// A file name of this process's own below `dir`: runs of the same tests from several build
// trees at once must not write each other's files.
inline std::string ScratchPath(const std::string& dir, const std::string& name) {
  return dir + "kvorn-" + name + "-" + std::to_string(getpid()) + ".xml";
}

inline std::u16string Num(long long v) {
  return automation::AsciiToUtf16(std::to_string(v));
}

// Appends the number of the error that f raises ("!" and the number), or "-" when none.
template <class F> void LogError(std::u16string& log, F&& f) {
  try {
    f();
    log += u"-;";
  } catch (const automation::Error& e) {
    log += u"!" + Num(e.Number()) + u";";
  }
}

// A message holding `count` records with the fields Id, Name and Amount.
inline Obj BuildRecords(int count, int base) {
  Obj m = KvornXml::Create();
  for (int i = 0; i < count; ++i) {
    m->AddNew();
    m->Generate(u"Id", Num(base + i));
    m->Generate(u"Name", u"name " + Num(i) + u" & <co>");
    m->Generate(u"Amount", Num(i) + u".5");
    m->Update();
  }
  return m;
}

// Runs the workload once; `file` is a path the run may write and load (its own per thread).
inline std::u16string RunWorkload(int records, const std::string& file) {
  std::u16string log;
  Obj m = KvornXml::Create();
  m->Generate(u"Header/Date", u"2024-01-31");
  m->Generate(u"Header/Count", Num(records));
  m->GenerateAttribute(u"Header", u"id", u"7");
  m->SetAttribute(u"Header", u"kind", u"order");
  for (int i = 0; i < records; ++i) {
    m->AddNew();
    m->Generate(u"Id", Num(i));
    m->Generate(u"Amount", Num(i * 3) + u".25");
    m->GenerateAttribute(u"Amount", u"cur", u"EUR");
    m->Update();
  }
  m->Edit();
  m->Revise(u"Amount", u"99");
  m->Update();

  // Browse, read and write the current record.
  m->SetIntStatus(4);
  m->MoveFirst();
  long long sum = 0;
  double amounts = 0;
  while (!m->IsEOF()) {
    sum += m->QueryLng(u"Id") + m->QueryInt(u"Id");
    amounts += m->QueryDbl(u"Amount");
    log +=
        m->QueryAttribute(u"Amount", u"cur") + m->Tags(0) + m->Tags(1, util_KvornXML::elTag_Value);
    log += Num(m->TagsCount());
    m->Revise(u"Flag", u"y");
    m->MoveNext();
  }
  log += u"|" + Num(sum) + u"|" + Num(static_cast<long long>(amounts * 4)) + u"|";
  LogError(log, [&] { m->MoveNext(); });
  m->MoveLast();
  m->MovePrev();
  log += Num(m->GetCount()) + (m->IsBOF() ? u"B" : u"b") + (m->IsEOF() ? u"E" : u"e");
  m->SetIntStatus(1);
  log += Num(static_cast<long long>(m->QueryDte(u"Header/Date").serial));

  // Record sets and sub-messages: extract, merge, append, count.
  Obj orders = BuildRecords(5, 100);
  m->MergeMRS(u"Data/Orders", orders);
  m->MergeMsg(u"/KvornMSG/Copy/Header", m->ExtractMsg(u"Header"));
  m->AppendMsg(u"<Note>n</Note><Note>m</Note>");
  m->AppendSibling(orders);
  m->AppendChild(u"Data/Orders", orders);
  log += m->GetMRSCount(u"/KvornMSG/Data/Orders").ToString();
  Obj extracted = m->ExtractMRS(u"Data/Orders");
  extracted->MoveLast();
  log += extracted->Query(u"Id") + Num(extracted->GetCount());
  std::u16string path = u"Data/Orders";
  m->ExtractMRS(path);
  log += path;

  // Path revision, deletion, tag paths.
  m->RevisePath(u"Header/Date", u"Header/Day");
  m->RevisePath(u"Copy", u"");
  std::u16string del = u"Note";
  m->Delete(del);
  log += del + m->GetTailTag(u"a/b/c") + m->PrcsPathTag(u"a/b/c");

  // Nodes handed out stay usable after the object has moved on.
  xmldom::Ref<xmldom::Element> e = m->GenerateElement(u"Live", u"1");
  xmldom::Ref<xmldom::Node> copy = m->cloneNode();
  e->appendChild(e->ownerDocument()->createElement(u"Inner"));
  m->CopyRootAttrs(u"<Src a=\"1\" p:b=\"2\" xmlns:p=\"u\"/>");
  m->ReFormat();
  log += m->PrettyXML();
  log += copy->xml().substr(0, 40);
  const std::u16string text = m->GetXML();
  log += text;
  if (m->GetCore() != text || m->XML() != text)
    log += u"<serializers disagree>";

  // Loading from text and from a file.
  Obj other = KvornXml::Create();
  other->loadXML(text);
  other->SetCore(u"<A>1</A><B>2</B>");
  other->XML(other->GetXML());
  const std::u16string source = orders->GetXML(); // "<KvornMSG>" records "</KvornMSG>"
  other->CopyXML(u"Orders", u"<Orders>" + source.substr(10, source.size() - 21) + u"</Orders>");
  log += other->GetXML() + Num(other->GetCount());
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fputs("<?xml version=\"1.0\"?><!--c--><Order><Id>5</Id></Order>", f);
    std::fclose(f);
  }
  other->Load(automation::AsciiToUtf16(file));
  log += other->GetXML();
  std::remove(file.c_str());
  other->Load(automation::AsciiToUtf16(file)); // missing now: the empty message
  log += other->GetXML();

  // Late binding through the component system.
  automation::Ref<automation::IDispatch> d = automation::CreateObject(util_KvornXML::kProgId);
  automation::Variant args[] = {automation::Variant(u"F/G"), automation::Variant(u"v")};
  automation::CallByName(d.get(), u"Generate", automation::INVOKE_FUNC, args, 2);
  automation::Variant q(u"F/G");
  log += automation::CallByName(d.get(), u"query", automation::INVOKE_FUNC, &q, 1).ToString();

  // The errors of the class.
  LogError(log, [&] { m->MovePrev(); });
  LogError(log, [&] { m->Generate(u"Item[5]/x", u"v"); });
  LogError(log, [&] { m->AppendChild(u"No/Where", orders); });
  LogError(log, [&] { m->RevisePath(u"No/Where", u"x"); });
  LogError(log, [&] { m->Tags(999); });
  LogError(log, [&] { m->QueryInt(u"Header/Count/../../Data/Orders"); });
  LogError(log, [&] { m->Generate(u"a//b", u"v"); });
  LogError(log, [&] { m->MergeMRS(u"X", nullptr); });
  m->ResetContent();
  log += m->GetXML();
  return log;
}

} // namespace reliability
