"""The ctypes binding of liborvane's C interface (orvane/orvane_c.h): finding the library, the function
prototypes, and the conversion of texts and statuses. The classes in orvane/__init__.py build on it."""

import ctypes
import ctypes.util
import os
import sys

# The C interface belongs to this major version of the library (its SONAME).
ABI_MAJOR = 2
ENV_VAR = "ORVANE_LIBRARY"

OK, ERROR_ARGUMENT, ERROR_LOAD, ERROR_MEMORY, ERROR_INTERNAL = range(5)
NTS = ctypes.c_size_t(-1).value


def _file_names():
    if sys.platform == "darwin":
        return [f"liborvane.{ABI_MAJOR}.dylib", "liborvane.dylib"]
    if sys.platform == "win32":
        return ["orvane.dll"]
    return [f"liborvane.so.{ABI_MAJOR}", "liborvane.so"]


def _candidates():
    """Where liborvane is looked for, in order: the environment variable, next to this package, the system."""
    names = _file_names()
    given = os.environ.get(ENV_VAR)
    if given:
        if os.path.isdir(given):
            return [os.path.join(given, n) for n in names], True
        return [given], True
    here = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(here, n) for n in names if os.path.exists(os.path.join(here, n))]
    found += names  # the dynamic loader's own search: LD_LIBRARY_PATH, the cache, the default directories
    system = ctypes.util.find_library("orvane")
    if system:
        found.append(system)
    return found, False


def load_library():
    """Loads liborvane; ImportError naming every place tried when none works."""
    candidates, from_env = _candidates()
    errors = []
    for path in candidates:
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            errors.append(f"{path}: {e}")
    where = f"${ENV_VAR}" if from_env else f"next to the package, on the system path, or through ${ENV_VAR}"
    raise ImportError(f"orvane: liborvane not found ({where}); tried:\n  " + "\n  ".join(errors))


lib = load_library()

_p = ctypes.c_void_p
_sz = ctypes.c_size_t
_int = ctypes.c_int
_status = ctypes.c_int
_text = (ctypes.c_char_p, ctypes.c_size_t)
_out_text = (ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t))
_out_handle = ctypes.POINTER(ctypes.c_void_p)

