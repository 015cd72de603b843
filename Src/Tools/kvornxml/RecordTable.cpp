// The records are written as they are read, a row at a time, so that what is held besides the
// message is one record's cells and the columns: the table form takes two passes over the
// records (the widths of the columns, then the rows), the CSV form two (the header, then the
// rows), the JSON form one, nested record sets walked with a stack of its own.
#include "RecordTable.h"

#include "ScriptHost.h"

#include "util_KvornXML/MessageNames.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The first record after `after` (the first of all when null), or null.
Node* nextLine(const Node& set, const Node* after) {
  for (Node* c = after ? after->rawNextSibling() : set.rawFirstChild(); c; c = c->rawNextSibling())
    if (isLine(c))
      return c;
  return nullptr;
}

size_t countLines(const Node& n) {
  size_t k = 0;
  for (Node* c = n.rawFirstChild(); c; c = c->rawNextSibling())
    k += isLine(c) ? 1 : 0;
  return k;
}

// The fields of one record, grouped by name in order of first appearance. The names are the
// nodes' own (they live as long as the message).
struct Field {
  std::u16string_view name;
  std::vector<Node*> elements;
};

// The fields of a record at a time, in storage kept from one record to the next.
class RecordFields {
public:
  void read(const Node& record) {
    for (size_t i = 0; i < used_; ++i)
      fields_[i].elements.clear();
    used_ = 0;
    index_.clear();
    for (Node* c = record.rawFirstChild(); c; c = c->rawNextSibling()) {
      if (!isElement(c))
        continue;
      auto [it, added] = index_.try_emplace(c->rawName()->qname, used_);
      if (added) {
        if (used_ == fields_.size())
          fields_.emplace_back();
        fields_[used_++].name = it->first;
      }
      fields_[it->second].elements.push_back(c);
    }
  }
  size_t size() const { return used_; }
  const Field& operator[](size_t i) const { return fields_[i]; }

private:
  std::vector<Field> fields_;
  size_t used_ = 0;
  std::unordered_map<std::u16string_view, size_t> index_;
};

// Only direct Line children make a field a record set, and then their number stands in for its
// text: "(1 record)", "(2 records)".
std::string cellText(const Node* field) {
  if (size_t n = countLines(*field); n > 0) {
    std::string s(1, '(');
    s += std::to_string(n);
    s += n == 1 ? " record)" : " records)";
    return s;
  }
  return DiagnosticUtf8(field->text());
}

// A repeated field still fills one cell: the values a and b become "a; b".
std::string cellOf(const Field& f) {
  std::string s;
  for (size_t i = 0; i < f.elements.size(); ++i) {
    if (i)
      s += "; ";
    s += cellText(f.elements[i]);
  }
  return s;
}

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. The bytes
// C3 A9 are one character, so they add 1.
size_t displayWidth(const std::string& s) {
  size_t w = 0;
  for (unsigned char c : s)
    w += (c & 0xC0) != 0x80 ? 1 : 0;
  return w;
}

// Swaps one byte for one, so the row stays on its line and the cell keeps its width.
std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t')
      c = ' ';
  return s;
}

// Quotes only where a comma, quote or line break requires it, and doubles inner quotes: a"b
// becomes "a""b".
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

std::string jsonString(std::u16string_view text) {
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

// The columns of a record set: field names in order of first appearance over all records.
class Columns {
public:
  // The column of a field name, added when new.
  size_t of(std::u16string_view name) {
    auto [it, added] = index_.try_emplace(name, names_.size());
    if (added)
      names_.push_back(name);
    return it->second;
  }
  size_t size() const { return names_.size(); }
  std::string header(size_t i) const { return DiagnosticUtf8(names_[i]); }

private:
  std::vector<std::u16string_view> names_;
  std::unordered_map<std::u16string_view, size_t> index_;
};

// Each record's cells by column; calls row(cells) once per record, in order.
template <class Row>
void forEachRow(const Node& set, Columns& columns, bool oneLineCells, Row row) {
  RecordFields fields;
  std::vector<std::string> cells;
  for (Node* line = nextLine(set, nullptr); line; line = nextLine(set, line)) {
    fields.read(*line);
    cells.assign(columns.size(), std::string());
    for (size_t f = 0; f < fields.size(); ++f) {
      const size_t col = columns.of(fields[f].name);
      if (cells.size() <= col)
        cells.resize(col + 1);
      cells[col] = oneLineCells ? oneLine(cellOf(fields[f])) : cellOf(fields[f]);
    }
    row(cells);
  }
}

size_t writeCsv(const Node& set, std::ostream& out) {
  Columns columns;
  size_t records = 0;
  RecordFields fields;
  for (Node* line = nextLine(set, nullptr); line; line = nextLine(set, line), ++records) {
    fields.read(*line);
    for (size_t f = 0; f < fields.size(); ++f)
      columns.of(fields[f].name);
  }
  for (size_t i = 0; i < columns.size(); ++i)
    out << (i ? "," : "") << csvField(columns.header(i));
  if (columns.size() > 0)
    out << "\n";
  forEachRow(set, columns, false, [&](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < columns.size(); ++i)
      out << (i ? "," : "") << csvField(cells[i]);
    out << "\n";
  });
  return records;
}

