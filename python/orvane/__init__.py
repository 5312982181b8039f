"""Orvane: tax documents as trees of items, loaded from and saved to XML text.

    import orvane
    doc = orvane.Document.loads(text)            # repeated=True for documents that repeat property names
    wages = doc.root.children["FormW2-1"]
    wages.add_property("Wages", "59000.00")
    print(doc.dumps())

Texts are str (bytes are accepted too); None is an absent text, "" an empty one. Misuse raises
ArgumentError (a ValueError) and leaves the object as it was; a failed load raises LoadError. doc.report
lists what the latest load repaired, dropped or replaced (orvane.Finding: kind, line, column, message).
"""

import collections.abc
import ctypes
import enum
import typing
import weakref

from . import _capi
from ._capi import lib, encode, take_handle, take_text, check
from .errors import ArgumentError, LoadError, OrvaneError, for_status as _for_status

__all__ = ["Document", "Item", "Property", "Finding", "FindingKind", "OrvaneError", "ArgumentError", "LoadError",
           "library_version"]
__version__ = "2.1.0"


def library_version():
    """The version of the liborvane that is loaded, e.g. "2.1.0"."""
    return lib.orvane_version().decode("ascii")


class _Handle:
    """Holds one reference to a handle of the C interface and drops it when the wrapper goes."""

    __slots__ = ("_h", "__weakref__")
    _release = None

    def __init__(self, handle):
        if not handle:
            raise ValueError("null handle")
        self._h = handle
        weakref.finalize(self, type(self)._release, handle)


class Property(_Handle):
    """A property record: a name, a value and extra attributes. Shared with the tree it belongs to."""

    __slots__ = ()
    _release = lib.orvane_record_release

    @classmethod
    def new(cls, name, value=None):
        """A new record outside any item."""
        return cls(take_handle(lib.orvane_record_new, *encode(name), *encode(value)))

    @property
    def name(self):
        """The record's name (None when absent)."""
        return take_text(lib.orvane_record_name, self._h)

    @name.setter
    def name(self, name):
        check(lib.orvane_record_set_name(self._h, *encode(name)))

    @property
    def value(self):
        """The record's value (None when absent); setting it changes the document."""
        return take_text(lib.orvane_record_value, self._h)

    @value.setter
    def value(self, value):
        check(lib.orvane_record_set_value(self._h, *encode(value)))

    @property
    def attributes(self):
        """The record's extra attributes, name to value, in order (a read-only snapshot)."""
        return _Entries(take_handle(lib.orvane_record_attributes, self._h), _text_at)

    def attribute(self, name, default=None):
        """The attribute under name, or default."""
        return take_text(lib.orvane_record_attribute, self._h, *encode(name), *encode(default))

    def set_attribute(self, name, value):
        """Stores an attribute, replacing an earlier value; ArgumentError when name or value is None."""
        check(lib.orvane_record_set_attribute(self._h, *encode(name), *encode(value)))

    def __eq__(self, other):
        return isinstance(other, Property) and bool(lib.orvane_record_is_same(self._h, other._h))

    __hash__ = None

    def __repr__(self):
        return f"<orvane.Property {self.name!r}={self.value!r}>"


