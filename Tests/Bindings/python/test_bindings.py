"""Both bindings over one table of member calls: the early-bound KvornXml and the late-bound
Dispatch proxy must give the same results and the same errors, and the ones expected."""

import datetime
import re

import pytest

import kvornxml

ORDERS = ("<Header><Date>2026-12-22</Date><Count>12</Count><Big>40000</Big><Rate>2.5</Rate>"
          "<When>2026-12-22 10:11:12</When><Word>abc</Word></Header>"
          "<Line><Id>1</Id><Items><Line><Sku>A</Sku></Line><Line><Sku>B</Sku></Line></Items></Line>"
          "<Line><Id>2</Id></Line>")
OTHER = object()  # stands for a second message object of the same binding, holding OTHER_XML
OTHER_XML = "<KvornMSG><Extra>7</Extra></KvornMSG>"

E = "error"
T = "type error"

# (what, calls made first, the call checked, its expected outcome). A call is
# (member, positional arguments, keyword arguments); "=XML" assigns the XML property and a
# member named "@Name" reads the property Name.
CASES = [
    ("Query", [], ("Query", ("Header/Date",), {}), "2026-12-22"),
    ("Query of a missing field", [], ("Query", ("Header/None",), {}), ""),
    ("Generate coerces an int", [("Generate", ("New/A", 5), {})], ("Query", ("New/A",), {}), "5"),
    ("Generate coerces a float", [("Generate", ("New/A", 2.5), {})], ("Query", ("New/A",), {}),
     "2.5"),
    ("Generate coerces a bool", [("Generate", ("New/A", True), {})], ("Query", ("New/A",), {}),
     "True"),
    ("Generate by keyword", [("Generate", (), {"strTag": "New/A", "strContent": "x"})],
     ("Query", ("New/A",), {}), "x"),
    ("Generate skips empty content", [("Generate", ("New/A", ""), {})],
     ("Query", ("New",), {}), ""),
    ("Generate forced", [("Generate", ("New/A", "", True), {})], ("GetXML", (), {}),
     "<KvornMSG>" + ORDERS + "<New><A></A></New></KvornMSG>"),
    ("QueryInt", [], ("QueryInt", ("Header/Count",), {}), 12),
    ("QueryInt of a word", [], ("QueryInt", ("Header/Word",), {}),
     (E, 13, "util_KvornXML", "Type mismatch")),
    ("QueryInt overflows", [], ("QueryInt", ("Header/Big",), {}),
     (E, 6, "util_KvornXML", "Overflow")),
    ("QueryLng", [], ("QueryLng", ("Header/Big",), {}), 40000),
    ("QueryDbl", [], ("QueryDbl", ("Header/Rate",), {}), 2.5),
    ("QueryDte", [], ("QueryDte", ("Header/When",), {}), datetime.datetime(2026, 12, 22, 10, 11, 12)),
    ("QueryAttribute", [("GenerateAttribute", ("Header/Date", "tz", "UTC"), {})],
     ("QueryAttribute", ("Header/Date", "tz"), {}), "UTC"),
    ("SetIntStatus of a word", [], ("SetIntStatus", ("abc",), {}),
     (E, 13, "KvornXml", "Type mismatch")),
    ("SetIntStatus overflows", [], ("SetIntStatus", (70000,), {}), (E, 6, "KvornXml", "Overflow")),
    ("SetIntStatus of text that reads as a number", [("SetIntStatus", ("4",), {}), ("MoveFirst", (), {})],
     ("GetCount", (), {}), 2),
    ("Delete writes the qualified path back", [], ("Delete", ("Header/Date",), {}),
     "/KvornMSG/Header/Date"),
    ("Delete omitted", [], ("Delete", (), {}), None),
    ("Delete then Query", [("Delete", ("Header/Date",), {})], ("Query", ("Header/Date",), {}), ""),
    ("ExtractMRS writes back and returns the record set",
     [], ("ExtractMRS", ("Line[0]/Items",), {}),
     (("message", "<Items><Line><Sku>A</Sku></Line><Line><Sku>B</Sku></Line></Items>"),
      "/KvornMSG/Line[0]/Items")),
    ("ExtractMsg", [], ("ExtractMsg", ("Header",), {}),
     (("message", "<Header><Date>2026-12-22</Date><Count>12</Count><Big>40000</Big><Rate>2.5"
                  "</Rate><When>2026-12-22 10:11:12</When><Word>abc</Word></Header>"),
      "Header")),
    ("ExtractMsg of a path", [], ("ExtractMsg", ("Line[1]/Id",), {}),
     (("message", "<Id>2</Id>"), "/KvornMSG/Line[1]/Id")),
    ("GetMRSCount", [], ("GetMRSCount", ("KvornMSG",), {}), 2),
    ("GetMRSCount nested", [], ("GetMRSCount", ("Line[0]/Items",), {}), 2),
    ("GetTailTag", [], ("GetTailTag", ("a/b/c",), {}), "c"),
    ("PrcsPathTag", [], ("PrcsPathTag", ("a/b/c",), {}), "a/Line/b/Line/c"),
    ("Tags", [], ("Tags", (0,), {}), "Header"),
    ("Tags value", [], ("Tags", (1, kvornxml.elTag_Value), {}), "1AB"),
    ("Tags by keyword", [], ("Tags", (), {"intIndex": 2, "elType": 2}), "2"),
    ("Tags out of range", [], ("Tags", (9,), {}),
     (E, 91, "KvornXML.Tags()", "Tag Index out of range!")),
    ("TagsCount", [], ("@TagsCount", (), {}), 3),
    ("XML assigned", [("=XML", ("<A>1</A>",), {})], ("GetXML", (), {}), "<KvornMSG><A>1</A></KvornMSG>"),
    ("PrettyXML", [("loadXML", ("<A>1</A>",), {})], ("PrettyXML", (), {}),
     "<KvornMSG>\r\n\t<A>\r\n\t\t1\r\n\t</A>\r\n</KvornMSG>"),
    ("record cursor", [("SetIntStatus", (kvornxml.stsRecordSet,), {}), ("MoveFirst", (), {}),
                       ("MoveNext", (), {})], ("Query", ("Id",), {}), "2"),
    ("record cursor past the end", [("SetIntStatus", (4,), {}), ("MoveFirst", (), {}),
                                    ("MoveNext", (), {}), ("MoveNext", (), {})],
     ("MoveNext", (), {}), (E, kvornxml.ERR_EOF, "util_KvornXML.KvornXml",
                             "Error: Already in the EOF!")),
    ("IsEOF outside record-set mode", [], ("IsEOF", (), {}), True),
    ("AddNew and Update", [("AddNew", (), {}), ("Generate", ("Id", 3), {}), ("Update", (), {})],
     ("GetMRSCount", ("KvornMSG",), {}), 3),
    ("GenerateElement", [], ("GenerateElement", ("Note", "hi"), {}), ("node", "<Note>hi</Note>")),
    ("GenerateElement of a path", [], ("GenerateElement", ("Header/Note", "hi"), {}),
     (E, -2147219966, "xmldom",
      "Invalid element name 'Header/Note' at character 7: U+002F cannot appear in a name")),
    ("cloneNode", [("loadXML", ("<A>1</A>",), {})], ("cloneNode", (), {}),
     ("node", "<KvornMSG><A>1</A></KvornMSG>")),
    ("MergeMRS", [("loadXML", ("",), {}), ("MergeMRS", ("Set", OTHER), {})], ("GetXML", (), {}),
     "<KvornMSG><Set><Line><Extra>7</Extra></Line></Set></KvornMSG>"),
    ("MergeMsg", [("loadXML", ("",), {}), ("MergeMsg", ("Sub", OTHER), {})], ("GetXML", (), {}),
     "<KvornMSG><Sub><Extra>7</Extra></Sub></KvornMSG>"),
    ("MergeMRS of None", [], ("MergeMRS", ("Set", None), {}),
     (E, 91, "util_KvornXML", "Object variable or With block variable not set")),
    ("MergeMRS of a str", [], ("MergeMRS", ("Set", "text"), {}),
     (E, 13, "KvornXml", "Type mismatch")),
    ("AppendMsg", [("loadXML", ("",), {}), ("AppendMsg", ("<B>2</B>",), {})], ("GetXML", (), {}),
     "<KvornMSG><B>2</B></KvornMSG>"),
    ("AppendSibling", [("loadXML", ("<A/>",), {}), ("AppendSibling", (OTHER,), {})],
     ("GetXML", (), {}), "<KvornMSG><A/><Extra>7</Extra></KvornMSG>"),
    ("AppendChild", [("loadXML", ("<A/>",), {}), ("AppendChild", ("/KvornMSG/A", OTHER), {})],
     ("GetXML", (), {}), "<KvornMSG><A><Extra>7</Extra></A></KvornMSG>"),
    ("AppendChild to a missing element", [], ("AppendChild", ("No/Such", OTHER), {}),
     (E, kvornxml.ERR_ELEMENT_NOT_FOUND, "KvornXML.AppendChild()",
      "Element no found:/KvornMSG/No/Such")),
    ("RevisePath", [("RevisePath", ("Header/Date", "Header/Day"), {})],
     ("Query", ("Header/Day",), {}), "2026-12-22"),
    ("RevisePath of a missing node", [], ("RevisePath", ("Missing/Path", "X"), {}),
     (E, kvornxml.ERR_NODE_NOT_FOUND, "util_KvornXML.KvornXml",
      "Node no found:/KvornMSG/Missing/Path")),
    ("CopyXML", [("CopyXML", ("Items", "<Items><Line><S>x</S></Line></Items>"), {})],
     ("Query", ("S",), {}), "x"),
    ("ReFormat", [("ReFormat", (), {})], ("Query", ("Header/Date",), {}), "2026-12-22"),
    ("ResetContent", [("ResetContent", (), {})], ("GetXML", (), {}), "<KvornMSG/>"),
    ("CopyRootAttrs", [("CopyRootAttrs", ('<R a="1" b="2"/>',), {})], ("GetCore", (), {}),
     '<KvornMSG a="1" b="2">' + ORDERS + "</KvornMSG>"),
    ("too few arguments", [], ("Generate", ("A",), {}), T),
    ("too many arguments", [], ("Query", ("A", "B"), {}), T),
    ("an unknown keyword", [], ("Query", (), {"strPath": "A"}), T),
    ("a value with no automation form", [], ("Generate", ("A", [1]), {}), T),
]


