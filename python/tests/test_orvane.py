"""Tests of the orvane package: reading, changing and saving documents, misuse, load reports."""

import gc
import os
import pathlib
import re
import subprocess
import sys

import pytest

import orvane

from conftest import RETURN

REPO = pathlib.Path(__file__).resolve().parents[2]


def test_loads_reads_names_types_values_and_attributes(doc):
    root = doc.root
    assert (root.name, root.type) == ("Return2024", "IndividualReturn")
    assert root.attribute("locale") == "de-DE"
    assert root.attributes == {"locale": "de-DE"}
    assert root.value("Status") == "draft"
    assert root.value("Missing") is None
    assert root.value("Missing", "unknown") == "unknown"
    assert root.property_attribute("Dependent", "relation") == "child"
    assert not root.is_composite and not root.is_repeated


def test_mappings_are_read_only_and_in_document_order(doc):
    children = doc.root.children
    assert list(children) == ["Employer1", "Employer2"]
    assert len(children) == 2 and "Employer1" in children and "Nobody" not in children
    assert children["Employer1"].type == "Wage"
    with pytest.raises(KeyError):
        children["Nobody"]
    with pytest.raises(TypeError):
        children["New"] = children["Employer1"]
    props = doc.root.properties
    assert list(props) == ["Status", "Dependent"]  # unique names: the second Dependent replaced the first
    assert props["Dependent"].value == "Jonas"
    amount = children["Employer1"].properties["Amount"]
    assert (amount.name, amount.value, dict(amount.attributes)) == ("Amount", "58200.00", {"currency": "EUR"})
    assert children["Employer1"].parent == doc.root


def test_repeated_keeps_every_property_under_its_own_key():
    doc = orvane.Document.loads(RETURN, repeated=True)
    props = doc.root.properties
    assert list(props) == ["Text0", "Text1", "Text2"]
    assert [p.value for p in props.values()] == ["draft", "Anna", "Jonas"]
    assert doc.root.is_repeated
    assert doc.root.find_property("Dependent").value == "Anna"
    assert doc.root.find_property("Nothing") is None


def test_changes_show_in_the_saved_text(doc):
    root = doc.root
    root.add_property("Status", "filed")
    wage = root.add_child("Wage", "Employer3")
    wage.add_property("Amount", "850")
    wage.set_property_attribute("Amount", "currency", "EUR")
    address = root.add_composite("Address")
    address.add_property("City", "Bonn")
    assert address.is_composite
    root.children["Employer1"].properties["Amount"].value = "60000.00"
    assert root.children["Employer2"].rename("Employer9")
    assert not root.children["Employer9"].rename("Employer1")  # taken: no change
    root.remove_child("Employer1")
    root.remove_property("Dependent")

    text = doc.dumps()
    assert '<Property name="Status">filed</Property>' in text
    assert '<Object name="Employer3" type="Wage">' in text
    assert '<Property name="Amount" currency="EUR">850</Property>' in text
    assert '<Property name="City">Bonn</Property>' in text
    assert "Employer1" not in text and "Employer9" in text and "Dependent" not in text
    assert list(root.children) == ["Employer3", "Address", "Employer9"]  # a renamed child goes last

    again = orvane.Document.loads(text)
    assert again.dumps() == text
    root.clear_children()
    assert len(root.children) == 0


def test_generated_names_and_new_items(doc):
    root = doc.root
    child = root.add_child("Note")
    assert child.name.startswith("Name")
    loose = orvane.Item.new("Extra")
    loose.type = "Schedule"
    root.add_item(loose)
    assert root.children["Extra"] == loose and loose.parent == root
    record = orvane.Property.new("Income", "52000")
    record.set_attribute("currency", "EUR")
    assert record.attribute("currency") == "EUR" and record.attribute("x", "y") == "y"
    record.name = "Wages"
    assert record.name == "Wages"


def test_absent_and_empty_are_different():
    item = orvane.Item.new()
    assert item.name is None
    item.name = ""
    assert item.name == ""
    item.name = None
    assert item.name is None
    item.type = "a\0b"
    assert item.type == "a\0b"  # sized texts: a NUL byte is kept
    item.add_property("Empty", "")
    assert item.value("Empty", "default") == ""
    item.name = "Müller-Łukasiewicz"
    assert item.name == "Müller-Łukasiewicz"
    item.set_attribute("k", b"bytes too")
    assert item.attribute("k") == "bytes too"
    item.set_attribute("k", None)
    assert item.attribute("k") is None


