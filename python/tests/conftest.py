"""What the test files share: a small document, and running code in a fresh interpreter."""

import subprocess
import sys
import textwrap

import pytest

import orvane

RETURN = """<?xml version="1.0" encoding="utf-8"?>
<Return name="Return2024" type="IndividualReturn" locale="de-DE">
	<Property name="Status">draft</Property>
	<Property name="Dependent" relation="child">Anna</Property>
	<Property name="Dependent" relation="child">Jonas</Property>
	<Object name="Employer1" type="Wage">
		<Property name="Amount" currency="EUR">58200.00</Property>
	</Object>
	<Object name="Employer2" type="Wage"/>
</Return>
"""


@pytest.fixture
def doc():
    return orvane.Document.loads(RETURN)


def run_python(code: str, timeout: float = 120) -> subprocess.CompletedProcess:
    """Runs code in a new interpreter (a crash there fails the test instead of ending the run)."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout)