class Item(_Handle):
    """An item of a document tree: a name, a type, properties, extra attributes and child items."""

    __slots__ = ()
    _release = lib.orvane_item_release

    @classmethod
    def new(cls, name=None, *, composite=False, repeated=False):
        """A new item outside any tree (store it with add_item)."""
        return cls(take_handle(lib.orvane_item_new, int(composite), *encode(name), int(repeated)))

    # ---- name, type, kind, parent ----

    @property
    def name(self):
        """The item's name (None when absent). Setting it does not re-key the parent's children: see rename."""
        return take_text(lib.orvane_item_name, self._h)

    @name.setter
    def name(self, name):
        check(lib.orvane_item_set_name(self._h, *encode(name)))

    @property
    def type(self):
        """The item's type (None when absent)."""
        return take_text(lib.orvane_item_type, self._h)

    @type.setter
    def type(self, type_):
        check(lib.orvane_item_set_type(self._h, *encode(type_)))

    @property
    def is_composite(self):
        """True for an item that holds a composite property."""
        flag = _capi.ctypes.c_int()
        check(lib.orvane_item_is_composite(self._h, _capi.ctypes.byref(flag)))
        return bool(flag.value)

    @property
    def is_repeated(self):
        """True when the item keeps its properties in the repeated-entry holder (keys "Text0", "Text1", ...)."""
        flag = _capi.ctypes.c_int()
        check(lib.orvane_item_is_repeated(self._h, _capi.ctypes.byref(flag)))
        return bool(flag.value)

    @property
    def parent(self):
        """The parent item, or None when there is none or it has gone."""
        return _item_or_none(take_handle(lib.orvane_item_parent, self._h))

    # ---- properties ----

    @property
    def properties(self):
        """The properties, entry key to Property, in order (a read-only snapshot)."""
        return _Entries(take_handle(lib.orvane_item_properties, self._h), _record_at)

    def value(self, key, default=None):
        """The value of the property under the entry key, or default (an empty value is returned as it is)."""
        return take_text(lib.orvane_item_value, self._h, *encode(key), *encode(default))

    def add_property(self, name, value):
        """Adds a property; with unique names this replaces the value of the property already under name."""
        check(lib.orvane_item_add_property(self._h, *encode(name), *encode(value)))

    def find_property(self, name):
        """The first Property whose own name is name (whatever its entry key), or None."""
        for record in self.properties.values():
            if record.name == name:
                return record
        return None

    def remove_property(self, key):
        """Removes the property under the entry key (nothing when there is none)."""
        check(lib.orvane_item_remove_property(self._h, *encode(key)))

    def property_attribute(self, key, name, default=None):
        """The attribute name of the property under the entry key, or default."""
        return take_text(lib.orvane_item_property_attribute, self._h, *encode(key), *encode(name),
                         *encode(default))

    def set_property_attribute(self, key, name, value):
        """Stores an attribute on the property under the entry key (nothing when there is none)."""
        check(lib.orvane_item_set_property_attribute(self._h, *encode(key), *encode(name), *encode(value)))

    # ---- the item's own attributes ----

    @property
    def attributes(self):
        """The item's own extra attributes, name to value, in order (a read-only snapshot)."""
        return _Entries(take_handle(lib.orvane_item_attributes, self._h), _text_at)

    def attribute(self, name, default=None):
        """The item's own attribute under name, or default."""
        return take_text(lib.orvane_item_attribute, self._h, *encode(name), *encode(default))

    def set_attribute(self, name, value):
        """Stores the item's own attribute; None as the value removes it."""
        check(lib.orvane_item_set_attribute(self._h, *encode(name), *encode(value)))

    # ---- children ----

    @property
    def children(self):
        """The child items, name to Item, in order (a read-only snapshot)."""
        return _Entries(take_handle(lib.orvane_item_children, self._h), _item_at)

    def add_child(self, type_, name=None):
        """Makes, stores and returns a new plain child; no name (or "") gets a free "Name<n>"."""
        return Item(take_handle(lib.orvane_item_add_child, self._h, *encode(type_), *encode(name)))

    def add_composite(self, name=None):
        """Makes, stores and returns a new composite child (a property with properties of its own)."""
        return Item(take_handle(lib.orvane_item_add_composite, self._h, *encode(name)))

    def add_item(self, item):
        """Stores an existing item under its current name, replacing a child there, and becomes its parent."""
        check(lib.orvane_item_store_child(self._h, item._h))
        check(lib.orvane_item_set_parent(item._h, self._h))

    def remove_child(self, name):
        """Removes the child under name (nothing when there is none)."""
        check(lib.orvane_item_remove_child(self._h, *encode(name)))

    def clear_children(self):
        """Removes every child."""
        check(lib.orvane_item_remove_all_children(self._h))

    def rename(self, name):
        """Moves this item to a new name among its parent's children; False (and no change) when it cannot."""
        done = _capi.ctypes.c_int()
        check(lib.orvane_item_rename(self._h, *encode(name), _capi.ctypes.byref(done)))
        return bool(done.value)

    def __eq__(self, other):
        return isinstance(other, Item) and bool(lib.orvane_item_is_same(self._h, other._h))

    __hash__ = None

    def __repr__(self):
        return f"<orvane.Item {self.type!r} {self.name!r}>"


def _item_or_none(handle):
    return Item(handle) if handle else None


def _item_at(entries, i):
    return Item(take_handle(lib.orvane_entries_item, entries, i))


def _record_at(entries, i):
    return _record_or_none(take_handle(lib.orvane_entries_record, entries, i))


