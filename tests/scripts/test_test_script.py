#!/usr/bin/python3
"""scripts/test.sh refuses a command line it cannot read before it installs or builds anything."""
import os
import subprocess
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "test.sh")


class CommandLine(unittest.TestCase):
    def run_script(self, *args):
        # A script that loops over its options never ends: the limit turns that into a failure.
        return subprocess.run(["bash", SCRIPT, *args], capture_output=True, text=True, timeout=30,
                              env=dict(os.environ, BUILD_DIR=os.devnull))

    def test_option_without_value_is_refused(self):
        cases = [
            (["--tests"], "--tests needs a value"),
            (["--sanitize"], "--sanitize needs a value"),
            (["--sanitize="], "--sanitize needs a value"),
            (["--tests", ""], "--tests needs a value"),
            (["--tests", "--sanitize", "thread"], "--tests needs a value"),
            (["--sanitize", "address", "--tests"], "--tests needs a value"),
            (["--sanitize", "--tests", "Foo"], "--sanitize needs a value"),
            (["--label"], "--label needs a value"),
            (["--skip-label", "--label", "threads"], "--skip-label needs a value"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.run_script(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn("usage:", result.stderr)

    def test_unknown_option_and_sanitizer_are_refused(self):
        cases = [
            (["--sanitise", "address"], "usage:"),
            (["--sanitize", "memory"], "--sanitize takes address or thread, not 'memory'"),
            (["--sanitize=leak"], "--sanitize takes address or thread, not 'leak'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.run_script(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    unittest.main()
