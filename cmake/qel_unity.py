#!/usr/bin/env python3
"""Groups a test program's sources into a few combined sources.

Each combined source includes its members by their path from the source root,
so its text is the same in every checkout and the compiler cache reuses its
object in a new one. Two sources are put together only when nothing one
declares outside a function or class (in an unnamed namespace, as a static,
a class, alias or using-declaration, a nested namespace, a macro) is a name
the other uses, itself or through the project's headers it includes:
together they would otherwise not compile, or one would quietly change what
a name of the other means.

    qel_unity.py <source root> <output folder> <program> <source> ...

Prints one line per combined source, "unity <path> <member> ...", and writes
a combined source only when its text changed, so a new configure run does
not make the build compile it again.
"""

import os
import re
import sys

MAX_FILES = 8
MAX_LINES = 2400

_TOKEN = re.compile(
    r'R"(?P<delim>[^(\s]*)\((?:.|\n)*?\)(?P=delim)"'  # raw string
    r'|"(?:\\.|[^"\\\n])*"'                           # string
    r"|'(?:\\.|[^'\\\n])*'"                           # character
    r"|//[^\n]*"                                      # line comment
    r"|/\*(?:.|\n)*?\*/"                              # block comment
)


def strip(text):
    """The text with comments and literals blanked (line breaks kept)."""
    def blank(match):
        s = match.group(0)
        if s.startswith("//") or s.startswith("/*"):
            return "\n" * s.count("\n") + " "
        return '""' + "\n" * s.count("\n")
    return _TOKEN.sub(blank, text)


_IDENT = re.compile(r"[A-Za-z_]\w*")
_SCOPE_MARKS = re.compile(r"[{};]")
_KEYWORDS = {
    "const", "constexpr", "static", "inline", "auto", "void", "int", "bool", "char",
    "double", "float", "long", "unsigned", "signed", "short", "template", "typename",
    "struct", "class", "enum", "union", "using", "namespace", "operator", "return",
    "extern", "thread_local", "std", "volatile", "mutable", "noexcept", "override",
    "final", "virtual", "explicit", "friend", "consteval", "constinit", "decltype",
    "sizeof", "alignas", "typedef",
}


def declared(statement):
    """What a namespace-level statement declares: (name, kind, text) or None.

    Kinds: "type" (a class, an enumeration, an alias), "using" (a
    using-declaration) and "value" (a function or a variable)."""
    s = " ".join(statement.split())
    if not s:
        return None
    s = re.sub(r"^(?:\[\[[^\]]*\]\]\s*)+", "", s)
    s = re.sub(r"^template\s*<[^{;]*?>\s*", "", s)
    s = re.sub(r"^(?:\[\[[^\]]*\]\]\s*)+", "", s)
    m = re.match(r"(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)", s)
    if m:
        return m.group(1), "type", None
    m = re.match(r"(?:using|namespace)\s+([A-Za-z_]\w*)\s*=", s)
    if m:
        return m.group(1), "type", s
    m = re.match(r"using\s+(?:typename\s+)?[\w:]*::\s*([A-Za-z_]\w*)\s*$", s)
    if m:
        return m.group(1), "using", s
    if s.startswith("using ") or s.startswith("namespace ") or s.startswith("extern "):
        return None
    first = _IDENT.match(s)
    if first and first.group(0).isupper() and "(" in s[:len(first.group(0)) + 2]:
        return None  # a macro's use, such as TEST_F(...)
    cut = len(s)
    for mark in "(={[;":
        i = s.find(mark)
        if i != -1:
            cut = min(cut, i)
    names = [n for n in _IDENT.findall(s[:cut]) if n not in _KEYWORDS]
    return (names[-1], "value", None) if names else None


