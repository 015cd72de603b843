// The records of a record set as a table: a column per field name in order of first
// appearance, a row per record. A field that holds a record set of its own shows its record
// count in the table and CSV forms, and its records in the JSON form.
#pragma once

#include "xmldom/Dom.h"

#include <iosfwd>

namespace kvornxml {

enum class RecordFormat { Table, Csv, Json };

// Writes the "Line" children of `recordSet` in the given format. Returns the record count.
size_t WriteRecords(xmldom::Node& recordSet, RecordFormat format, std::ostream& out);

} // namespace kvornxml
