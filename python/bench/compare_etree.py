"""Sets the orvane package beside xml.etree.ElementTree on one generated document.

    python3 python/bench/compare_etree.py [--items N] [--runs R] [--markdown FILE]

The document: a root with N items (72,000 by default, about 20 MB), each with five properties that carry
one attribute each. Every figure is the best of R runs (5 by default), in seconds:
  load          Document.loads(text)                  ElementTree.fromstring(text)
  walk          every item's name and type, every     every element's tag, text and attributes
                property's name, value and attributes
  load + walk   the two together
  dumps         Document.dumps()                      ElementTree.tostring(root, encoding="unicode")
and the cost of one lookup by name, children[name] and properties[key], on 10 and on 100,000 entries,
and 4 threads walking a document each (a quarter of the items) against the same 4 walks one after another.
"""

import argparse
import gc
import sys
import threading
import time
import xml.etree.ElementTree as ET

import orvane


def document(items: int) -> str:
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n<Return name="R" type="IndividualReturn">\n']
    for i in range(items):
        parts.append(f'\t<Object name="F{i}" type="Form">\n')
        for k in range(5):
            parts.append(f'\t\t<Property name="Line{k}" unit="EUR">{i * 7 + k}.50</Property>\n')
        parts.append("\t</Object>\n")
    parts.append("</Return>\n")
    return "".join(parts)


def walk_orvane(root: orvane.Item) -> int:
    n = 0
    for item in root.iter():
        item.name
        item.type
        for prop in item.properties.values():
            prop.name
            prop.value
            for _key, _value in prop.attributes.items():
                n += 1
    return n


def walk_etree(root: ET.Element) -> int:
    n = 0
    for element in root.iter():
        element.tag
        element.text
        for _key, _value in element.attrib.items():
            n += 1
    return n


def best(runs: int, call):
    times = []
    result = None
    for _ in range(runs):
        result = None  # the previous result goes before the clock starts
        gc.collect()
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return min(times), result


def lookup_cost(size: int, runs: int):
    """Seconds per children[name] and per properties[key] on an item with size entries of each."""
    item = orvane.Item("R")
    for i in range(size):
        item.add_child("T", f"C{i}")
        item.add_property(f"P{i}", "v")
    children, properties = item.children, item.properties
    child, prop = f"C{size // 2}", f"P{size // 2}"
    reps = 100_000

    def children_loop():
        for _ in range(reps):
            children[child]

    def properties_loop():
        for _ in range(reps):
            properties[prop]

    return best(runs, children_loop)[0] / reps, best(runs, properties_loop)[0] / reps


def threads_against_one(walk, roots, runs: int):
    """Seconds of walks of roots one after another, and of the same walks on a thread each at once."""

    def in_a_row():
        for root in roots:
            walk(root)

    def on_threads():
        threads = [threading.Thread(target=walk, args=(root,)) for root in roots]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    return best(runs, in_a_row)[0], best(runs, on_threads)[0]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--items", type=int, default=72_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--markdown", help="also write the table to this file")
    args = parser.parse_args()

    text = document(args.items)
    mb = len(text.encode("utf-8")) / 1e6
    t_load_o, doc = best(args.runs, lambda: orvane.Document.loads(text))
    t_load_e, tree = best(args.runs, lambda: ET.fromstring(text))
    t_walk_o, _ = best(args.runs, lambda: walk_orvane(doc.root))
    t_walk_e, _ = best(args.runs, lambda: walk_etree(tree))
    t_both_o, _ = best(args.runs, lambda: walk_orvane(orvane.Document.loads(text).root))
    t_both_e, _ = best(args.runs, lambda: walk_etree(ET.fromstring(text)))
    t_dump_o, _ = best(args.runs, doc.dumps)
    t_dump_e, _ = best(args.runs, lambda: ET.tostring(tree, encoding="unicode"))
    small = lookup_cost(10, args.runs)
    large = lookup_cost(100_000, args.runs)
    quarter = document(args.items // 4)
    row, threaded = threads_against_one(walk_orvane, [orvane.Document.loads(quarter).root for _ in range(4)],
                                        args.runs)
    row_e, threaded_e = threads_against_one(walk_etree, [ET.fromstring(quarter) for _ in range(4)], args.runs)

    rows = [
        ("load", t_load_o, t_load_e),
        ("walk", t_walk_o, t_walk_e),
        ("load + walk", t_both_o, t_both_e),
        ("dumps / tostring", t_dump_o, t_dump_e),
    ]
    lines = [
        f"Python {sys.version.split()[0]}, orvane {orvane.__version__}: {args.items} items x 5 properties, "
        f"{mb:.1f} MB, best of {args.runs}",
        "",
        "| operation | orvane (s) | ElementTree (s) | ElementTree / orvane |",
        "|---|---:|---:|---:|",
    ]
    lines += [f"| {name} | {o:.3f} | {e:.3f} | {e / o:.2f} |" for name, o, e in rows]
    lines += [
        "",
        "| lookup | 10 entries (ns) | 100,000 entries (ns) |",
        "|---|---:|---:|",
        f"| children[name] | {small[0] * 1e9:.0f} | {large[0] * 1e9:.0f} |",
        f"| properties[key] | {small[1] * 1e9:.0f} | {large[1] * 1e9:.0f} |",
        "",
        "| 4 walks of a quarter of the items each | one after another (s) | on 4 threads at once (s) | ratio |",
        "|---|---:|---:|---:|",
        f"| orvane | {row:.3f} | {threaded:.3f} | {threaded / row:.2f} |",
        f"| ElementTree | {row_e:.3f} | {threaded_e:.3f} | {threaded_e / row_e:.2f} |",
    ]
    goals = [
        ("walk at most 2x ElementTree's", t_walk_o <= 2 * t_walk_e),
        ("load + walk faster than fromstring + walk", t_both_o < t_both_e),
        ("dumps at least 10x faster than tostring", t_dump_e >= 10 * t_dump_o),
        ("children[name] on 100,000 within 3x of on 10", large[0] <= 3 * small[0]),
        ("properties[key] on 100,000 within 3x of on 10", large[1] <= 3 * small[1]),
        ("4 threads walking a document each cost no more, against the same walks in a row, than ElementTree's "
         "(within 1.25x of its ratio)", threaded / row <= 1.25 * threaded_e / row_e),
    ]
    lines += ["", *[f"- {'met' if ok else 'MISSED'}: {goal}" for goal, ok in goals]]
    report = "\n".join(lines)
    print(report)
    if args.markdown:
        with open(args.markdown, "w", encoding="utf-8") as out:
            out.write(report + "\n")
    return 0 if all(ok for _, ok in goals) else 1


if __name__ == "__main__":
    sys.exit(main())
