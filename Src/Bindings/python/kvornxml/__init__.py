"""kvornxml: structured XML messages (util_KvornXML) from Python.

Early bound: ``kvornxml.KvornXml()`` is the message object itself, its 49 members as methods
and properties. Late bound: ``kvornxml.Dispatch("util_KvornXML.KvornXml")`` creates any
registered automation class by ProgID and calls it by name. Failures raise
``kvornxml.AutomationError`` (``number``, ``source``, ``description``).

Threads: a message, the nodes it hands out and what is reached from them are used by one
thread at a time; separate messages run in parallel (long calls release the GIL). A call into
an object that another thread is using waits for it.
"""

from collections.abc import Iterator, Mapping
from enum import IntEnum

from ._native import (  # noqa: F401  (re-exported)
    AutomationError,
    Dispatch,
    DispatchMember,
    KvornXml,
    NamedNodeMap,
    Node,
    NodeList,
    records,
    PROGID,
    ERR_EOF,
    ERR_BOF,
    ERR_ACCESS_PATTERN,
    ERR_ELEMENT_NOT_FOUND,
    ERR_NODE_NOT_FOUND,
    ERR_INVALID_ARGUMENT,
    ERR_OVERFLOW,
    ERR_SUBSCRIPT_OUT_OF_RANGE,
    ERR_TYPE_MISMATCH,
    ERR_OBJECT_NOT_SET,
    ERR_INVALID_USE_OF_NULL,
    ERR_CANNOT_CREATE_OBJECT,
    stsMessage,
    stsAddNew,
    stsEdit,
    stsRecordSet,
    _type_library,
)

for _cls in (AutomationError, Dispatch, DispatchMember, KvornXml, NamedNodeMap, Node, NodeList):
    _cls.__module__ = __name__
del _cls

# The enumerations of the type library, as Python enumerations; their values are also module
# constants (elTag_Name, elTag_Value).
for _name, _values in _type_library()["enums"].items():
    globals()[_name] = IntEnum(_name, _values, module=__name__)
    globals().update(_values)
del _name, _values

__all__ = [
    "AutomationError", "Dispatch", "KvornXml", "Node", "NodeList", "NamedNodeMap", "Record",
    "records", "KMSGTagType", "elTag_Name", "elTag_Value", "PROGID",
    "stsMessage", "stsAddNew", "stsEdit", "stsRecordSet",
    "ERR_EOF", "ERR_BOF", "ERR_ACCESS_PATTERN", "ERR_ELEMENT_NOT_FOUND", "ERR_NODE_NOT_FOUND",
    "ERR_INVALID_ARGUMENT", "ERR_OVERFLOW", "ERR_SUBSCRIPT_OUT_OF_RANGE", "ERR_TYPE_MISMATCH",
    "ERR_OBJECT_NOT_SET", "ERR_INVALID_USE_OF_NULL", "ERR_CANNOT_CREATE_OBJECT",
]


class Record(Mapping):
    """One record of a message, read while the cursor stood on it: field name -> text.

    The fields are the record's child elements as Tags/TagsCount list them; a name that occurs
    more than once maps to the list of its texts. A field holding a record set of its own gives
    its text here; read such record sets with ``records(path)`` or ``ExtractMRS`` while the
    cursor is on the record (inside the loop body).
    """

    __slots__ = ("index", "_fields")

    def __init__(self, index, fields):
        self.index = index
        self._fields = fields

    def __getitem__(self, name):
        return self._fields[name]

    def __iter__(self):
        return iter(self._fields)

    def __len__(self):
        return len(self._fields)

    def __repr__(self):
        return "Record(%d, %r)" % (self.index, self._fields)


def _current_record(message, index):
    fields = {}
    for i in range(message.TagsCount):
        name = message.Tags(i, elTag_Name)  # noqa: F821  (from the type library)
        if name.startswith("#"):  # text, comments and PIs between the fields
            continue
        value = message.Tags(i, elTag_Value)  # noqa: F821
        if name in fields:
            seen = fields[name]
            if isinstance(seen, list):
                seen.append(value)
            else:
                fields[name] = [seen, value]
        else:
            fields[name] = value
    return Record(index, fields)


def _iterate_records(message) -> Iterator[Record]:
    """The records of a message in record-set mode, through MoveFirst, IsEOF, Tags and MoveNext:
    nothing in any other mode (IsEOF is then always true)."""
    message.MoveFirst()
    index = 0
    while not message.IsEOF():
        yield _current_record(message, index)
        index += 1
        message.MoveNext()


def _iterate(obj):
    """Iteration of a Dispatch proxy: the records of a message object, the items of a
    collection (length and item)."""
    if isinstance(obj, Dispatch):
        members = set(name.lower() for name in dir(obj))
        if {"movefirst", "iseof", "movenext", "tags", "tagscount"} <= members:
            return _iterate_records(obj)
        if {"length", "item"} <= members:
            return (obj[i] for i in range(len(obj)))
        raise TypeError("'%r' is not iterable" % (obj,))
    return _iterate_records(obj)


KvornXml.__iter__ = _iterate_records
