"""What a Python user expects: mappings, iteration, file helpers, errors in the package's own words."""

import collections.abc
import io
import pathlib
import re

import pytest

import orvane
from conftest import RETURN


def test_mappings_are_live_collections_abc_mappings(doc):
    root = doc.root
    children, props, attrs = root.children, root.properties, root.attributes
    for mapping in (children, props, attrs):
        assert isinstance(mapping, collections.abc.Mapping)
    assert (len(children), len(props), len(attrs)) == (2, 2, 1)
    assert "Employer1" in children and "Nobody" not in children and 5 not in children and None not in children
    assert children.get("Nobody") is None and children.get("Nobody", 7) == 7
    assert [k for k, _ in children.items()] == children.keys() == list(children)
    root.add_child("Wage", "Employer3")
    root.add_property("Extra", "1")
    root.set_attribute("year", "2024")
    assert list(children) == ["Employer1", "Employer2", "Employer3"]  # later changes show
    assert props["Extra"].value == "1" and attrs == {"locale": "de-DE", "year": "2024"}
    for lookup in (lambda: children["Nobody"], lambda: props[None], lambda: attrs[3]):
        with pytest.raises(KeyError):
            lookup()


def test_iteration_during_changes_works_on_a_snapshot(doc):
    root = doc.root
    seen = []
    for name in root.children:
        seen.append(name)
        root.remove_child(name)
    assert seen == ["Employer1", "Employer2"] and len(root.children) == 0


def test_iterating_an_item_gives_its_children_and_iter_the_whole_subtree(doc):
    root = doc.root
    root.children["Employer1"].add_composite("Address").add_property("City", "Bonn")
    assert [c.name for c in root] == ["Employer1", "Employer2"]
    assert [i.name for i in root.iter()] == ["Return2024", "Employer1", "Address", "Employer2"]
    assert bool(orvane.Item("leaf"))  # an item without children is still true


def test_add_property_returns_the_record_that_holds_the_value():
    doc = orvane.Document.loads(RETURN, repeated=True)
    added = doc.root.add_property("Dependent", "Lena")
    assert doc.root.properties["Text3"] == added and added.value == "Lena"
    added.set_attribute("relation", "child")
    assert doc.root.property_attribute("Text3", "relation") == "child"
    unique = orvane.Document.loads(RETURN)
    assert unique.root.add_property("Status", "filed") == unique.root.properties["Status"]


def test_file_helpers_in_the_manner_of_json_and_elementtree(tmp_path):
    path = tmp_path / "return.xml"
    path.write_text(RETURN, encoding="utf-8")
    for doc in (orvane.parse(path), orvane.parse(str(path)), orvane.load(io.StringIO(RETURN)),
                orvane.load(io.BytesIO(RETURN.encode("utf-8"))), orvane.loads(RETURN)):
        assert doc.root.name == "Return2024"
    doc = orvane.load(path.open("rb"), repeated=True)
    assert doc.root.is_repeated
    text, binary = io.StringIO(), io.BytesIO()
    doc.dump(text)
    doc.dump(binary)
    assert text.getvalue() == doc.dumps() == binary.getvalue().decode("utf-8")


def test_a_failed_load_says_where():
    with pytest.raises(orvane.LoadError) as caught:
        orvane.loads('<Return name="R" type="T">\n<Property name="A">1</Property>\n\0</Return>')
    error = caught.value
    assert (error.line, error.column) == (3, 1) and "line 3, column 1" in str(error)
    assert error.report[-1] == orvane.Finding(orvane.FindingKind.ERROR, 3, 1, error.report[-1].message)
    with pytest.raises(orvane.LoadError) as empty:
        orvane.loads("")
    assert (empty.value.line, empty.value.column) == (1, 1) and "no document element" in str(empty.value)
    assert isinstance(error, orvane.OrvaneError) and not isinstance(error, ValueError)


