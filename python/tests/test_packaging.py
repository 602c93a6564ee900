"""The package as a user installs it: the recipe of python/README.md, run as it stands, in a fresh
virtual environment (Debian's python3-setuptools, no network)."""
from __future__ import annotations

import os
import re
import shutil
import subprocess
from pathlib import Path

from conftest import REPO

SOURCE = REPO / "python"


def debian_recipe() -> str:
    text = (SOURCE / "README.md").read_text()
    return re.search(r"<!-- install-debian -->\n```sh\n(.*?)```", text, re.S).group(1)


def test_the_readme_install_recipe_works_as_written_in_a_fresh_venv(simulator, tmp_path: Path):
    recipe = debian_recipe()
    assert "/usr/bin/python3 -m venv --system-site-packages" in recipe and "pip install" in recipe
    # The repository's top directory as the recipe expects it; HOME is the test's, so ~/.venvs is new.
    top = tmp_path / "checkout"
    shutil.copytree(SOURCE, top / "python", ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    home = tmp_path / "home"
    home.mkdir()
    environment = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "VIRTUAL_ENV", "PIP_"))}
    environment.update(HOME=str(home), PIP_NO_INDEX="1")  # offline here; a user's pip may fetch nothing either
    done = subprocess.run(["bash", "-euxc", recipe], cwd=top, env=environment, capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    version = (REPO / "include" / "kavrilo" / "helpers.h").read_text().split('KAVRILO_VERSION_STRING "')[1].split('"')[0]
    assert done.stdout.splitlines()[-1] == version
    python = home / ".venvs" / "kavrilo" / "bin" / "python"
    script = ("import kavrilo, pathlib; print(kavrilo.version(), [b.serial for b in kavrilo.boards()], "
              "(pathlib.Path(kavrilo.__file__).parent / 'py.typed').exists(), "
              "pathlib.Path(kavrilo.__file__).is_relative_to(pathlib.Path.home()))")
    used = subprocess.run([str(python), "-c", script], cwd=tmp_path, env=dict(environment, **{
        "KAVRILO_LIBRARY": os.environ["KAVRILO_LIBRARY"], "KAVRILO_SIM_DIR": os.environ["KAVRILO_SIM_DIR"]}),
        check=True, capture_output=True, text=True)
    assert used.stdout.split() == [version, "['SIM0001']", "True", "True"]


def test_the_readmes_do_not_suggest_pip_into_the_system_python():
    for readme in (REPO / "README.md", SOURCE / "README.md"):
        assert "/usr/bin/python3 -m pip install" not in readme.read_text(), readme
