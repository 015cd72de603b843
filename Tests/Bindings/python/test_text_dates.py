"""Text and dates at the Python edge, through both bindings: str <-> UTF-16 exact (non-BMP
characters as surrogate pairs and back), surrogate code points refused; datetime.datetime and
datetime.date in, datetime.datetime out."""

import datetime

import pytest

import kvornxml

TEXTS = [
    ("empty", ""),
    ("ascii", "plain text 123"),
    ("latin-1", "Gr\u00fc\u00dfe, \u00e9t\u00e9 \u00ff"),
    ("bmp", "\u65e5\u672c\u8a9e \u0416 \u20ac \uffef"),
    ("non-bmp", "\U0001F600 \U00010348 \U0010FFFD"),
    ("mixed", "a\u00e9\u20ac\U0001F600z"),
    ("pair at both ends", "\U0001F601middle\U0001F602"),
]


@pytest.mark.parametrize("text", [t for _, t in TEXTS], ids=[n for n, _ in TEXTS])
def test_text_round_trips_exactly(binding, text):
    m = binding()
    m.Generate("T/V", text, True)
    got = m.Query("T/V")
    assert got == text and type(got) is str
    # The message text carries it the same way, and loads back to it.
    again = binding()
    again.XML = m.XML
    assert again.Query("T/V") == text
    assert m.GenerateElement("E", text, True).text == text


def test_utf16_lengths_count_surrogate_pairs(binding):
    # GetTailTag and PrcsPathTag work on UTF-16 positions: a pair must come back whole.
    m = binding()
    assert m.GetTailTag("\U0001F600/\U0001F601x") == "\U0001F601x"
    assert m.PrcsPathTag("\U0001F600/b") == "\U0001F600/Line/b"


@pytest.mark.parametrize("text", ["\ud800", "a\udfffb", "\ud83d\ude00"],
                         ids=["lone high", "lone low", "two surrogate code points"])
def test_surrogate_code_points_are_refused(binding, text):
    # Python can hold surrogates as code points of their own; UTF-16 text cannot (two of them
    # side by side would silently become another character).
    m = binding()
    with pytest.raises(UnicodeEncodeError) as e:
        m.Generate("T", text)
    assert e.value.start == text.index(next(c for c in text if "\ud800" <= c <= "\udfff"))
    assert m.Query("T") == ""


D = datetime.datetime
# (what, the value given, its text in the message, what QueryDte gives back)
DATES = [
    ("date and time", D(2026, 12, 22, 10, 11, 12), "2026-12-22 10:11:12", D(2026, 12, 22, 10, 11, 12)),
    ("midnight", D(2026, 12, 22), "2026-12-22", D(2026, 12, 22)),
    ("a date", datetime.date(1999, 1, 31), "1999-01-31", D(1999, 1, 31)),
    ("before the epoch", D(1899, 12, 29, 6), "1899-12-29 06:00:00", D(1899, 12, 29, 6)),
    ("microseconds round", D(2026, 1, 1, 0, 0, 0, 600000), "2026-01-01 00:00:01",
     D(2026, 1, 1, 0, 0, 1)),
    ("first year", D(100, 1, 1, 12), "0100-01-01 12:00:00", D(100, 1, 1, 12)),
]


@pytest.mark.parametrize("value,text,back", [d[1:] for d in DATES], ids=[d[0] for d in DATES])
def test_dates_in_and_out(binding, value, text, back):
    m = binding()
    m.Generate("D", value)
    assert m.Query("D") == text
    got = m.QueryDte("D")
    assert type(got) is datetime.datetime and got == back


def test_dates_the_automation_cannot_carry(binding):
    m = binding()
    with pytest.raises(ValueError, match="aware"):
        m.Generate("D", datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc))
    with pytest.raises(kvornxml.AutomationError) as e:
        m.Generate("D", datetime.date(99, 12, 31))
    assert e.value.number == kvornxml.ERR_OVERFLOW


def test_booleans_numbers_and_none(binding):
    m = binding()
    m.Generate("B", False, True)
    m.Generate("N", 2**40)  # beyond 32 bits: a Double
    m.Generate("E", None, True)  # None is Empty: the empty text
    assert (m.Query("B"), m.Query("N"), m.Query("E")) == ("False", "1099511627776", "")
    m.SetIntStatus(True)  # True is -1 as an Integer, which acts as stsMessage
    assert m.IsEOF() is True and m.GetCount() == 0
