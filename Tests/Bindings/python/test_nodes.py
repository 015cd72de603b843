"""DOM nodes early bound (kvornxml.Node) and late bound (a Dispatch proxy of the same node kind)
over one table: the same results and errors."""

import pytest

import kvornxml

XML = '<A x="1" p:y="2"><B>t</B><C/>tail<!--note--></A>'
E = "error"


def root_of(make):
    m = make()
    m.loadXML(XML)
    return m.cloneNode().selectSingleNode("A")


def shape(v):
    if isinstance(v, (kvornxml.Node, kvornxml.Dispatch)) and not isinstance(v, str):
        try:
            return ("node", v.nodeTypeString, v.xml)
        except AttributeError:  # a node list or attribute map
            return ("list", [shape(n) for n in v])
    if isinstance(v, (kvornxml.NodeList, kvornxml.NamedNodeMap)):
        return ("list", [shape(n) for n in v])
    return v


# (what, a function of the element A that returns the checked value, expected)
CASES = [
    ("nodeName", lambda a: a.nodeName, "A"),
    ("nodeType", lambda a: a.nodeType, 1),
    ("nodeValue of an element", lambda a: a.nodeValue, None),
    ("nodeValue of text", lambda a: a.childNodes[2].nodeValue, "tail"),
    ("nodeTypeString of a comment", lambda a: a.lastChild.nodeTypeString, "comment"),
    ("text", lambda a: a.text, "ttail"),
    ("baseName", lambda a: a.attributes.item(1).baseName, "y"),
    ("attribute name", lambda a: a.attributes.item(1).nodeName, "p:y"),
    ("getAttribute", lambda a: a.getAttribute("x"), "1"),
    ("getAttribute absent", lambda a: a.getAttribute("z"), None),
    ("getAttribute of text", lambda a: a.childNodes[2].getAttribute("x"),
     (E, 438, "IXMLDOMNode",
      "Object doesn't support this property or method: getAttribute on a node of type text")),
    ("attributes of text", lambda a: a.childNodes[2].attributes, None),
    ("childNodes", lambda a: len(a.childNodes), 4),
    ("navigation", lambda a: (a.firstChild.nextSibling.nodeName,
                              a.lastChild.previousSibling.nodeValue,
                              a.parentNode.nodeName, a.firstChild.previousSibling), ("C", "tail", "KvornMSG", None)),
    ("selectNodes", lambda a: [n.nodeName for n in a.selectNodes("*")], ["B", "C"]),
    ("selectSingleNode", lambda a: a.selectSingleNode("B"), ("node", "element", "<B>t</B>")),
    ("a bad pattern", lambda a: a.selectNodes("B["),
     (E, -2147219967, "xmldom", None)),
    ("setAttribute coerces", lambda a: (a.setAttribute("n", 5), a.getAttribute("n"))[1], "5"),
    ("text assigned", lambda a: (setattr(a, "text", "new"), a.xml)[1],
     '<A x="1" p:y="2">new</A>'),
    ("nodeValue assigned", lambda a: (setattr(a.firstChild.firstChild, "nodeValue", 7), a.text)[1],
     "7tail"),
    ("cloneNode shallow", lambda a: a.cloneNode(False), ("node", "element", '<A x="1" p:y="2"/>')),
    ("removeChild", lambda a: (a.removeChild(a.firstChild), a.xml)[1],
     '<A x="1" p:y="2"><C/>tail<!--note--></A>'),
    ("appendChild moves", lambda a: (a.appendChild(a.firstChild), a.firstChild.nodeName)[1], "C"),
    ("insertBefore", lambda a: (a.insertBefore(a.lastChild, a.firstChild), a.firstChild.nodeName)[1],
     "#comment"),
    ("replaceChild", lambda a: a.replaceChild(a.lastChild, a.firstChild),
     ("node", "element", "<B>t</B>")),
    ("appendChild of None", lambda a: a.appendChild(None), (E, None, "xmldom", None)),
    ("appendChild of a str", lambda a: a.appendChild("B"), (E, 13, "IXMLDOMElement", "Type mismatch")),
    ("appendChild of a message", lambda a: a.appendChild(kvornxml.KvornXml()),
     (E, 13, "IXMLDOMNode", "Type mismatch")),
    ("hierarchy", lambda a: a.firstChild.appendChild(a), (E, None, "xmldom", None)),
    ("ownerDocument", lambda a: a.ownerDocument.nodeName, "#document"),
    ("hasChildNodes", lambda a: (a.hasChildNodes(), a.selectSingleNode("C").hasChildNodes()),
     (True, False)),
]


def outcome(make, check):
    try:
        return shape(check(root_of(make)))
    except kvornxml.AutomationError as e:
        return (E, e.number, e.source, e.description)


def early():
    return kvornxml.KvornXml()


def late():
    return kvornxml.Dispatch("util_KvornXML.KvornXml")


@pytest.mark.parametrize("check,expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_nodes_early_and_late(check, expected):
    a, b = outcome(early, check), outcome(late, check)
    assert a == b
    if isinstance(expected, tuple) and expected and expected[0] == E:
        # Where the table leaves the number or description open, the DOM's own are taken.
        assert a[0] == E and a[2] == expected[2]
        assert expected[1] is None or a[1] == expected[1]
        assert expected[3] is None or a[3] == expected[3]
        assert a[3]  # every error says what failed
    else:
        assert a == expected


def test_a_node_keeps_its_document_alive():
    m = kvornxml.KvornXml()
    m.loadXML(XML)
    b = m.cloneNode().selectSingleNode("A/B")
    del m
    assert b.parentNode.parentNode.nodeName == "KvornMSG"
    assert b == b.parentNode.firstChild and hash(b) == hash(b.parentNode.firstChild)
    assert repr(b) == "<kvornxml.Node element 'B'>"
