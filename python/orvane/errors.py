"""The exceptions of the orvane package."""

from typing import List, Optional

from ._orvane import ArgumentError, OrvaneError

__all__ = ["OrvaneError", "ArgumentError", "LoadError"]


class LoadError(OrvaneError):
    """A load that made no document, or ended in an error.

    message says what went wrong, line and column (from 1) where in the text (None when the text held no
    document at all); report is the load's findings (a list of orvane.Finding, the error last; empty when no
    document could be made); document is the Document it was loaded into (what was read before the error
    stays in it)."""

    def __init__(self, message: str, line: Optional[int] = None, column: Optional[int] = None,
                 document: "Optional[object]" = None, report: "Optional[List[object]]" = None) -> None:
        super().__init__(message)
        self.message = message
        self.line = line
        self.column = column
        self.document = document
        self.report = report if report is not None else []

    def __reduce__(self):  # type: ignore[override]
        return (type(self), (self.message, self.line, self.column))
