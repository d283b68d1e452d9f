#!/usr/bin/python3
"""scripts/test.sh refuses a command line it cannot read before it installs or builds anything."""
import os
import stat
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "test.sh")


class CommandLine(unittest.TestCase):
    def run_with_stub_tools(self, *args):
        """Runs the script with cmake, ctest and dpkg-query replaced by stubs that write their
        command lines to a log; returns the result and the log's lines. A script that loops over its
        options never ends: the limit turns that into a failure."""
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "calls")
            for tool in ("cmake", "ctest", "dpkg-query"):
                path = os.path.join(folder, tool)
                with open(path, "w") as stub:
                    stub.write('#!/bin/sh\necho "%s $*" >>"%s"\necho "install ok installed"\n' % (tool, log))
                os.chmod(path, stat.S_IRWXU)
            env = dict(os.environ, BUILD_DIR=folder, PATH=folder + os.pathsep + os.environ["PATH"])
            result = subprocess.run(["bash", SCRIPT, *args], capture_output=True, text=True, timeout=30, env=env)
            calls = []
            if os.path.exists(log):
                with open(log) as lines:
                    calls = lines.read().splitlines()
        return result, calls

    def test_help_prints_the_options(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                result, calls = self.run_with_stub_tools("--tests", "X", flag)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(calls, [])
                for option in ("--sanitize", "--tests", "--label", "--skip-label", "--help"):
                    self.assertIn(option, result.stdout)

    def test_values_are_taken_with_a_blank_or_an_equals_sign(self):
        forms = {
            "blank": ["--sanitize", "thread", "--tests", "Wallet|Coin", "--label", "gui", "--skip-label", "slow"],
            "equals": ["--sanitize=thread", "--tests=Wallet|Coin", "--label=gui", "--skip-label=slow"],
        }
        for form, args in forms.items():
            with self.subTest(form=form):
                result, calls = self.run_with_stub_tools(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                configure = [call for call in calls if call.startswith("cmake -S")]
                self.assertTrue(configure and "-DORVANTA_SANITIZE=thread" in configure[0].split(), calls)
                ctest = [call.split() for call in calls if call.startswith("ctest ")]
                self.assertEqual(len(ctest), 1, calls)
                pairs = list(zip(ctest[0], ctest[0][1:]))
                for pair in (("-R", "Wallet|Coin"), ("-L", "gui"), ("-LE", "slow")):
                    self.assertIn(pair, pairs)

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
            (["--tests", "-R"], "--tests needs a value, not the option '-R'"),
            (["--tests=-R"], "--tests needs a value, not the option '-R'"),
            (["--label="], "--label needs a value"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result, calls = self.run_with_stub_tools(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn("usage:", result.stderr)
                self.assertEqual(calls, [])

    def test_unknown_option_and_sanitizer_are_refused(self):
        cases = [
            (["--sanitise", "address"], "usage:"),
            (["--sanitize", "memory"], "--sanitize takes address or thread, not 'memory'"),
            (["--sanitize=leak"], "--sanitize takes address or thread, not 'leak'"),
            (["--tests=X", "--sanitise=thread"], "usage:"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result, calls = self.run_with_stub_tools(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main()
