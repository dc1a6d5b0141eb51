"""What qel_unity.py keeps apart and what it lets share a combined source.

Run by scripts/test.sh: python3 -m unittest discover -s cmake -p 'test_*.py'
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import qel_unity


def source(folder, name, text):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


# (case, first source, second source, whether they clash)
PAIRS = [
    ("static function used by the other",
     "static int render(int v) { return v; }\n",
     "long render(long v);\nint f() { return render(1L); }\n", True),
    ("external helpers of one name, one per source",
     "int render(int v) { return v; }\n",
     "int render(long v) { return 1; }\n", False),
    ("unnamed-namespace function used by the other",
     "namespace {\nint render(int v) { return v; }\n}\n",
     "int g() { return render(2); }\n", True),
    ("unnamed-namespace functions with different names",
     "namespace {\nint renderA(int v) { return v; }\n}\n",
     "namespace {\nint renderB(int v) { return v; }\n}\n", False),
    ("unnamed-namespace class used by the other",
     "namespace {\nstruct Fixture { int x; };\n}\n",
     "struct Other { Fixture f; };\n", True),
    ("one alias on both sides",
     "namespace {\nusing Bytes = std::vector<unsigned char>;\n}\n",
     "namespace {\nusing Bytes = std::vector<unsigned char>;\n}\nBytes b;\n", False),
    ("two aliases of one name",
     "namespace {\nusing Bytes = std::vector<unsigned char>;\n}\n",
     "namespace {\nusing Bytes = std::string;\n}\nBytes b;\n", True),
    ("a macro the other uses",
     "#define CHECK_ALL(x) (x)\n",
     "int h() { return CHECK_ALL(1); }\n", True),
    ("a macro the other does not use",
     "#define CHECK_ALL(x) (x)\n",
     "int h() { return 1; }\n", False),
    ("attribute before static",
     "[[maybe_unused]] static int counter = 0;\n",
     "int k() { return counter; }\n", True),
    ("template head before a static function",
     "template <typename T>\nstatic T twice(T v) { return v + v; }\n",
     "int m() { return twice(2); }\n", True),
    ("template head before an unnamed-namespace class",
     "namespace {\ntemplate <typename T>\nstruct Holder { T v; };\n}\n",
     "Holder<int> held;\n", True),
    ("names inside a function only",
     "int n() { int local = 1; return local; }\n",
     "int p() { int local = 2; return local; }\n", False),
    ("a name only in a comment or a string",
     "static int secret = 0;\n",
     "// secret\nconst char* q = \"secret\";\n", False),
    ("different using-directives",
     "using namespace std::chrono;\nint a;\n",
     "int b;\n", True),
    ("a nested namespace the other names",
     "namespace qel::testing {\nint r();\n}\n",
     "int s() { return testing::r(); }\n", True),
]


class ClashTests(unittest.TestCase):
    def test_pairs(self):
        with tempfile.TemporaryDirectory() as folder:
            for case, first, second, expected in PAIRS:
                with self.subTest(case):
                    a = qel_unity.Source(source(folder, "a.cpp", first))
                    b = qel_unity.Source(source(folder, "b.cpp", second))
                    self.assertEqual(qel_unity.clash(a, b), expected)
                    self.assertEqual(qel_unity.clash(b, a), expected)

    def test_a_header_declaration_the_other_uses(self):
        # A helper a source's own header names is used by its neighbour
        # through that header: a static of the same name elsewhere clashes.
        with tempfile.TemporaryDirectory() as root:
            source(root, "Sources/M/Helper.h", "inline int shared(int v) { return v; }\n")
            a = source(root, "Sources/M/A.cpp", '#include "M/Helper.h"\nint t() { return 1; }\n')
            b = source(root, "Sources/M/B.cpp", "static int shared(long v) { return 2; }\n")
            headers = {}
            self.assertTrue(qel_unity.clash(qel_unity.Source(a, root, headers),
                                            qel_unity.Source(b, root, headers)))


def members(root, names):
    found = []
    for name in names:
        path = source(root, name, "int %s_value = 1;\n" % os.path.basename(name)[:-4])
        found.append((name, path, qel_unity.Source(path)))
    return found


def named(groups):
    return {qel_unity.unity_name("P", g) for g in groups if len(g) > 1}


class GroupingTests(unittest.TestCase):
    def test_an_added_source_changes_its_folder_only(self):
        with tempfile.TemporaryDirectory() as root:
            folders = ["Tests/P/%s" % f for f in ("Alpha", "Beta", "Gamma", "Delta")]
            names = ["%s/File%02d.cpp" % (f, i) for f in folders for i in range(12)]
            before = named(qel_unity.group(members(root, names)))
            after = named(qel_unity.group(members(root, names + ["Tests/P/Beta/File00a.cpp"])))
            changed = before - after
            self.assertGreaterEqual(len(changed), 1)
            self.assertLessEqual(len(changed), 2)
            beta = {n for g in qel_unity.group(members(root, names))
                    for n in [qel_unity.unity_name("P", g)] if g[0][0].startswith("Tests/P/Beta/")}
            self.assertTrue(changed <= beta)

    def test_a_small_folder_joins_its_parent(self):
        with tempfile.TemporaryDirectory() as root:
            names = ["Tests/P/One.cpp", "Tests/P/Two.cpp", "Tests/P/Small/Three.cpp"]
            groups = qel_unity.group(members(root, names))
            self.assertEqual([[m[0] for m in g] for g in groups],
                             [["Tests/P/One.cpp", "Tests/P/Small/Three.cpp", "Tests/P/Two.cpp"]])

    def test_names_follow_the_members(self):
        first = [("A/x.cpp", None, None), ("A/y.cpp", None, None)]
        self.assertEqual(qel_unity.unity_name("P", first), qel_unity.unity_name("P", list(first)))
        self.assertNotEqual(qel_unity.unity_name("P", first),
                            qel_unity.unity_name("P", first + [("A/z.cpp", None, None)]))


class OutputTests(unittest.TestCase):
    def lines(self, root, texts):
        paths = [source(root, "Sources/M/%s.cpp" % name, text) for name, text in texts]
        out = os.path.join(root, "out")
        found = subprocess.run([sys.executable, qel_unity.__file__, root, out, "M"] + paths,
                               capture_output=True, text=True, check=True).stdout.splitlines()
        return paths, found

    def test_a_coroutine_turns_the_frame_warning_off_in_its_combined_source_only(self):
        with tempfile.TemporaryDirectory() as root:
            paths, found = self.lines(root, [
                ("A", "asio::awaitable<void> a() { co_return; }\n"), ("B", "int b() { return 1; }\n"),
                ("C", "int c() { return 1; }\n"), ("D", "int d() { return 1; }\n")])
            unity = [l for l in found if l.startswith("unity ")]
            self.assertEqual(len(unity), 1)
            path = unity[0].split()[1]
            self.assertEqual(found[0], "quiet %s -Wno-subobject-linkage" % path)
            self.assertIn("read " + paths[0], found)
            paths, found = self.lines(root, [
                ("A", "int a() { return 1; }\n"), ("B", "int b() { return 1; }\n"),
                ("C", "int c() { return 1; }\n"), ("D", "// co_await in a comment\n")])
            self.assertEqual([l for l in found if l.startswith("quiet ")], [])


class CompileCommandsTests(unittest.TestCase):
    def test_each_member_gets_an_entry(self):
        with tempfile.TemporaryDirectory() as build:
            unity = os.path.join(build, "unity", "P_unity_1.cpp")
            entries = [
                {"directory": build, "command": "c++ -O2 -o u.o -c " + unity, "file": unity, "output": "u.o"},
                {"directory": build, "command": "c++ -O2 -o l.o -c /src/Lone.cpp", "file": "/src/Lone.cpp",
                 "output": "l.o"},
            ]
            with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
                json.dump(entries, f)
            with open(os.path.join(build, "unity-members.txt"), "w", encoding="utf-8") as f:
                f.write("unity %s /src/A.cpp /src/B.cpp\n" % unity)
            qel_unity.add_members(build)
            qel_unity.add_members(build)  # a second run adds nothing twice
            with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
                listed = json.load(f)
            files = [e["file"] for e in listed]
            self.assertEqual(sorted(files), sorted([unity, "/src/Lone.cpp", "/src/A.cpp", "/src/B.cpp"]))
            a = next(e for e in listed if e["file"] == "/src/A.cpp")
            self.assertEqual(a["command"], "c++ -O2 -o u.o -c /src/A.cpp")


if __name__ == "__main__":
    unittest.main()
