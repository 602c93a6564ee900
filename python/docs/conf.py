"""Sphinx configuration of the kavrilo package's documentation (built from its docstrings)."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import kavrilo  # noqa: E402

project = "kavrilo"
author = "the Kavrilo developers"
copyright = "the Kavrilo developers"
version = release = kavrilo.__version__
extensions = ["sphinx.ext.autodoc", "sphinx.ext.viewcode"]
autodoc_member_order = "bysource"
autodoc_typehints = "description"
autodoc_default_options = {"members": True, "undoc-members": False, "show-inheritance": True}
html_theme = "alabaster"
html_title = f"kavrilo {release}"
exclude_patterns = ["_build"]
nitpicky = False
default_role = "code"  # `name` in a docstring reads as code
