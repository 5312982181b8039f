"""The wheel installs and works offline in a fresh virtual environment that sees no system packages.

$ORVANE_WHEEL names the wheel to try (./test.sh builds it once); without it the wheel is built here.
$ORVANE_TEST_PYTHONS names more interpreters (self-built CPythons, say) to install it into, beside this one."""

import os
import pathlib
import subprocess
import sys
import venv

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
DEBIAN_WHEELS = pathlib.Path("/usr/share/python-wheels")
SMOKE = """
import copy, sys, orvane
doc = orvane.loads('<Return name="R" type="T"><Property name="A" unit="EUR">1</Property></Return>')
doc.root.add_child("Wage", "W").add_property("Amount", "850").set_attribute("currency", "EUR")
twin = copy.copy(doc.root)
print(orvane.__version__, orvane.__file__)
print(orvane.Document.loads(doc.dumps()).dumps() == doc.dumps(), twin.children["W"].value("Amount"))
"""

needs_checkout = pytest.mark.skipif(not (REPO / "python" / "setup.py").exists(), reason="not run from a checkout")


def clean_env():
    """No setting that could lead the package to a library other than its own."""
    return {k: v for k, v in os.environ.items()
            if k not in ("LD_LIBRARY_PATH", "PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}


INTERPRETERS = [sys.executable, *os.environ.get("ORVANE_TEST_PYTHONS", "").split()]


def fresh_venv(path: pathlib.Path, base: str = sys.executable) -> pathlib.Path:
    """A new virtual environment of the interpreter base, with pip and without the system's packages."""
    if base == sys.executable:
        venv.EnvBuilder(with_pip=True, system_site_packages=False, clear=True).create(path)
    else:
        subprocess.run([base, "-m", "venv", "--clear", str(path)], check=True, env=clean_env())
    python = path / "bin" / "python"
    isolated = subprocess.run([str(python), "-c", "import sys; print(sys.prefix != sys.base_prefix)"],
                              capture_output=True, text=True, check=True)
    assert isolated.stdout.strip() == "True"
    return python


def pip(python: pathlib.Path, *args: str) -> None:
    run = subprocess.run([str(python), "-m", "pip", "--disable-pip-version-check", "-q", *args], env=clean_env(),
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr


def smoke(python: pathlib.Path, cwd: pathlib.Path) -> list:
    run = subprocess.run([str(python), "-c", SMOKE], cwd=cwd, env=clean_env(), capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout.split()


@pytest.fixture(scope="module")
def wheel(tmp_path_factory) -> pathlib.Path:
    given = os.environ.get("ORVANE_WHEEL")
    if given:
        return pathlib.Path(given)
    if not (REPO / "python" / "setup.py").exists():
        pytest.skip("no $ORVANE_WHEEL and no checkout to build one from")
    out = tmp_path_factory.mktemp("wheel")
    subprocess.run([sys.executable, "-m", "pip", "wheel", "-q", "--no-deps", "--no-index", "--find-links",
                    str(DEBIAN_WHEELS), "-w", str(out), str(REPO / "python")], check=True, env=clean_env())
    return next(out.glob("orvane-*.whl"))


def test_the_wheel_carries_the_package_its_core_and_the_library(wheel):
    import zipfile

    names = set(zipfile.ZipFile(wheel).namelist())
    assert {"orvane/__init__.py", "orvane/py.typed", "orvane/_orvane.pyi", "orvane/_orvane.abi3.so",
            "orvane/liborvane.so.2"} <= names
    assert wheel.name.endswith("-cp39-abi3-linux_x86_64.whl")  # one wheel for every CPython from 3.9 on


@pytest.mark.parametrize("base", INTERPRETERS)
def test_the_wheel_installs_offline_into_a_venv_without_system_packages(wheel, tmp_path, base):
    python = fresh_venv(tmp_path / "venv", base)
    pip(python, "install", "--no-index", str(wheel))
    version, where, same, amount = smoke(python, tmp_path)
    assert where.startswith(str(tmp_path / "venv")) and same == "True" and amount == "850"
    assert version == wheel.name.split("-")[1]


@needs_checkout
def test_pip_install_from_the_checkout_with_what_debian_ships(tmp_path):
    if not DEBIAN_WHEELS.is_dir():
        pytest.skip("no /usr/share/python-wheels (python3-setuptools-whl, python3-wheel-whl)")
    before = sorted(p.name for p in (REPO / "python").iterdir())
    python = fresh_venv(tmp_path / "venv")
    pip(python, "install", "--no-index", "--find-links", str(DEBIAN_WHEELS), str(REPO / "python"))
    assert smoke(python, tmp_path)[2] == "True"
    assert sorted(p.name for p in (REPO / "python").iterdir()) == before  # no build/ or *.egg-info left behind
