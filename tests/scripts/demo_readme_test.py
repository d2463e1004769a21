"""The README's demo block is what ./scripts/demo prints: the script run with
the tools of a build (--built), its output set beside the README's block line
for line, the machine's `realtime:` apart."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT, BUILD = (sys.argv.pop(1), sys.argv.pop(1)) if len(sys.argv) > 2 else (
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."), None)


def without_realtime(lines):
    return [line for line in lines if not line.startswith("realtime: ")]


def readme_block(text):
    """The first fenced block after the line that shows `./scripts/demo` and
    before the next heading."""
    start = text.index("`./scripts/demo`")
    match = re.compile(r"^ *```\n(.*?)^ *```", re.M | re.S).search(text, start)
    if match is None:
        raise AssertionError("the README shows no block after ./scripts/demo")
    return [line.strip() for line in match.group(1).splitlines()]


class DemoReadmeTest(unittest.TestCase):
    def test_block_is_what_the_demo_prints(self):
        if BUILD is None:
            self.skipTest("needs the source and build folders as arguments")
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            shown = readme_block(f.read())
        with tempfile.TemporaryDirectory() as work:
            run = subprocess.run([os.path.join(ROOT, "scripts", "demo"), "--built", BUILD], cwd=work,
                                 capture_output=True, text=True, timeout=600)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertTrue(os.path.getsize(os.path.join(work, "demo.wav")) > 44)
        printed = run.stdout.splitlines()
        self.assertEqual(without_realtime(shown), without_realtime(printed),
                         "the README's demo block differs from what scripts/demo prints")
        self.assertEqual(len(shown) - len(without_realtime(shown)), 1, "the block shows one realtime: line")

    def test_the_block_is_found_where_the_readme_shows_it(self):
        text = "intro\n- `./scripts/demo`: does\n\n  ```\n  name: X\n  rms: 1\n  ```\n\n```\nother\n```\n"
        self.assertEqual(readme_block(text), ["name: X", "rms: 1"])


if __name__ == "__main__":
    unittest.main()
