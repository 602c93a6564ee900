"""The package as a user installs it: pip from the source tree, offline, with Debian's setuptools."""
from __future__ import annotations

import shutil
import subprocess
import sys
from pathlib import Path

from conftest import REPO

SOURCE = REPO / "python"


def test_pip_installs_the_package_offline_and_it_lists_the_simulated_board(simulator, tmp_path: Path):
    tree = tmp_path / "source"
    shutil.copytree(SOURCE, tree, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "tests"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python"
    subprocess.run([str(python), "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index", str(tree)],
                   check=True, capture_output=True)
    script = ("import kavrilo, pathlib; print(kavrilo.__version__, kavrilo.version(), "
              "[b.serial for b in kavrilo.boards()], (pathlib.Path(kavrilo.__file__).parent / 'py.typed').exists())")
    done = subprocess.run([str(python), "-c", script], cwd=tmp_path, check=True, capture_output=True, text=True)
    version = (REPO / "include" / "kavrilo" / "helpers.h").read_text().split('KAVRILO_VERSION_STRING "')[1].split('"')[0]
    assert done.stdout.split() == [version, version, "['SIM0001']", "True"]
