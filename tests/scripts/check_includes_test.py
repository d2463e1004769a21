"""scripts/check-includes on fixture trees: which includes pass, which fail,
and what it says about them."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-includes")

RULES = """\
low:
mid: low
top: low mid
top/root.cpp: low mid side   # a file with a role of its own
side:
mid/b.cpp -> top/t.h -- reason given
cycle mid top -- the exception above makes it
"""

FILES = {
    "low/l.h": "",
    "mid/m.h": '#include "low/l.h"\n',
    "mid/b.cpp": '#include "top/t.h"\n',
    "top/t.h": '#include "mid/m.h"\n#include "t2.h"\n',
    "top/t2.h": "",
    "top/root.cpp": '#include "side/s.h"\n',
    "side/s.h": "",
}


def run(rules, files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        with open(os.path.join(root, "rules.txt"), "w") as f:
            f.write(rules)
        subprocess.run(["git", "init", "-q", root], check=True)
        done = subprocess.run([sys.executable, CHECKER, "--root", root, os.path.join(root, "rules.txt")],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class CheckIncludesTest(unittest.TestCase):
    def test_allowed_tree_passes(self):
        # Downward includes, one beside its includer ("t2.h"), a file rule, a
        # listed exception and the cycle it makes.
        code, out = run(RULES, FILES)
        self.assertEqual(code, 0, out)

    def test_faults_are_reported(self):
        cases = [
            ("an upward include", {"low/l.h": '#include "mid/m.h"\n'},
             RULES, "low/l.h:1: includes mid/m.h, but low/ may not include mid/"),
            ("a file rule does not cover its folder", {"top/other.cpp": '#include "side/s.h"\n'},
             RULES, "top/other.cpp:1: includes side/s.h, but top/ may not include side/"),
            ("an exception is for one file only", {"mid/c.cpp": '#include "top/t.h"\n'},
             RULES, "mid/c.cpp:1: includes top/t.h"),
            ("a header that is not there", {"mid/m.h": '#include "low/gone.h"\n'},
             RULES, '"low/gone.h" names no file in the tree'),
            ("a folder without a rule", {"extra/x.h": ""},
             RULES, "folder extra/ has no rule"),
            ("an upward include in angle brackets", {"low/l.h": "#include <vector>\n#include <mid/m.h>\n"},
             RULES, "low/l.h:2: includes mid/m.h, but low/ may not include mid/"),
            ("an upward include without a space", {"low/l.h": '#include"mid/m.h"\n'},
             RULES, "low/l.h:1: includes mid/m.h, but low/ may not include mid/"),
            ("an exception that matches nothing", {"mid/b.cpp": ""},
             RULES, "exception mid/b.cpp -> top/t.h matches no include"),
            ("a cycle that is not listed", {},
             RULES.replace("cycle mid top", "# cycle mid top"), "folders mid, top include each other"),
            ("a cycle through three folders", {"low/l.h": '#include "top/t2.h"\n'},
             RULES + "low/l.h -> top/t2.h -- closes a longer cycle\n",
             "folders low, mid, top include each other"),
            ("a listed cycle that the includes no longer make", {"mid/b.cpp": ""},
             RULES.replace("mid/b.cpp -> top/t.h -- reason given\n", ""),
             "cycle mid top is not made by the includes; remove it"),
        ]
        for name, change, rules, message in cases:
            with self.subTest(name):
                code, out = run(rules, {**FILES, **change})
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)

    def test_a_file_with_its_own_rule_closes_no_cycle(self):
        # top/root.cpp may include side/, and side/ includes top/: the file is
        # a node of its own, which nothing includes.
        rules = RULES.replace("side:", "side: top")
        code, out = run(rules, {**FILES, "side/s.h": '#include "top/t2.h"\n'})
        self.assertEqual(code, 0, out)

    def test_malformed_rules_are_refused(self):
        cases = [
            ("exception without reason", RULES + "mid/m.h -> top/t.h\n", "FILE -> HEADER -- reason"),
            ("rule naming an unknown folder", RULES + "other: nowhere\n", "names folders without a rule: nowhere"),
            ("second rule for a folder", RULES + "low: mid\n", "a second rule for low"),
            ("cycle without reason", RULES + "cycle low mid\n", "cycle FOLDER FOLDER... -- reason"),
            ("cycle naming an unknown folder", RULES + "cycle low nowhere -- why\n",
             "the cycle names folders without a rule: nowhere"),
        ]
        for name, rules, message in cases:
            with self.subTest(name):
                code, out = run(rules, FILES)
                self.assertEqual(code, 2, out)
                self.assertIn(message, out)


if __name__ == "__main__":
    unittest.main()
