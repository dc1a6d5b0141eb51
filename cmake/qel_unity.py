#!/usr/bin/env python3
"""Groups a library's or a program's sources into a few combined sources.

Each combined source includes its members by their path from the source root,
so its text is the same in every checkout and the compiler cache reuses its
object in a new one. Two sources are put together only when nothing one
declares outside a function or class (in an unnamed namespace, as a static,
a class, alias or using-declaration, a nested namespace, a macro) is a name
the other uses, itself or through the project's headers it includes:
together they would otherwise not compile, or one would quietly change what
a name of the other means.

Sources are grouped a folder at a time (a folder of fewer than four joins
its parent's), and each combined source is named by a hash of its members:
an added or removed source changes its own folder's combined sources only,
and the others keep their names and so their cached objects.

    qel_unity.py <source root> <output folder> <program> <source> ...

Prints one line per combined source, "unity <path> <member> ...", after
"quiet <path> <option>" for a warning to turn off in it (GCC's warning of a
header's class with a member of no linkage, for a combined source with a
coroutine), then one "read <path>" per source and project header it read, and writes a combined
source only when its text changed, so a new configure run does not make the
build compile it again.

    qel_unity.py --compile-commands <build folder>

adds an entry per member to the build's compile_commands.json, from the
"unity" lines the configure step kept in unity-members.txt.
"""

import hashlib
import json
import os
import re
import sys

MAX_FILES = 8
MAX_LINES = 2400
MIN_FOLDER = 4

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


def _head(statement):
    """A statement on one line, without the attributes and the template
    head before it."""
    s = " ".join(statement.split())
    s = re.sub(r"^(?:\[\[[^\]]*\]\]\s*)+", "", s)
    s = re.sub(r"^template\s*<[^{;]*?>\s*", "", s)
    return re.sub(r"^(?:\[\[[^\]]*\]\]\s*)+", "", s)


def declared(statement):
    """What a namespace-level statement declares: (name, kind, text) or None.

    Kinds: "type" (a class, an enumeration, an alias), "using" (a
    using-declaration) and "value" (a function or a variable)."""
    s = _head(statement)
    if not s:
        return None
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
        # A coroutine's frame is a class of GCC's own; in an included file
        # one that holds a lambda draws -Wsubobject-linkage, which is meant
        # for headers (a combined source includes its members).
        self.coroutines = re.search(r"\bco_(?:await|return|yield)\b", text) is not None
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
        static = re.match(r"static\b", _head(head))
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


def _folder_buckets(members):
    """The members by folder; a folder with fewer than MIN_FOLDER members
    joins its parent's, so that its sources still find neighbours."""
    buckets = {}
    for member in members:
        buckets.setdefault(os.path.dirname(member[0]), []).append(member)
    while True:
        small = [f for f in buckets if f and len(buckets[f]) < MIN_FOLDER]
        if not small:
            break
        folder = max(small, key=lambda f: (f.count("/"), f))
        buckets.setdefault(os.path.dirname(folder), []).extend(buckets.pop(folder))
    return [sorted(buckets[f]) for f in sorted(buckets)]


def group(members):
    """Groups of members, a folder at a time, so that an added or removed
    source changes only its own folder's groups; within a folder a source
    joins the first group it clashes with no member of."""
    groups = []
    for bucket in _folder_buckets(members):
        open_groups = []    # [lines, [(rel, source, info)]]
        for rel, source, info in bucket:
            for g in open_groups:
                if (len(g[1]) < MAX_FILES and g[0] + info.lines <= MAX_LINES
                        and not any(clash(info, other) for _, _, other in g[1])):
                    g[0] += info.lines
                    g[1].append((rel, source, info))
                    break
            else:
                open_groups.append([info.lines, [(rel, source, info)]])
        groups.extend(g[1] for g in open_groups)
    return groups


def unity_name(program, group):
    """A combined source's name: its program and a short hash of its members,
    so the same members keep the same name whatever else is added."""
    digest = hashlib.sha1("\n".join(rel for rel, _, _ in group).encode("utf-8")).hexdigest()
    return "%s_unity_%s.cpp" % (program, digest[:10])


def main(argv):
    root, out_dir, program, sources = argv[1], argv[2], argv[3], argv[4:]
    root = os.path.normpath(root)
    os.makedirs(out_dir, exist_ok=True)
    members = []
    headers = {}
    for source in sorted(set(sources)):
        full = os.path.normpath(source)
        members.append((os.path.relpath(full, root), source, Source(full, root, headers)))
    written = set()
    for group_members in group(members):
        if len(group_members) < 2:
            continue  # a lone source is compiled as it is
        written.add(unity_name(program, group_members))
        text = "// Written by the build: sources of %s compiled together.\n" % program
        text += "".join('#include "%s"\n' % rel for rel, _, _ in group_members)
        path = os.path.join(out_dir, unity_name(program, group_members))
        write_if_changed(path, text)
        if any(info.coroutines for _, _, info in group_members):
            print("quiet " + path + " -Wno-subobject-linkage")
        print("unity " + path + " " + " ".join(source for _, source, _ in group_members))
    # The program's combined sources of an earlier grouping go.
    stale = re.compile(re.escape(program) + r"_unity_[0-9a-f]{10}\.cpp$")
    for name in os.listdir(out_dir):
        if stale.match(name) and name not in written:
            os.remove(os.path.join(out_dir, name))
    # What the grouping read: a change to one of them groups again.
    for path in sorted(set(m[1] for m in members) | set(headers)):
        print("read " + path)


def add_members(build_dir):
    """Gives each member of a combined source its own entry in the build's
    compile_commands.json: its combined source's command, naming it."""
    listing = os.path.join(build_dir, "compile_commands.json")
    with open(listing, encoding="utf-8") as f:
        entries = json.load(f)
    members = {}
    with open(os.path.join(build_dir, "unity-members.txt"), encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) > 2 and words[0] == "unity":
                members[os.path.normpath(words[1])] = words[2:]
    listed = set(os.path.normpath(e["file"]) for e in entries)
    added = []
    for entry in entries:
        unity = os.path.normpath(entry["file"])
        for member in members.get(unity, []):
            if os.path.normpath(member) in listed:
                continue
            copy = dict(entry)
            copy["file"] = member
            if "command" in copy:
                copy["command"] = copy["command"].replace(entry["file"], member)
            if "arguments" in copy:
                copy["arguments"] = [member if a == entry["file"] else a for a in copy["arguments"]]
            added.append(copy)
    if added:
        with open(listing, "w", encoding="utf-8") as f:
            json.dump(entries + added, f, indent=2)
            f.write("\n")
    with open(os.path.join(build_dir, "unity-compile-commands.stamp"), "w", encoding="utf-8") as f:
        f.write("%d\n" % len(added))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--compile-commands":
        add_members(sys.argv[2])
    else:
        main(sys.argv)