def call(obj, member, args, kwargs):
    if member.startswith("="):
        setattr(obj, member[1:], *args)
        return None
    if member.startswith("@"):
        return getattr(obj, member[1:])
    return getattr(obj, member)(*args, **kwargs)


def shape(value):
    """The result in a form both bindings can be compared in."""
    if isinstance(value, tuple):
        return tuple(shape(v) for v in value)
    if isinstance(value, kvornxml.KvornXml):
        return ("message", value.XML)
    if isinstance(value, kvornxml.Node):
        return ("node", value.xml)
    if isinstance(value, kvornxml.Dispatch):
        names = {n.lower() for n in dir(value)}
        return ("message", value.XML) if "getxml" in names else ("node", value.xml)
    return value


def outcome(make, setup, checked):
    m = make()
    m.loadXML(ORDERS)
    other = make()
    other.loadXML(OTHER_XML)

    def args_of(args, kwargs):
        return (tuple(other if a is OTHER else a for a in args),
                {k: other if v is OTHER else v for k, v in kwargs.items()})

    for member, args, kwargs in setup:
        call(m, member, *args_of(args, kwargs))
    member, args, kwargs = checked
    try:
        return shape(call(m, member, *args_of(args, kwargs)))
    except kvornxml.AutomationError as e:
        return (E, e.number, e.source, e.description)
    except TypeError:
        return T