class Source:
    """What a neighbour in one combined source would see of a source."""

    def __init__(self, path, root=None, headers=None):
        with open(path, encoding="utf-8") as f:
            raw = f.read()
        self.lines = raw.count("\n")
        self.values = set(re.findall(r"^\s*#\s*define\s+([A-Za-z_]\w*)", raw, re.M))
        self.types = {}         # name -> alias text (None for a class)
        self.usings = {}        # name -> using-declaration text
        self.namespaces = set() # namespaces opened inside another one
        self.directives = set() # namespaces opened by using-directives
        text = strip(raw)
        text = re.sub(r"^\s*#[^\n]*(?:\\\n[^\n]*)*", "", text, flags=re.M)
        self.used = set(_IDENT.findall(text))
        # Type names declared anywhere, in a function or a class too: one
        # of them hiding a neighbour's is refused by -Wshadow.
        self.local_types = {}
        for name in re.findall(r"\b(?:using|struct|class|union|enum)\s+([A-Za-z_]\w*)\s*[={:]", text):
            self.local_types[name] = self.local_types.get(name, 0) + 1
        self._walk(text)
        if root is not None:
            self._take_headers(path, raw, root, headers if headers is not None else {})

    def _take_headers(self, path, raw, root, cache):
        """Adds what the project's headers it includes use and open: the
        sources put together before it come before that code too."""
        for header in _reachable(_includes(path, raw, root, cache), cache):
            info = cache[header][0]
            self.used |= info.used
            self.namespaces |= info.namespaces

    def _note(self, head, anonymous):
        found = declared(head)
        if not found:
            return
        name, kind, text = found
        static = re.match(r"\s*static\b", head)
        if kind == "type":
            if anonymous or text is None or static:
                self.types[name] = text
        elif kind == "using":
            self.usings[name] = text
        elif anonymous or static:
            self.values.add(name)

    def _walk(self, text):
        stack = []          # kinds of the open scopes: "ns", "anon" or "other"
        start = 0
        for mark in _SCOPE_MARKS.finditer(text):
            c = mark.group(0)
            head = text[start:mark.start()]
            start = mark.end()
            # Inside a function or a class nothing counts but the braces.
            if stack and stack[-1] == "other":
                if c == "{":
                    stack.append("other")
                elif c == "}":
                    stack.pop()
                continue
            if c == "{":
                if re.search(r"\bnamespace\s*$", head):
                    stack.append("anon")
                    continue
                opened = re.search(r"\bnamespace\s+([\w:]+)\s*$", head)
                if opened:
                    parts = opened.group(1).split("::")
                    self.namespaces.update(parts[1:] if not stack else parts)
                if opened or re.search(r'\bextern\s*""\s*$', head):
                    stack.append("ns")
                    continue
                self._note(head, "anon" in stack)
                stack.append("other")
            elif c == "}":
                if stack:
                    stack.pop()
            else:
                directive = re.match(r"\s*using\s+namespace\s+([\w:]+)\s*$", head)
                if directive and not directive.group(1).endswith("literals"):
                    self.directives.add(directive.group(1))
                self._note(head, "anon" in stack)


def _includes(path, text, root, cache):
    """The project headers a file includes by name in quotes."""
    folders = []
    parent = os.path.dirname(path)
    while parent.startswith(root + os.sep):
        folders.append(parent)
        parent = os.path.dirname(parent)
    folders += [os.path.join(root, "Tests", "Support"), os.path.join(root, "Sources"), root]
    found = []
    for name in re.findall(r'^\s*#\s*include\s*"([^"]+)"', text, re.M):
        for folder in folders:
            header = os.path.normpath(os.path.join(folder, name))
            if header in cache or os.path.isfile(header):
                break
        else:
            continue
        if header.startswith(root + os.sep):
            if header not in cache:
                with open(header, encoding="utf-8") as f:
                    header_text = f.read()
                cache[header] = [Source(header), None]
                cache[header][1] = _includes(header, header_text, root, cache)
            found.append(header)
    return found


def _reachable(headers, cache):
    seen = set()
    pending = list(headers)
    while pending:
        header = pending.pop()
        if header not in seen:
            seen.add(header)
            pending.extend(cache[header][1] or [])
    return seen


def clash(a, b):
    """True when a name of one of the two sources would mean something else
    to the other, or be declared twice, were they compiled together."""
    if a.directives != b.directives:
        return True
    for x, y in ((a, b), (b, a)):
        # Functions and variables: overloads and hiding change what a use
        # means, sometimes without an error, so a use of the name is enough.
        if not x.values.isdisjoint(y.used):
            return True
        # Classes and aliases: unless both sources declare the same alias,
        # a use of the name becomes ambiguous or a local declaration of it
        # hides the other's (refused by -Wshadow).
        for name, alias in x.types.items():
            if name in y.used:
                if alias is None or y.types.get(name) != alias:
                    return True
                if y.local_types.get(name, 0) > 1:
                    return True
        for name, text in x.usings.items():
            if name in y.used and y.usings.get(name) != text:
                return True
        # A nested namespace (qel::testing) changes what its name means to
        # a source that does not open it itself.
        if any(n in y.used and n not in y.namespaces for n in x.namespaces):
            return True
    return False


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    root, out_dir, program, sources = argv[1], argv[2], argv[3], argv[4:]
    root = os.path.normpath(root)
    os.makedirs(out_dir, exist_ok=True)
    members = []
    headers = {}
    for source in sorted(set(sources)):
        full = os.path.normpath(source)
        members.append((os.path.relpath(full, root), source, Source(full, root, headers)))
    # A source joins the first group it clashes with no member of.
    groups = []         # [lines, [(rel, source, info)]]
    for rel, source, info in members:
        for group in groups:
            if (len(group[1]) < MAX_FILES and group[0] + info.lines <= MAX_LINES
                    and not any(clash(info, other) for _, _, other in group[1])):
                group[0] += info.lines
                group[1].append((rel, source, info))
                break
        else:
            groups.append([info.lines, [(rel, source, info)]])
    for number, group in enumerate(groups):
        if len(group[1]) < 2:
            continue  # a lone source is compiled as it is
        text = "// Written by the build: sources of %s compiled together.\n" % program
        text += "".join('#include "%s"\n' % rel for rel, _, _ in group[1])
        path = os.path.join(out_dir, "%s_unity_%d.cpp" % (program, number))
        write_if_changed(path, text)
        print("unity " + path + " " + " ".join(source for _, source, _ in group[1]))


if __name__ == "__main__":
    main(sys.argv)