# (call, exception type, words the message holds)
MISUSE = [
    (lambda r: r.remove_property(None), orvane.ArgumentError, "remove_property: key must not be None"),
    (lambda r: r.remove_child(None), orvane.ArgumentError, "remove_child: name must not be None"),
    (lambda r: r.add_property(None, "x"), orvane.ArgumentError, "add_property: name must not be None"),
    (lambda r: r.set_attribute(None, "x"), orvane.ArgumentError, "set_attribute: name must not be None"),
    (lambda r: r.set_property_attribute("Status", "a", None), orvane.ArgumentError, "value must not be None"),
    (lambda r: r.properties["Status"].set_attribute("a", None), orvane.ArgumentError, "value must not be None"),
    (lambda r: r.add_item(orvane.Item()), orvane.ArgumentError, "no name"),
    (lambda r: r.add_item(r), orvane.ArgumentError, "cannot contain itself"),
    (lambda r: r.add_item(orvane.loads(RETURN).root.children["Employer1"]), orvane.ArgumentError,
     "another document"),
    (lambda r: r.add_item("Employer1"), TypeError, "orvane.Item"),
    (lambda r: r.add_property("Status", 5), TypeError, "must be str, bytes or None, not int"),
    (lambda r: r.add_child("Wage", "\ud800"), orvane.ArgumentError, "lone surrogate"),
    (lambda r: r.add_child("Wage", b"k\xff"), orvane.ArgumentError, "not UTF-8"),
    (lambda r: r.children[b"k\xfe"], orvane.ArgumentError, "not UTF-8"),
    (lambda r: r.value(b"\xc0\x80"), orvane.ArgumentError, "not UTF-8"),  # an overlong NUL
    (lambda r: r.set_attribute("k", b"\xed\xa0\x80"), orvane.ArgumentError, "not UTF-8"),  # a surrogate's bytes
    (lambda r: setattr(r, "name", 3.5), TypeError, "not float"),
    (lambda r: delattr(r, "type"), AttributeError, "cannot be deleted"),
]


@pytest.mark.parametrize("call, kind, words", MISUSE, ids=[w for _, _, w in MISUSE])
def test_misuse_raises_standard_types_in_the_packages_words_and_changes_nothing(doc, call, kind, words):
    before = doc.dumps()
    with pytest.raises(kind) as caught:
        call(doc.root)
    message = str(caught.value)
    assert words in message
    assert not re.search(r"orvane_\w+|[a-z]+[A-Z]\w*:|::", message), message  # no C or C++ function name
    assert doc.dumps() == before
    if kind is orvane.ArgumentError:
        assert isinstance(caught.value, ValueError)


def test_bytes_that_are_not_utf8_never_make_an_unreachable_key(doc):
    root = doc.root
    for name in (b"k\xff", b"k\xfe"):
        with pytest.raises(ValueError):
            root.add_child("T", name)
    root.add_child("T", "k\u00ff".encode("utf-8"))
    assert root.children["k\u00ff"] == root.children["k\u00ff".encode("utf-8")]


def test_type_hints_and_version_come_with_the_package():
    package = pathlib.Path(orvane.__file__).parent
    assert (package / "py.typed").exists() and (package / "_orvane.pyi").exists()
    assert orvane.__version__ == orvane.library_version()
    assert re.fullmatch(r"\d+\.\d+\.\d+", orvane.__version__)


UTF8_BYTES = [  # (bytes, whether they are UTF-8)
    (b"plain", True), ("é€𝄞".encode("utf-8"), True), (b"\xf4\x8f\xbf\xbf", True), (b"\xed\x9f\xbf", True),
    (b"\xc0\xaf", False), (b"\xe0\x80\xaf", False),  # overlong forms
    (b"\xed\xa0\x80", False), (b"\xf4\x90\x80\x80", False), (b"\xf5\x80\x80\x80", False),  # no character
    (b"\x80", False), (b"\xe2\x82", False), (b"\xff", False),  # a stray continuation, a cut sequence, no lead
]


@pytest.mark.parametrize("data, is_utf8", UTF8_BYTES, ids=[repr(b) for b, _ in UTF8_BYTES])
def test_bytes_are_taken_exactly_when_they_are_utf8(data, is_utf8):
    item = orvane.Item()
    if is_utf8:
        item.name = data
        assert item.name == data.decode("utf-8")
    else:
        with pytest.raises(ValueError, match="not UTF-8"):
            item.name = data
        assert item.name is None
