"""Every public name of the package says what it is: the documentation site is built from these
docstrings (scripts/test.sh builds it, warnings as errors, and type-checks the package)."""
from __future__ import annotations

import ast
import inspect
from pathlib import Path

import kavrilo


def public_classes():
    for name in kavrilo.__all__:
        value = getattr(kavrilo, name)
        if inspect.isclass(value) and value.__module__.startswith("kavrilo"):
            yield name, value


def test_every_public_class_property_and_method_has_a_docstring():
    missing = []
    for name, cls in public_classes():
        if not (cls.__doc__ or "").strip():
            missing.append(name)
        for member, value in vars(cls).items():
            if member.startswith("_"):
                continue
            if isinstance(value, property) or inspect.isfunction(value):
                if not (inspect.getdoc(value) or "").strip():
                    missing.append(f"{name}.{member}")
    for name in kavrilo.__all__:
        value = getattr(kavrilo, name)
        if inspect.isfunction(value) and not (value.__doc__ or "").strip():
            missing.append(name)
    assert missing == []


def test_the_properties_the_issue_named_say_what_they_hold():
    for owner, member in [(kavrilo.Board, "serial"), (kavrilo.Board, "product"), (kavrilo.Motor, "homing_state"),
                          (kavrilo.Motor, "coil_currents"), (kavrilo.Motor, "ramp_mode")]:
        assert len(inspect.getdoc(getattr(owner, member))) > 20, member


def test_the_modules_import_each_other_without_a_loop():
    package = Path(kavrilo.__file__).parent
    imports = {}
    for path in package.glob("*.py"):
        tree = ast.parse(path.read_text())
        # Module-level imports, those for the type checker included; an import inside a function
        # is a late binding (Board.axis into the stage profiles), no dependency of the module.
        top = [node for node in tree.body]
        top += [inner for node in tree.body if isinstance(node, ast.If) for inner in node.body]
        imports[path.stem] = {node.module for node in top
                              if isinstance(node, ast.ImportFrom) and node.level == 1 and node.module}

    def reaches(start, seen=()):
        for module in imports.get(start, ()):
            if module in seen:
                continue
            yield module
            yield from reaches(module, (*seen, module))

    loops = sorted(module for module in imports if module in set(reaches(module)))
    assert loops == []
