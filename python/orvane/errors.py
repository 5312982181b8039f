"""The exceptions of the orvane package."""

from . import _capi


class OrvaneError(Exception):
    """Something the library refused or could not do; str() is its reason."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message


class ArgumentError(OrvaneError, ValueError):
    """Misuse: an argument the operation refuses (an absent name where one is needed, say); nothing changed."""


class LoadError(OrvaneError):
    """A load that made no document, or ended in an error.

    message is the library's log message; report the load's findings (a list of orvane.Finding, the error
    among them; empty when no document could be made); document is the Document it was loaded into (what
    was read before the error stays in it)."""

    def __init__(self, message, document=None, report=None):
        super().__init__(message)
        self.document = document
        self.report = report if report is not None else []


def for_status(status, message):
    if status == _capi.ERROR_ARGUMENT:
        return ArgumentError(message)
    if status == _capi.ERROR_LOAD:
        return LoadError(message)
    if status == _capi.ERROR_MEMORY:
        return MemoryError(message)
    return OrvaneError(message)
