"""Orvane: tax documents as trees of items, loaded from and saved to XML text.

    import orvane
    doc = orvane.parse("return.xml")              # or orvane.load(fp), orvane.loads(text)
    wages = doc.root.children["FormW2-1"]
    wages.add_property("Wages", "59000.00").set_attribute("currency", "EUR")
    doc.dump(open("out.xml", "w", encoding="utf-8"))

Texts are str (UTF-8 bytes are accepted too); None is an absent text, "" an empty one. Misuse raises
ArgumentError (a ValueError) and leaves the object as it was; a wrong type raises TypeError; a lookup that
finds nothing raises KeyError; a failed load raises LoadError (with line and column). item.children,
item.properties and the attributes are live read-only mappings: later changes show in them.

Threads: every item, record and mapping belongs to one tree, and one lock per tree serialises the calls
made on it; loads and saves release the GIL, so documents load and save in parallel.
"""

import os
from typing import IO, Any, Dict, List, NamedTuple, Optional, Tuple, Union
import collections.abc
import enum

from ._orvane import Attributes, Children, Item, Properties, Property, library_version
from ._orvane import Manager as _Manager
from .errors import ArgumentError, LoadError, OrvaneError

__all__ = ["Document", "Item", "Property", "Children", "Properties", "Attributes", "Finding", "FindingKind",
           "SaveFinding", "SaveFindingKind",
           "OrvaneError", "ArgumentError", "LoadError", "load", "loads", "parse", "library_version"]

# The package is the library it carries: one version, set where the library's is.
__version__: str = library_version()

for _mapping in (Children, Properties, Attributes):
    collections.abc.Mapping.register(_mapping)

Text = Union[str, bytes, None]


class FindingKind(enum.IntEnum):
    """What a finding of a load report is about."""

    REPAIRED = 0  #: the parser repaired broken text (a mismatched or unclosed tag, a stray "&", ...)
    INVALID_UTF8 = 1  #: bytes that were not UTF-8 were replaced by U+FFFD
    UNDEFINED_ENTITY = 2  #: a reference to an undefined entity was dropped
    REPLACED = 3  #: a later item or property of the same name replaced an earlier one
    NOT_KEPT = 4  #: content that the text form does not keep
    ERROR = 5  #: the error that ended the load


class Finding(NamedTuple):
    """One finding of a load: its kind, where in the text (line and column from 1) and what happened."""

    kind: FindingKind
    line: int
    column: int
    message: str


class SaveFindingKind(enum.IntEnum):
    """What a finding of a save report is about."""

    NOT_KEPT = 0  #: left out of the text, or written in a form that loads as nothing
    CHANGED = 1  #: written, but it loads back different (characters dropped, a name given otherwise)
    TOO_DEEP = 2  #: the item lies deeper than a load reads: the text is written whole and will not load


class SaveFinding(NamedTuple):
    """One finding of a save: where in the tree (the keys from the root's child down, the property and the
    attribute, None when the finding is not about one) and what the text does not carry."""

    kind: SaveFindingKind
    path: Tuple[str, ...]
    property: Optional[str]
    attribute: Optional[str]
    message: str


def _text_of(text: Union[str, bytes, bytearray, memoryview]) -> Union[str, bytes]:
    if isinstance(text, (bytearray, memoryview)):
        return bytes(text)
    if not isinstance(text, (str, bytes)):
        if text is None:
            raise ArgumentError("load: text must not be None")
        raise TypeError(f"load takes str or bytes, not {type(text).__name__}")
    return text


class Document:
    """One document: its root item, loading from and saving to XML text.

    copy.copy gives another handle on the same tree; copy.deepcopy and pickle go through the text form
    (dumps, then loads), so the copy has the same tree and an empty report."""

    __slots__ = ("_m", "report", "__weakref__")

    def __init__(self, repeated: bool = False) -> None:
        """A new document with an empty root; repeated=True keeps every property under its own key."""
        self._m = _Manager(repeated=bool(repeated))
        self.report: List[Finding] = []  #: the findings of the latest load

    @classmethod
    def loads(cls, text: Union[str, bytes], repeated: bool = False) -> "Document":
        """A new document loaded from XML text (str or bytes); LoadError when the load fails."""
        doc = cls(repeated)
        doc.load(text)
        return doc

    @property
    def repeated(self) -> bool:
        """True for a document made for repeated property names."""
        return self._m.repeated

    def load(self, text: Union[str, bytes]) -> None:
        """Loads XML text into the root (on top of what is there) and keeps its findings in report.

        LoadError carries the message, line and column, the findings and this document, which keeps what
        was read before the error. The GIL is released while the text is read."""
        loaded, found = self._m.load(_text_of(text))
        self.report = [Finding(FindingKind(kind), line, column, message) for kind, line, column, message in found]
        if loaded:
            return
        error = next((f for f in reversed(self.report) if f.kind == FindingKind.ERROR), None)
        if error is None:
            raise LoadError("the text holds no document element; nothing changed", None, None, self, self.report)
        raise LoadError(f"{error.message} (line {error.line}, column {error.column})", error.line, error.column,
                        self, self.report)

    def dumps(self) -> str:
        """The whole tree as XML text in the library's one text form (the GIL is released meanwhile)."""
        return self._m.dumps()

    def dumps_with_report(self) -> Tuple[str, List[SaveFinding]]:
        """dumps(), and one SaveFinding per place where the text does not carry the tree as it is."""
        text, found = self._m.dumps_with_report()
        return text, [SaveFinding(SaveFindingKind(kind), path, prop, attribute, message)
                      for kind, path, prop, attribute, message in found]

    def dump(self, fp: IO[Any]) -> None:
        """Writes dumps() to a file object: as str to a text file, as UTF-8 to a binary one."""
        text = self.dumps()
        try:
            fp.write(text)
        except TypeError:
            fp.write(text.encode("utf-8"))

    @property
    def root(self) -> Optional[Item]:
        """The root item, or None. Setting it to an item of another document raises ArgumentError."""
        return self._m.root

    @root.setter
    def root(self, item: Optional[Item]) -> None:
        self._m.set_root(item)

    def ensure_root(self, type_: Text, name: Text) -> Item:
        """Makes a root when there is none, then sets its type and name; returns the root."""
        return self._m.ensure_root(type_, name)

    def __copy__(self) -> "Document":
        other = Document.__new__(Document)
        other._m = self._m
        other.report = list(self.report)
        return other

    def __deepcopy__(self, memo: Dict[int, Any]) -> "Document":
        return _restore(*self._text_form())

    def __reduce__(self):  # type: ignore[override]
        return (_restore, self._text_form())

    def _text_form(self):
        return (self.dumps() if self.root is not None else None, self.repeated)

    def __repr__(self) -> str:
        return f"<orvane.Document root={self.root!r}>"


def _restore(text: Optional[str], repeated: bool) -> Document:
    doc = Document(repeated)
    if text is None:
        doc.root = None
    else:
        doc.load(text)
    return doc


def loads(text: Union[str, bytes], repeated: bool = False) -> Document:
    """A new Document loaded from XML text, as json.loads; LoadError when the load fails."""
    return Document.loads(text, repeated)


def load(fp: IO[Any], repeated: bool = False) -> Document:
    """A new Document loaded from a file object opened for reading (text or binary), as json.load."""
    return Document.loads(fp.read(), repeated)


def parse(path: Union[str, "os.PathLike[str]"], repeated: bool = False) -> Document:
    """A new Document loaded from the file at path, read as bytes (the text says its own encoding)."""
    with open(path, "rb") as fp:
        return Document.loads(fp.read(), repeated)
