#!/usr/bin/env python3
"""Checks that every module includes headers only of modules it links.

A module may include its own headers, those of the modules on its
target_link_libraries line and, through them, those their PUBLIC links
carry. Prints each offending include and exits 1 when there is one.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
sources = root / "Sources"
link_line = re.compile(r"target_link_libraries\((\w+)\s+(.*?)\)", re.S)
include = re.compile(r'^\s*#\s*include\s+"((?:C?QEL)\w*)/', re.M)

modules = {}
for cmake in sources.glob("*/CMakeLists.txt"):
    name = cmake.parent.name
    public, private = [], []
    for target, body in link_line.findall(cmake.read_text()):
        if target != name:
            continue
        scope = public
        for word in body.split():
            if word in ("PUBLIC", "INTERFACE"):
                scope = public
            elif word == "PRIVATE":
                scope = private
            else:
                scope.append(word)
    modules[name] = (public, private)


def carried(module, seen=None):
    seen = set() if seen is None else seen
    if module in seen or module not in modules:
        return seen
    seen.add(module)
    for dep in modules[module][0]:
        carried(dep, seen)
    return seen


faults = []
for name, (public, private) in sorted(modules.items()):
    allowed = {name}
    for dep in public + private:
        allowed |= carried(dep)
    for path in sorted((sources / name).rglob("*")):
        if path.suffix not in (".h", ".hpp", ".c", ".cpp"):
            continue
        for other in include.findall(path.read_text(errors="replace")):
            if other in modules and other not in allowed:
                faults.append(f"{path.relative_to(root)}: includes {other} but {name} does not link it")

for line in faults:
    print(line)
if faults:
    sys.exit(1)
print(f"module includes: {len(modules)} modules, every include is linked")
