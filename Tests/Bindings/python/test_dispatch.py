"""Late binding over any registered automation class: the project's test server (one class,
KvornTest.Counter, in a library of its own) registered in a registry file and created by ProgID
through the component system; names, properties, keyword and optional arguments, errors."""

import os

import pytest

import kvornxml


@pytest.fixture
def counter(registry, tool):
    server = os.environ.get("KVORN_TEST_SERVER")
    if not server:
        pytest.skip("KVORN_TEST_SERVER is not set (run the suites through ctest)")
    tool("register", server)
    return kvornxml.Dispatch("KvornTest.Counter")


def test_a_registered_class_is_created_by_progid_and_called_by_name(counter):
    assert repr(counter) == "<kvornxml.Dispatch _Counter>"
    counter.Value = 5  # a property, assigned as an attribute
    assert counter.Value == 5
    assert counter.value == 5 and counter.VALUE == 5  # names in any letter case
    assert counter.Add(3) == 8  # the optional parameter takes its declared default (1)
    assert counter.add(2, 3) == 14
    assert counter.Add(n=1, times=2) == 16
    assert counter.Add(times=4, n=1) == 20
    assert counter.Value == 20


def test_the_class_s_errors_and_python_s_errors(counter):
    counter.Value = 2**31 - 2
    with pytest.raises(kvornxml.AutomationError) as e:
        counter.Add(1, 2)
    assert (e.value.number, e.value.source, e.value.description) == (
        kvornxml.ERR_OVERFLOW, "KvornTest.Counter.Add", "Overflow")
    with pytest.raises(kvornxml.AutomationError) as e:
        counter.Add("many")  # coerced to Long by the automation rules, which refuse it
    assert e.value.number == kvornxml.ERR_TYPE_MISMATCH
    assert counter.Add("-2") == 2**31 - 4
    with pytest.raises(AttributeError):
        counter.NoSuchMember
    assert not hasattr(counter, "Subtract")
    with pytest.raises(TypeError, match="missing required argument 'n'"):
        counter.Add()
    with pytest.raises(TypeError, match="wrong number of arguments"):
        counter.Add(1, 2, 3)
    with pytest.raises(TypeError, match="unexpected keyword argument 'count'"):
        counter.Add(count=1)
    with pytest.raises(TypeError, match="multiple values"):
        counter.Add(1, n=2)


def test_an_unknown_progid_says_what_failed(registry):
    with pytest.raises(kvornxml.AutomationError) as e:
        kvornxml.Dispatch("No.Such.Class")
    assert e.value.number == kvornxml.ERR_CANNOT_CREATE_OBJECT
    assert "No.Such.Class" in e.value.description


def test_a_proxy_over_an_early_object_is_the_same_object():
    m = kvornxml.KvornXml()
    p = kvornxml.Dispatch(m)
    p.Generate("A/B", "1")
    assert m.Query("A/B") == "1"
    m.XML = "<C>2</C>"
    assert p.XML == "<KvornMSG><C>2</C></KvornMSG>"
    assert p == kvornxml.Dispatch(m) and hash(p) == hash(kvornxml.Dispatch(m))
    with pytest.raises(AttributeError, match="cannot be assigned"):
        p.TagsCount = 3  # a property without a writer
    with pytest.raises(AttributeError):
        del p.XML


def test_nodes_and_node_lists_late_bound():
    p = kvornxml.Dispatch("util_KvornXML.KvornXml")
    p.loadXML("<A><B x='1'>2</B><B>3</B></A>")
    root = p.cloneNode()
    assert isinstance(root, kvornxml.Dispatch)
    assert root.nodeName == "KvornMSG"
    found = root.selectNodes("A/B")
    assert len(found) == 2 and [b.text for b in found] == ["2", "3"]
    assert found[-1].text == "3"
    with pytest.raises(IndexError):
        found[2]
    first = root.selectSingleNode("A/B")
    assert first.getAttribute("x") == "1" and first.getAttribute("y") is None
    assert first.attributes.getNamedItem("x").nodeValue == "1"
    assert root.selectSingleNode("No") is None  # Nothing is None
    # The same node is the same object, also when reached twice.
    assert first == root.selectNodes("A/B")[0]
    # Tree editing across documents through the proxies.
    other = kvornxml.Dispatch("util_KvornXML.KvornXml").cloneNode()
    other.appendChild(first)
    assert other.xml == '<KvornMSG><B x="1">2</B></KvornMSG>'
    assert root.xml == "<KvornMSG><A><B>3</B></A></KvornMSG>"


def test_iterating_a_proxy():
    p = kvornxml.Dispatch("util_KvornXML.KvornXml")
    p.loadXML("<Line><Id>1</Id></Line><Line><Id>2</Id></Line>")
    p.SetIntStatus(kvornxml.stsRecordSet)
    assert [dict(r) for r in p] == [{"Id": "1"}, {"Id": "2"}]
    kids = p.cloneNode().childNodes
    assert [n.nodeName for n in kids] == ["Line", "Line"]
