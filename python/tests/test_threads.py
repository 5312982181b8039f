"""Threads: one lock per tree serialises the calls on it; separate documents work in parallel.

Every stress run's results are compared with what one thread gets doing the same work."""

import sys
import threading

import pytest

import orvane
from conftest import RETURN

THREADS = 8


@pytest.fixture(autouse=True)
def often_switching_threads():
    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # switch between threads as often as the interpreter can
    yield
    sys.setswitchinterval(before)


def big_document(items: int = 300) -> str:
    body = "".join(f'<Object name="F{i}" type="Form"><Property name="A" unit="EUR">{i}</Property>'
                   f'<Property name="B">x{i}</Property></Object>' for i in range(items))
    return f'<Return name="R" type="T">{body}</Return>'


def run_threads(work, count: int = THREADS):
    """Runs work(index) on count threads at once; returns their results in order (re-raises a failure)."""
    results = [None] * count
    errors = []
    start = threading.Barrier(count)

    def body(i):
        try:
            start.wait()
            results[i] = work(i)
        except BaseException as e:  # noqa: B902 - handed to the main thread
            errors.append(e)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return results


def walk(item: orvane.Item):
    return [(i.name, i.type, [(p.name, p.value, dict(p.attributes)) for p in i.properties.values()])
            for i in item.iter()]


def test_threads_loading_one_document():
    text = big_document()
    shared = orvane.Document()
    run_threads(lambda i: [shared.load(text) for _ in range(5)])
    alone = orvane.Document()
    for _ in range(THREADS * 5):
        alone.load(text)
    assert shared.dumps() == alone.dumps()


def test_threads_with_a_document_each_match_one_thread():
    text = big_document()
    expected = walk(orvane.Document.loads(text).root), orvane.Document.loads(text).dumps()

    def work(_):
        doc = orvane.Document.loads(text)
        return walk(doc.root), doc.dumps()

    assert run_threads(work) == [expected] * THREADS


def test_one_thread_changes_a_tree_while_others_save_and_walk_it():
    doc = orvane.Document.loads(big_document(100))
    rounds = 200

    def change(root):
        for n in range(rounds):
            child = root.add_child("Note", f"N{n}")
            child.add_property("V", str(n)).set_attribute("k", "v")
            root.children[f"F{n % 100}"].properties["A"].value = f"changed{n}"
            if n % 3 == 0:
                root.remove_child(f"N{n // 2}")

    def work(i):
        if i == 0:
            change(doc.root)
            return None
        saved = [doc.dumps() for _ in range(20)]
        walked = [len(walk(doc.root)) for _ in range(5)]
        return saved, walked

    results = run_threads(work)
    for saved, walked in results[1:]:
        for text in saved:
            orvane.Document.loads(text)  # every save is a whole document, taken between two changes
        assert all(n >= 101 for n in walked)
    alone = orvane.Document.loads(big_document(100))
    change(alone.root)
    assert doc.dumps() == alone.dumps()


def test_threads_adding_to_one_item_lose_nothing():
    doc = orvane.Document()
    root = doc.ensure_root("T", "R")

    def work(i):
        for n in range(200):
            loose = orvane.Item(f"T{i}-{n}")  # a tree of its own, joined to the document's by add_item
            loose.add_property("P", str(n))
            root.add_item(loose)
            root.add_child("C", f"C{i}-{n}")
        return None

    run_threads(work)
    assert len(root.children) == THREADS * 400
    assert all(root.children[f"T{i}-199"].value("P") == "199" for i in range(THREADS))


def test_a_load_waits_for_nothing_but_its_own_document():
    """Separate documents load and save on threads at once, each with its own lock."""
    text = big_document(20000)
    docs = [orvane.Document() for _ in range(4)]
    done = run_threads(lambda i: (docs[i].load(text), len(docs[i].dumps()))[1], count=4)
    assert len(set(done)) == 1
