"""Threads. Separate messages run in parallel; one message shared by several threads is used by
one of them at a time: a call into it (or the release of one of its nodes) while another thread
is inside a long call on it, which runs without the GIL, waits for that call. Without that rule
these runs would read a document while another thread rebuilds it."""

import threading

import kvornxml

BIG = "".join("<Line><Id>%d</Id><Name>n%d</Name></Line>" % (i, i) for i in range(2000))


def run_threads(target, count):
    errors = []

    def guarded(i):
        try:
            target(i)
        except BaseException as e:  # noqa: BLE001  (reported by the test)
            errors.append(e)

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    assert not any(t.is_alive() for t in threads), "a thread did not finish"
    assert errors == []


def test_separate_messages_on_separate_threads():
    results = {}

    def work(i):
        m = kvornxml.KvornXml()
        m.loadXML(BIG)
        for k in range(20):
            m.Generate("T/N", "%d-%d" % (i, k))
            assert m.PrettyXML().count("<Line>") == 2000
            copy = kvornxml.KvornXml()
            copy.XML = m.XML
            assert copy.Query("T/N") == "%d-%d" % (i, k)
        results[i] = m.GetMRSCount("KvornMSG")

    run_threads(work, 6)
    assert results == {i: 2000 for i in range(6)}


def test_one_message_shared_by_threads():
    m = kvornxml.KvornXml()
    m.loadXML(BIG)
    rounds = 30

    def work(i):
        for k in range(rounds):
            m.Generate("T%d/N" % i, str(k))  # short calls, with the GIL
            node = m.GenerateElement("E%d" % i, str(k), True)
            text = m.PrettyXML()  # a long call, without the GIL
            assert "<T%d>" % i in text
            assert node.text == str(k)
            del node  # released while other threads may be inside long calls
            m.ReFormat()  # rebuilds the document, without the GIL
            assert m.Query("T%d/N" % i) == str(k)
            assert len(m.cloneNode().selectNodes("Line")) == 2000

    run_threads(work, 4)
    assert [m.Query("T%d/N" % i) for i in range(4)] == [str(rounds - 1)] * 4


def test_nodes_of_one_message_used_on_other_threads():
    m = kvornxml.KvornXml()
    m.loadXML(BIG)
    root = m.cloneNode()  # a copy owned by the message's document
    lines = root.selectNodes("Line")

    def reader(i):
        for k in range(i, len(lines), 3):
            line = lines[k]
            assert line.selectSingleNode("Id").text == str(k)
            assert line.xml.startswith("<Line><Id>%d</Id>" % k)

    def writer(i):
        for _ in range(10):
            m.XML = m.XML  # long calls on the message that owns the nodes

    run_threads(lambda i: reader(i) if i < 3 else writer(i), 5)


def test_late_bound_objects_linked_by_a_call_stay_consistent():
    a = kvornxml.Dispatch("util_KvornXML.KvornXml")
    b = kvornxml.Dispatch("util_KvornXML.KvornXml")
    a.loadXML(BIG)
    target = b.cloneNode()
    moved = [n for n in a.cloneNode().selectNodes("Line")][:50]
    for n in moved:
        target.appendChild(n)  # nodes of a's document now live in b's

    def work(i):
        for _ in range(10):
            if i % 2:
                assert target.xml.count("<Line>") == 50
            else:
                a.XML = a.XML
                assert [n.nodeName for n in moved[:3]] == ["Line"] * 3

    run_threads(work, 4)