size_t writeTable(const Node& set, std::ostream& out) {
  // First pass: the columns and their widths, the cells made and dropped.
  Columns columns;
  std::vector<size_t> width;
  size_t records = 0;
  forEachRow(set, columns, true, [&](const std::vector<std::string>& cells) {
    ++records;
    width.resize(cells.size());
    for (size_t i = 0; i < cells.size(); ++i)
      width[i] = std::max(width[i], displayWidth(cells[i]));
  });
  if (records == 0) {
    out << "(no records)\n";
    return 0;
  }
  std::vector<std::string> header;
  for (size_t i = 0; i < columns.size(); ++i) {
    header.push_back(columns.header(i));
    width[i] = std::max(width[i], displayWidth(header[i]));
  }
  std::string text;
  auto writeRow = [&](const std::vector<std::string>& cells) {
    text.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
      text += cells[i];
      if (i + 1 < columns.size())
        text.append(width[i] - displayWidth(cells[i]) + 2, ' ');
    }
    text.erase(text.find_last_not_of(' ') + 1);
    text += '\n';
    out << text;
  };
  writeRow(header);
  std::vector<std::string> rule;
  for (size_t w : width)
    rule.emplace_back(w, '-');
  writeRow(rule);
  // Second pass: the rows, each made again and written.
  forEachRow(set, columns, true, writeRow);
  return records;
}

// JSON with nested record sets as nested arrays, walked with a stack of the record sets being
// written (no recursion per level): each holds the record it is in and how far it got.
size_t writeJson(const Node& top, std::ostream& out) {
  struct Level {
    Level(const Node* s, bool o) : set(s), outer(o) {}
    const Node* set;
    bool outer;
    const Node* line = nullptr; // the record being written; null before the first
    bool any = false;           // a record was written
    RecordFields fields;
    size_t field = 0;
    size_t element = 0;
  };
  std::vector<Level> stack;
  stack.emplace_back(&top, true);
  out << "[";
  size_t records = 0;
  while (!stack.empty()) {
    Level& l = stack.back();
    if (l.line == nullptr || l.field == l.fields.size()) {
      if (l.line)
        out << "}";
      l.line = nextLine(*l.set, l.line);
      if (!l.line) {
        out << (l.outer ? (l.any ? "\n]\n" : "]\n") : "]");
        stack.pop_back();
        continue;
      }
      if (l.outer)
        ++records;
      out << (l.any ? (l.outer ? ",\n  {" : ",{") : (l.outer ? "\n  {" : "{"));
      l.any = true;
      l.fields.read(*l.line);
      l.field = 0;
      l.element = 0;
      continue;
    }
    const Field& f = l.fields[l.field];
    const bool many = f.elements.size() > 1;
    if (l.element == f.elements.size()) {
      if (many)
        out << "]";
      ++l.field;
      l.element = 0;
      continue;
    }
    if (l.element == 0)
      out << (l.field > 0 ? "," : "") << jsonString(f.name) << (many ? ":[" : ":");
    else
      out << ",";
    const Node* el = f.elements[l.element++];
    if (countLines(*el) > 0) {
      out << "[";
      stack.emplace_back(el, false); // l is not used after this
    } else {
      out << jsonString(el->text());
    }
  }
  return records;
}

} // namespace

size_t WriteRecords(Node& recordSet, RecordFormat format, std::ostream& out) {
  switch (format) {
  case RecordFormat::Json:
    return writeJson(recordSet, out);
  case RecordFormat::Csv:
    return writeCsv(recordSet, out);
  case RecordFormat::Table:
    break;
  }
  return writeTable(recordSet, out);
}

} // namespace kvornxml