@pytest.mark.parametrize("what,setup,checked,expected", CASES, ids=[c[0] for c in CASES])
def test_both_bindings_give_the_same_outcome(what, setup, checked, expected):
    early = outcome(kvornxml.KvornXml, setup, checked)
    late = outcome(lambda: kvornxml.Dispatch("util_KvornXML.KvornXml"), setup, checked)
    assert early == late
    assert early == expected
    if not isinstance(expected, (tuple, str)) or expected == T:
        return
    # Results keep their Python types (a str is never a number and so on).
    assert type(early) is type(expected)


def test_the_early_class_has_the_members_of_the_type_library():
    members = kvornxml._type_library()["interfaces"]["_KvornXml"]
    assert len({m["name"] for m in members}) == 48  # 49 entries, XML has two accessors
    for m in members:
        attr = getattr(kvornxml.KvornXml, m["name"])
        if m["kind"] == "put":
            continue  # the setter of the property, checked with its reader
        if m["kind"] != "func" and not m["params"]:
            assert isinstance(attr, property), m["name"]
            assert (attr.fset is not None) == any(
                n["name"] == m["name"] and n["kind"] == "put" for n in members), m["name"]
            continue
        # pybind11 writes each overload's signature first in the docstring: the parameter
        # names and defaults must be the type library's.
        signatures = re.findall(r"^(?:\d+\. )?%s\((.*)\) ->" % m["name"], attr.__doc__, re.M)
        assert signatures, attr.__doc__
        longest = max(signatures, key=len)
        params = [p.strip() for p in longest.split(",")][1:]  # after self
        assert [p.split(":")[0] for p in params] == [p["name"] for p in m["params"]], m["name"]
        for text, p in zip(params, m["params"]):
            if "default" in p:
                assert text.endswith("= %s" % p["default"]), (m["name"], text)
        assert attr.__doc__.strip().splitlines()[-1], "no help for " + m["name"]


def test_results_of_one_binding_are_arguments_of_the_other():
    early = kvornxml.KvornXml()
    late = kvornxml.Dispatch("util_KvornXML.KvornXml")
    late.loadXML("<A>1</A>")
    early.MergeMsg("Sub", late)
    late.MergeMsg("Back", early)
    assert early.XML == "<KvornMSG><Sub><A>1</A></Sub></KvornMSG>"
    assert late.XML == "<KvornMSG><A>1</A><Back><Sub><A>1</A></Sub></Back></KvornMSG>"
    # A node is no message: the class's own type mismatch.
    with pytest.raises(kvornxml.AutomationError) as e:
        early.MergeMsg("X", early.cloneNode())
    assert (e.value.number, e.value.source) == (13, "util_KvornXML")