def test_misuse_raises_and_changes_nothing(doc):
    root = doc.root
    with pytest.raises(orvane.ArgumentError, match="remove_property: key must not be None"):
        root.remove_property(None)
    with pytest.raises(ValueError):  # ArgumentError is a ValueError
        root.add_property(None, "x")
    with pytest.raises(orvane.ArgumentError):
        root.children["Employer1"].properties["Amount"].set_attribute("currency", None)
    with pytest.raises(TypeError):
        root.add_property("Status", 5)
    with pytest.raises(orvane.ArgumentError):
        doc.load(None)
    assert doc.dumps() == orvane.Document.loads(RETURN).dumps()

    employer = root.children["Employer1"]
    employer.add_child("Note", "N")
    for container, item in [(root, root), (employer, root), (employer.children["N"], employer)]:
        with pytest.raises(orvane.ArgumentError, match="cannot contain itself"):
            container.add_item(item)  # a tree that contained itself could be neither saved nor freed
    doc.dumps()


def test_failed_load_carries_the_message_and_keeps_what_was_read():
    doc = orvane.Document()
    with pytest.raises(orvane.LoadError) as caught:
        doc.load('<Return name="R"><Property name="A">1</Property>\0<x/></Return>')
    assert str(caught.value) == caught.value.message and "line 1" in caught.value.message
    assert (caught.value.line, caught.value.column) == (1, 49)
    assert caught.value.document is doc
    assert doc.root.value("A") == "1"
    with pytest.raises(orvane.LoadError, match="no document element"):
        orvane.Document.loads("")
    no_root = orvane.Document()
    no_root.root = None
    no_root.load("<a/>")  # text that parses, and nothing to build it into
    assert no_root.root is None
    assert no_root.ensure_root("T", "N").name == "N"


def test_load_report_lists_repairs_and_is_empty_for_a_clean_document():
    clean = '<Object name="R" type="T"><Property name="A">1</Property><Object name="C" type="X"/></Object>'
    assert orvane.Document.loads(clean).report == []
    damaged = '<Return name="R" type="T">\n<Property name="A">a &nosuch; b</Property>\n' \
              '<Object name="O" type="X"><Property name="B">1</Object>\n</Return>\n'
    doc = orvane.Document.loads(damaged)
    kinds = {f.kind for f in doc.report}
    assert orvane.FindingKind.UNDEFINED_ENTITY in kinds and orvane.FindingKind.REPAIRED in kinds
    assert orvane.FindingKind.ERROR not in kinds
    assert all(f.line >= 1 and f.message for f in doc.report)
    entity = next(f for f in doc.report if f.kind == orvane.FindingKind.UNDEFINED_ENTITY)
    assert entity.line == 2


def test_a_failed_load_carries_its_report():
    with pytest.raises(orvane.LoadError) as caught:
        orvane.Document.loads('<Return name="R" type="T"><Property name="A">1</Property>\0<x/></Return>')
    assert caught.value.report and caught.value.report[-1].kind == orvane.FindingKind.ERROR
    assert caught.value.document.report == caught.value.report


def test_save_report_names_what_the_text_does_not_carry():
    doc = orvane.Document.loads('<Object name="R" type="T" version="2"><Property name="A">1</Property>'
                                '<Object name="E" type="W"><Property name="B">2</Property></Object></Object>')
    doc.root.children["E"].add_composite("Empty")
    doc.root.properties["A"].set_attribute("x:y", "v")
    text, report = doc.dumps_with_report()
    assert text == doc.dumps() and "x:y" not in text
    assert [(f.kind, f.path, f.property, f.attribute) for f in report] == [
        (orvane.SaveFindingKind.NOT_KEPT, (), None, "version"),
        (orvane.SaveFindingKind.NOT_KEPT, (), "A", "x:y"),
        (orvane.SaveFindingKind.NOT_KEPT, ("E", "Empty"), None, None),
    ]
    assert all(f.message for f in report)
    assert orvane.Document.loads(text).dumps_with_report()[1] == []


def test_handles_keep_their_objects_alive():
    doc = orvane.Document.loads(RETURN)
    employer = doc.root.children["Employer1"]
    amount = employer.properties["Amount"]
    children = doc.root.children
    del doc
    gc.collect()
    assert employer.name == "Employer1" and amount.value == "58200.00"
    assert children["Employer2"].type == "Wage"  # a live mapping holds the root it is read from
    del children
    gc.collect()
    assert employer.parent is None  # the root has gone with its document; the link is weak


def test_library_version():
    assert re.fullmatch(r"\d+\.\d+\.\d+", orvane.library_version())


@pytest.mark.skipif(not (REPO / "docs" / "python.md").exists(), reason="not run from a source tree")
def test_the_manual_one_liner_runs():
    page = (REPO / "docs" / "python.md").read_text(encoding="utf-8")
    lines = [line for line in page.splitlines() if line.startswith('python3 -c "import orvane;')]
    assert len(lines) == 1, "the manual's Python page shows one Python one-liner"
    command = lines[0].replace("python3", sys.executable, 1)
    run = subprocess.run(command, shell=True, cwd=REPO, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert '<Property name="Wages" currency="EUR">59000.00</Property>' in run.stdout


def test_the_package_is_the_version_of_the_library_it_loads():
    assert orvane.__version__ == orvane.library_version()
