"""Handles, copies and pickles: no sequence of calls may crash the interpreter or read freed memory.

Each case runs in a fresh interpreter, so that a crash fails its test instead of ending the run."""

import copy
import gc
import pickle
import textwrap

import pytest

import orvane
from conftest import RETURN, run_python

PRELUDE = f"""
import copy, gc, pickle, orvane
RETURN = {RETURN!r}
"""

# (what is tried, code that must run to its end and print "ok")
CASES = [
    ("copy.copy of an item, the original dropped", """
        item = orvane.Document.loads(RETURN).root.children["Employer1"]
        twin = copy.copy(item)
        del item; gc.collect()
        assert twin.name == "Employer1" and twin.properties["Amount"].value == "58200.00"
        """),
    ("copy.copy of a document, the original dropped", """
        doc = orvane.Document.loads(RETURN)
        twin = copy.copy(doc)
        del doc; gc.collect()
        assert twin.root.name == "Return2024" and "Employer1" in twin.dumps()
        """),
    ("pickle of a document, the original dropped and its memory reused", """
        doc = orvane.Document.loads(RETURN)
        expected = doc.dumps()
        clone = pickle.loads(pickle.dumps(doc))
        del doc; gc.collect()
        others = [orvane.Document.loads('<Other name="x" type="y"/>') for _ in range(50)]
        assert clone.dumps() == expected
        """),
    ("copy.copy of a property and of a mapping, the item dropped", """
        item = orvane.Document.loads(RETURN).root.children["Employer1"]
        amount, props = copy.copy(item.properties["Amount"]), copy.copy(item.properties)
        del item; gc.collect()
        assert amount.value == "58200.00" and props["Amount"] == amount
        """),
    ("a mapping made directly, and internal types", """
        for kind in (orvane.Children, orvane.Properties, orvane.Attributes):
            try:
                kind()
            except TypeError:
                pass
            else:
                raise AssertionError(kind)
        try:
            type(orvane.Item().children).__new__(type(orvane.Item().children))
        except TypeError:
            pass
        """),
    ("a removed child, its tree dropped, used through its handles", """
        doc = orvane.Document.loads(RETURN)
        employer = doc.root.children["Employer1"]
        children = doc.root.children
        doc.root.remove_child("Employer1")
        del doc; gc.collect()
        assert employer.properties["Amount"].value == "58200.00" and list(children) == ["Employer2"]
        del children; gc.collect()
        assert employer.parent is None
        """),
]


@pytest.mark.parametrize("code", [code for _, code in CASES], ids=[name for name, _ in CASES])
def test_handles_outlive_what_they_came_from(code):
    run = run_python(PRELUDE + textwrap.dedent(code) + "\nprint('ok')\n")
    assert run.returncode == 0 and run.stdout.strip() == "ok", run.stderr


def test_deepcopy_and_pickle_of_a_document_go_through_its_text():
    doc = orvane.Document.loads(RETURN, repeated=True)
    for clone in (copy.deepcopy(doc), pickle.loads(pickle.dumps(doc))):
        assert clone.dumps() == doc.dumps() and clone.repeated and clone.report == []
        clone.root.add_property("Status", "filed")
        assert "filed" not in doc.dumps()  # a copy of the tree, not a handle on it
    rootless = orvane.Document()
    rootless.root = None
    assert pickle.loads(pickle.dumps(rootless)).root is None


def test_copy_of_a_document_shares_its_tree():
    doc = orvane.Document.loads(RETURN)
    twin = copy.copy(doc)
    twin.root.add_property("Status", "filed")
    assert doc.root.value("Status") == "filed" and twin.root == doc.root


@pytest.mark.parametrize("make", [
    lambda: orvane.Document.loads(RETURN).root,
    lambda: orvane.Document.loads(RETURN).root.properties["Status"],
    lambda: orvane.Document.loads(RETURN).root.children,
    lambda: orvane.Document.loads(RETURN).root.attributes,
], ids=["Item", "Property", "Children", "Attributes"])
def test_deepcopy_and_pickle_of_part_of_a_tree_are_refused(make):
    part = make()
    with pytest.raises(TypeError, match="Document"):
        copy.deepcopy(part)
    with pytest.raises(TypeError, match="Document"):
        pickle.dumps(part)
    assert copy.copy(part) == part


def test_handles_keep_their_objects_alive_and_parent_links_are_weak():
    doc = orvane.Document.loads(RETURN)
    employer = doc.root.children["Employer1"]
    del doc
    gc.collect()
    assert employer.parent is None and employer.name == "Employer1"