# name: (result, arguments); a text argument is two C arguments (pointer, length).
_PROTOTYPES = {
    "orvane_last_error": (ctypes.c_char_p, []),
    "orvane_last_status": (_status, []),
    "orvane_string_free": (None, [_p]),
    "orvane_version": (ctypes.c_char_p, []),
    "orvane_manager_new": (_status, [_int, _out_handle]),
    "orvane_manager_new_with_root": (_status, [_p, _out_handle]),
    "orvane_manager_retain": (_p, [_p]),
    "orvane_manager_release": (None, [_p]),
    "orvane_manager_root": (_status, [_p, _out_handle]),
    "orvane_manager_set_root": (_status, [_p, _p]),
    "orvane_manager_ensure_root": (_status, [_p, *_text, *_text]),
    "orvane_manager_load": (_status, [_p, *_text]),
    "orvane_manager_save": (_status, [_p, *_out_text]),
    "orvane_manager_load_with_report": (_status, [_p, *_text, _out_handle]),
    "orvane_report_count": (_sz, [_p]),
    "orvane_report_finding": (_status, [_p, _sz, ctypes.POINTER(_int), ctypes.POINTER(_sz), ctypes.POINTER(_sz),
                                        *_out_text]),
    "orvane_report_free": (None, [_p]),
    "orvane_item_new": (_status, [_int, *_text, _int, _out_handle]),
    "orvane_item_retain": (_p, [_p]),
    "orvane_item_release": (None, [_p]),
    "orvane_item_is_same": (_int, [_p, _p]),
    "orvane_item_name": (_status, [_p, *_out_text]),
    "orvane_item_set_name": (_status, [_p, *_text]),
    "orvane_item_type": (_status, [_p, *_out_text]),
    "orvane_item_set_type": (_status, [_p, *_text]),
    "orvane_item_is_composite": (_status, [_p, ctypes.POINTER(_int)]),
    "orvane_item_is_repeated": (_status, [_p, ctypes.POINTER(_int)]),
    "orvane_item_parent": (_status, [_p, _out_handle]),
    "orvane_item_set_parent": (_status, [_p, _p]),
    "orvane_item_value": (_status, [_p, *_text, *_text, *_out_text]),
    "orvane_item_add_property": (_status, [_p, *_text, *_text]),
    "orvane_item_remove_property": (_status, [_p, *_text]),
    "orvane_item_properties": (_status, [_p, _out_handle]),
    "orvane_item_set_property_attribute": (_status, [_p, *_text, *_text, *_text]),
    "orvane_item_property_attribute": (_status, [_p, *_text, *_text, *_text, *_out_text]),
    "orvane_item_attribute": (_status, [_p, *_text, *_text, *_out_text]),
    "orvane_item_set_attribute": (_status, [_p, *_text, *_text]),
    "orvane_item_attributes": (_status, [_p, _out_handle]),
    "orvane_item_add_child": (_status, [_p, *_text, *_text, _out_handle]),
    "orvane_item_add_composite": (_status, [_p, *_text, _out_handle]),
    "orvane_item_store_child": (_status, [_p, _p]),
    "orvane_item_child": (_status, [_p, *_text, _out_handle]),
    "orvane_item_children": (_status, [_p, _out_handle]),
    "orvane_item_remove_child": (_status, [_p, *_text]),
    "orvane_item_remove_all_children": (_status, [_p]),
    "orvane_item_rename": (_status, [_p, *_text, ctypes.POINTER(_int)]),
    "orvane_record_new": (_status, [*_text, *_text, _out_handle]),
    "orvane_record_retain": (_p, [_p]),
    "orvane_record_release": (None, [_p]),
    "orvane_record_is_same": (_int, [_p, _p]),
    "orvane_record_name": (_status, [_p, *_out_text]),
    "orvane_record_set_name": (_status, [_p, *_text]),
    "orvane_record_value": (_status, [_p, *_out_text]),
    "orvane_record_set_value": (_status, [_p, *_text]),
    "orvane_record_attribute": (_status, [_p, *_text, *_text, *_out_text]),
    "orvane_record_set_attribute": (_status, [_p, *_text, *_text]),
    "orvane_record_attributes": (_status, [_p, _out_handle]),
    "orvane_entries_count": (_sz, [_p]),
    "orvane_entries_key": (_status, [_p, _sz, *_out_text]),
    "orvane_entries_item": (_status, [_p, _sz, _out_handle]),
    "orvane_entries_record": (_status, [_p, _sz, _out_handle]),
    "orvane_entries_text": (_status, [_p, _sz, *_out_text]),
    "orvane_entries_free": (None, [_p]),
}

for _name, (_result, _args) in _PROTOTYPES.items():
    _f = getattr(lib, _name)
    _f.restype = _result
    _f.argtypes = _args

LOG_FN = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p)
lib.orvane_manager_set_log.restype = _status
lib.orvane_manager_set_log.argtypes = [_p, LOG_FN, _p]


def encode(text):
    """A Python text as the C interface's (pointer, length): None is absent; str is encoded as UTF-8."""
    if text is None:
        return None, 0
    if isinstance(text, str):
        data = text.encode("utf-8")
    elif isinstance(text, (bytes, bytearray, memoryview)):
        data = bytes(text)
    else:
        raise TypeError(f"a text must be str, bytes or None, not {type(text).__name__}")
    return data, len(data)


def decode(data):
    return data.decode("utf-8", errors="replace")


def take_text(call, *args):
    """Calls a function that writes a text to its two last arguments; returns it as str (None when absent)."""
    out = ctypes.c_void_p()
    size = ctypes.c_size_t()
    check(call(*args, ctypes.byref(out), ctypes.byref(size)))
    if not out.value:
        return None
    try:
        return decode(ctypes.string_at(out.value, size.value))
    finally:
        lib.orvane_string_free(out)


def take_handle(call, *args):
    """Calls a function that writes a handle to its last argument; returns it (None when null)."""
    out = ctypes.c_void_p()
    check(call(*args, ctypes.byref(out)))
    return out.value


def check(status, error=None):
    """Raises the exception that stands for a status other than OK, with the library's reason."""
    if status == OK:
        return
    from . import errors  # the exceptions live with the public classes

    message = decode(lib.orvane_last_error() or b"")
    if error is not None:
        raise error(message)
    raise errors.for_status(status, message)
