"""scripts/run-test-binaries on a build folder of stand-in test binaries:
results, the repeat arguments of a failure, and the time and memory limits
that stop a binary that hangs or grows without end."""

import os
import select
import stat
import subprocess
import sys
import tempfile
import unittest

RUNNER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run-test-binaries")

# Each stand-in notes the arguments it got, then does its part.
BINARIES = {
    "passes": "exit 0",
    "fails": "echo 'one case failed'; exit 1",
    # Sleeps in a process it starts: the limit must end that one too.
    "hangs": "sleep 300 & echo $! > \"$HERE/hangs.child\"; wait",
    # Makes 200 MB resident at once, then waits: past a 100 MB limit at the
    # runner's next look, however slow the machine.
    "grows": "exec python3 -c 'import time\nb = [b\"x\" * 4000000 for _ in range(50)]\ntime.sleep(300)'",
}


def run(names, env_extra):
    with tempfile.TemporaryDirectory() as build:
        folder = os.path.join(build, "tests", "stand_in")
        os.makedirs(folder)
        for name, body in BINARIES.items():
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write("#!/usr/bin/env bash\nHERE=$(dirname \"$0\")\necho \"$*\" > \"$HERE/%s.args\"\n%s\n"
                        % (name, body))
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        env = dict(os.environ, **env_extra)
        done = subprocess.run(["bash", RUNNER, build, "label", "4", "4242"], env=env, capture_output=True,
                              text=True, timeout=120,
                              input="".join("tests/stand_in/%s --gtest_filter=X.*\n" % n for n in names))
        args = {}
        for name in names:
            with open(os.path.join(folder, name + ".args")) as f:
                args[name] = f.read().strip()
        child = None
        if os.path.exists(os.path.join(folder, "hangs.child")):
            with open(os.path.join(folder, "hangs.child")) as f:
                child = int(f.read())
        return done.returncode, done.stdout + done.stderr, args, child


def ends(pid, seconds=60):
    # A process killed with SIGKILL may still be on its way out when the
    # runner returns: wait for its end (its pidfd turns readable), bounded
    # far beyond any machine's pace so that one that lives on fails.
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return True
    try:
        return bool(select.select([fd], [], [], seconds)[0])
    finally:
        os.close(fd)


def line_of(out, name):
    return next((l for l in out.splitlines() if l.startswith("tests/stand_in/%s " % name)), "")


class RunTestBinariesTest(unittest.TestCase):
    def test_results_and_repeat_arguments(self):
        code, out, args, _ = run(["passes", "fails"], {})
        self.assertNotEqual(code, 0, out)
        self.assertRegex(line_of(out, "passes"), r": passed in \d+s$")
        self.assertRegex(line_of(out, "fails"),
                         r": FAILED in \d+s \(--gtest_shuffle --gtest_random_seed=4242\)$")
        self.assertIn("one case failed", out)
        self.assertEqual(args["passes"], "--gtest_filter=X.* --gtest_shuffle --gtest_random_seed=4242 --gtest_brief=1")
        code, out, _, _ = run(["passes"], {})
        self.assertEqual(code, 0, out)

    # Each limit is tested with the other out of reach, so that neither
    # depends on how fast the machine runs the stand-ins.
    def test_time_limit_stops_a_binary_that_hangs(self):
        # A limit failed names the binary, the limit and the seed; whatever the
        # binary started is gone with it.
        code, out, _, child = run(["hangs"], {"WB_TEST_TIME_LIMIT": "3"})
        self.assertNotEqual(code, 0, out)
        self.assertRegex(line_of(out, "hangs"),
                         r": FAILED in \d+s, over its time limit of 3s \(--gtest_shuffle --gtest_random_seed=4242\)$")
        self.assertIsNotNone(child)
        self.assertTrue(ends(child), "the hung binary's own process lives on")

    def test_memory_limit_stops_a_binary_that_grows(self):
        # The others still run.
        code, out, _, _ = run(["grows", "passes"], {"WB_TEST_TIME_LIMIT": "100", "WB_TEST_MEMORY_LIMIT_MB": "100"})
        self.assertNotEqual(code, 0, out)
        self.assertRegex(line_of(out, "grows"),
                         r": FAILED in \d+s, over its memory limit of 100 MB \(\d+ kB resident\) "
                         r"\(--gtest_shuffle --gtest_random_seed=4242\)$")
        self.assertRegex(line_of(out, "passes"), r": passed in \d+s$")


if __name__ == "__main__":
    unittest.main()
