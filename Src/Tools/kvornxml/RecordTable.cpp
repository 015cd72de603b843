#include "RecordTable.h"

#include "ScriptHost.h"

#include "util_KvornXML/MessageNames.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kvornxml {
namespace {

using xmldom::Node;
using xmldom::NodeType;

bool isElement(const Node* n) {
  return n->nodeType() == NodeType::Element;
}
bool isLine(const Node* n) {
  return isElement(n) && n->rawName() && n->rawName()->qname == util_KvornXML::kRecordName;
}

std::vector<Node*> linesOf(const Node& set) {
  std::vector<Node*> lines;
  for (Node* c = set.rawFirstChild(); c; c = c->rawNextSibling())
    if (isLine(c))
      lines.push_back(c);
  return lines;
}

size_t countLines(const Node& n) {
  size_t k = 0;
  for (Node* c = n.rawFirstChild(); c; c = c->rawNextSibling())
    k += isLine(c) ? 1 : 0;
  return k;
}

// The fields of one record, grouped by name in order of first appearance.
struct Field {
  std::u16string name;
  std::vector<Node*> elements;
};

std::vector<Field> fieldsOf(const Node& record) {
  std::vector<Field> fields;
  std::unordered_map<std::u16string, size_t> index;
  for (Node* c = record.rawFirstChild(); c; c = c->rawNextSibling()) {
    if (!isElement(c))
      continue;
    const std::u16string& name = c->rawName()->qname;
    auto [it, added] = index.try_emplace(name, fields.size());
    if (added)
      fields.push_back({name, {}});
    fields[it->second].elements.push_back(c);
  }
  return fields;
}

std::string cellText(const Node* field) {
  if (size_t n = countLines(*field); n > 0) {
    std::string s(1, '(');
    s += std::to_string(n);
    s += n == 1 ? " record)" : " records)";
    return s;
  }
  return DiagnosticUtf8(field->text());
}

std::string cellOf(const Field& f) {
  std::string s;
  for (size_t i = 0; i < f.elements.size(); ++i) {
    if (i)
      s += "; ";
    s += cellText(f.elements[i]);
  }
  return s;
}

size_t displayWidth(const std::string& s) {
  size_t w = 0;
  for (unsigned char c : s)
    w += (c & 0xC0) != 0x80 ? 1 : 0;
  return w;
}

std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t')
      c = ' ';
  return s;
}

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos)
    return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"')
      q += '"';
    q += c;
  }
  return q + "\"";
}

std::string jsonString(const std::u16string& text) {
  std::string s = DiagnosticUtf8(text);
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20) {
        static const char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out + "\"";
}

// JSON with nested record sets as nested arrays. Nesting is walked with an explicit work list
// (no recursion per level): each item is text to write or a record set still to expand.
void writeJson(Node& top, std::ostream& out) {
  using Item = std::variant<std::string, Node*>;
  std::vector<Item> work;
  auto expand = [&work](Node& set, bool outer) {
    std::vector<Node*> lines = linesOf(set);
    work.emplace_back(std::string(outer ? (lines.empty() ? "]\n" : "\n]\n") : "]"));
    for (size_t i = lines.size(); i-- > 0;) {
      std::vector<Field> fields = fieldsOf(*lines[i]);
      work.emplace_back(std::string("}"));
      for (size_t f = fields.size(); f-- > 0;) {
        const Field& field = fields[f];
        bool many = field.elements.size() > 1;
        if (many)
          work.emplace_back(std::string("]"));
        for (size_t e = field.elements.size(); e-- > 0;) {
          Node* el = field.elements[e];
          if (countLines(*el) > 0)
            work.emplace_back(el);
          else
            work.emplace_back(jsonString(el->text()));
          if (e > 0)
            work.emplace_back(std::string(","));
        }
        std::string key = f > 0 ? "," : "";
        key += jsonString(field.name);
        key += many ? ":[" : ":";
        work.emplace_back(std::move(key));
      }
      work.emplace_back(std::string(i > 0 ? (outer ? ",\n  {" : ",{") : (outer ? "\n  {" : "{")));
    }
    work.emplace_back(std::string("["));
  };
  expand(top, true);
  while (!work.empty()) {
    Item item = std::move(work.back());
    work.pop_back();
    if (auto* s = std::get_if<std::string>(&item))
      out << *s;
    else
      expand(*std::get<Node*>(item), false);
  }
}

} // namespace

size_t WriteRecords(Node& recordSet, RecordFormat format, std::ostream& out) {
  std::vector<Node*> lines = linesOf(recordSet);
  if (format == RecordFormat::Json) {
    writeJson(recordSet, out);
    return lines.size();
  }
  std::vector<std::u16string> columns;
  std::unordered_map<std::u16string, size_t> columnIndex;
  std::vector<std::vector<std::string>> rows;
  rows.reserve(lines.size());
  for (Node* line : lines) {
    std::vector<std::string> row(columns.size());
    for (const Field& f : fieldsOf(*line)) {
      auto [it, added] = columnIndex.try_emplace(f.name, columns.size());
      if (added)
        columns.push_back(f.name);
      if (row.size() <= it->second)
        row.resize(it->second + 1);
      row[it->second] = cellOf(f);
    }
    rows.push_back(std::move(row));
  }
  std::vector<std::string> header;
  for (const std::u16string& c : columns)
    header.push_back(DiagnosticUtf8(c));
  if (format == RecordFormat::Csv) {
    for (size_t i = 0; i < header.size(); ++i)
      out << (i ? "," : "") << csvField(header[i]);
    if (!header.empty())
      out << "\n";
    for (const auto& row : rows) {
      for (size_t i = 0; i < columns.size(); ++i)
        out << (i ? "," : "") << csvField(i < row.size() ? row[i] : std::string());
      out << "\n";
    }
    return lines.size();
  }
  if (lines.empty()) {
    out << "(no records)\n";
    return 0;
  }
  std::vector<size_t> width(columns.size());
  for (size_t i = 0; i < columns.size(); ++i)
    width[i] = displayWidth(header[i]);
  for (auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) {
      row[i] = oneLine(std::move(row[i]));
      width[i] = std::max(width[i], displayWidth(row[i]));
    }
  auto writeRow = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
      const std::string cell = i < cells.size() ? cells[i] : std::string();
      line += cell;
      if (i + 1 < columns.size())
        line += std::string(width[i] - displayWidth(cell) + 2, ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << "\n";
  };
  writeRow(header);
  std::vector<std::string> rule;
  for (size_t w : width)
    rule.emplace_back(w, '-');
  writeRow(rule);
  for (const auto& row : rows)
    writeRow(row);
  return lines.size();
}

} // namespace kvornxml
