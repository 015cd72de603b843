"""records(path) against `kvornxml records --format json` on the same files, and iteration of a
message in record-set mode."""

import json

import pytest

import kvornxml

# Repeated fields, record sets three levels deep, a field holding both text and a record set,
# an empty record, comments and layout between the fields, text with characters to escape.
NESTED = """<KvornMSG>
  <Header><Date>2026-12-22</Date></Header>
  <Line>
    <Id>1</Id><Tag>a</Tag><Tag>b</Tag>
    <!-- a comment between fields -->
    <Parts>
      <Line><P>x</P><Sub><Line><Q>1</Q></Line><Line><Q>2</Q></Line></Sub></Line>
      <Line><P>y &amp; "z" \u00e9\U0001F600</P></Line>
    </Parts>
  </Line>
  <Line/>
  <Line><Id>3</Id><Parts><Line><P>w</P></Line></Parts><Parts><Line><P>v</P></Line></Parts></Line>
</KvornMSG>"""


@pytest.fixture
def files(source_dir, tmp_path):
    nested = tmp_path / "nested.xml"
    nested.write_text(NESTED, encoding="utf-8")
    return {"orders": source_dir / "Examples" / "orders.xml", "nested": nested}


@pytest.mark.parametrize("name,path", [
    ("orders", None), ("orders", "Line[1]/Items"), ("orders", "/KvornMSG/Line[2]/Items"),
    ("orders", "No/Such"), ("nested", None), ("nested", "Line[0]/Parts"),
    ("nested", "Line[0]/Parts/Line[0]/Sub"),
])
def test_records_match_the_tool(binding, files, tool, name, path):
    args = ["records", "--format", "json", files[name]] + ([path] if path else [])
    expected = json.loads(tool(*args))
    m = binding()
    m.Load(str(files[name]))
    got = kvornxml.records(m, path)
    assert got == expected
    assert json.dumps(got) == json.dumps(expected)  # the same key order too
    if isinstance(m, kvornxml.KvornXml):
        assert m.records(path) == expected


def test_records_reads_the_message_without_changing_it(files):
    m = kvornxml.KvornXml()
    m.Load(str(files["orders"]))
    before = m.XML
    assert [r["OrderId"] for r in m.records()] == ["1001", "1002", "1003"]
    assert m.XML == before
    with pytest.raises(kvornxml.AutomationError) as e:
        kvornxml.records("not a message")
    assert e.value.number == kvornxml.ERR_TYPE_MISMATCH


def test_iteration_yields_the_records_in_record_set_mode(binding, files):
    m = binding()
    m.Load(str(files["nested"]))
    assert list(m) == []  # stsMessage: IsEOF is true, there are no records to browse
    m.SetIntStatus(kvornxml.stsRecordSet)
    records = list(m)
    assert [r.index for r in records] == [0, 1, 2]
    first = records[0]
    assert first["Id"] == "1" and first["Tag"] == ["a", "b"]
    assert list(first) == ["Id", "Tag", "Parts"]  # the comment is no field
    assert dict(records[1]) == {}
    assert records[2]["Parts"] == ["w", "v"]
    # Inside the loop the cursor stands on the record: its nested record sets can be read.
    nested = []
    for r in m:
        if "Parts" in r:
            nested.append(kvornxml.records(m.ExtractMRS("Parts")[0]))
    assert nested[0][0]["P"] == "x" and nested[1] == [{"P": "w"}]
    assert m.IsEOF()