def _record_or_none(handle):
    return Property(handle) if handle else None


def _text_at(entries, i):
    return take_text(lib.orvane_entries_text, entries, i)


class _Entries(collections.abc.Mapping):
    """A read-only mapping over an entry list of the C interface, in the list's order; values are made on use."""

    __slots__ = ("_list", "_keys", "_index", "_value_at", "__weakref__")

    def __init__(self, entries, value_at):
        self._list = entries
        weakref.finalize(self, lib.orvane_entries_free, entries)
        self._value_at = value_at
        self._keys = [take_text(lib.orvane_entries_key, entries, i) for i in range(lib.orvane_entries_count(entries))]
        self._index = {k: i for i, k in enumerate(self._keys)}

    def __getitem__(self, key):
        return self._value_at(self._list, self._index[key])

    def __iter__(self):
        return iter(self._keys)

    def __len__(self):
        return len(self._keys)

    def __contains__(self, key):
        return key in self._index

    def __repr__(self):
        return "{" + ", ".join(f"{k!r}: {v!r}" for k, v in self.items()) + "}"


class FindingKind(enum.IntEnum):
    """What a finding of a load report is about."""

    REPAIRED = 0  #: the parser repaired broken text (a mismatched or unclosed tag, a stray "&", ...)
    INVALID_UTF8 = 1  #: bytes that were not UTF-8 were replaced by U+FFFD
    UNDEFINED_ENTITY = 2  #: a reference to an undefined entity was dropped
    REPLACED = 3  #: a later item or property of the same name replaced an earlier one
    NOT_KEPT = 4  #: content that the text form does not keep
    ERROR = 5  #: the error that ended the load


class Finding(typing.NamedTuple):
    """One finding of a load: its kind, where in the text (line and column from 1) and what happened."""

    kind: FindingKind
    line: int
    column: int
    message: str


def _findings(report):
    try:
        found = []
        kind, line, column = ctypes.c_int(), ctypes.c_size_t(), ctypes.c_size_t()
        for i in range(lib.orvane_report_count(report)):
            message = take_text(lib.orvane_report_finding, report, i, ctypes.byref(kind), ctypes.byref(line),
                                ctypes.byref(column))
            found.append(Finding(FindingKind(kind.value), line.value, column.value, message or ""))
        return found
    finally:
        lib.orvane_report_free(report)


class Document:
    """One document: a manager of the C interface with its root item."""

    def __init__(self, repeated=False):
        """A new document with an empty root; repeated=True keeps every property under its own key."""
        self._m = take_handle(lib.orvane_manager_new, int(bool(repeated)))
        weakref.finalize(self, lib.orvane_manager_release, self._m)
        self.report = []  #: the findings of the latest load (a list of Finding)

    @classmethod
    def loads(cls, text, repeated=False):
        """A new document loaded from XML text (str or UTF-8 bytes); LoadError when the load fails."""
        doc = cls(repeated)
        doc.load(text)
        return doc

    def load(self, text):
        """Loads XML text into the root (on top of what is there) and keeps its findings in report; LoadError
        carries the log message, the findings and this document, which keeps what was read before the error."""
        data, size = encode(text)
        if data is None:
            raise ArgumentError("load: text is None")
        report = ctypes.c_void_p()
        status = lib.orvane_manager_load_with_report(self._m, data, size, ctypes.byref(report))
        message = _capi.decode(lib.orvane_last_error() or b"") if status != _capi.OK else ""
        self.report = _findings(report.value) if report.value else []
        if status == _capi.ERROR_LOAD:
            raise LoadError(message, self, self.report)
        if status != _capi.OK:
            raise _for_status(status, message)

    def dumps(self):
        """The whole tree as XML text in the library's one text form; ArgumentError when an item contains itself."""
        return take_text(lib.orvane_manager_save, self._m)

    @property
    def root(self):
        """The root item, or None when the document has none."""
        return _item_or_none(take_handle(lib.orvane_manager_root, self._m))

    @root.setter
    def root(self, item):
        check(lib.orvane_manager_set_root(self._m, item._h if item is not None else None))

    def ensure_root(self, type_, name):
        """Makes a root when there is none, then sets its type and name; returns the root."""
        check(lib.orvane_manager_ensure_root(self._m, *encode(type_), *encode(name)))
        return self.root

    def __repr__(self):
        root = self.root
        return f"<orvane.Document root={root!r}>"
