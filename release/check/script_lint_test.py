#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""Pipes into a reader that may leave early, under pipefail, in scripts and workflows' bash
steps, each seeded into a script read by shfmt.
"""

import importlib.util
import os
import shutil
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# pylint: disable=wrong-import-position
from check import script_lint  # noqa: E402
from refusal import Refused  # noqa: E402
import testing  # noqa: E402


@unittest.skipUnless(shutil.which("shfmt"), "no shfmt here (Debian: shfmt): scripts are not read as the shell reads them")
class ScriptTest(unittest.TestCase):
    def test_pipes_cut_short(self):
        sound = ("#!/usr/bin/env bash\nset -euo pipefail\nfound=$(ls)\n"
                 "grep -q -x -F roster <<<\"$found\"\nprintf '%s\\n' a | sort  # | head is fine here\n"
                 "[[ -n $found ]] || grep -c x file\n"
                 # why: text in quotes is no pipe
                 "echo \"list | head\" 'ls | grep -q x'\n"
                 "ls | grep -E 'quiet|max' | sed 's/quit/left/' | awk '{ print \"exit\" }' | wc -l\n")
        script_lint.check_script(sound, "sound")
        script_lint.check_script("#!/bin/sh\nls | head -n 1\n", "no pipefail")
        script_lint.check_script("#!/bin/bash\nset -o errexit\nls | head -n 1\n", "errexit alone")
        cases = [
            # why: grep -q leaves at its first match, and printf dies of SIGPIPE
            ("grep -q", "printf '%s\\n' \"${files[@]}\" | grep -q -x -F \"$file\""),
            ("grep -qE", "ls | grep -qE 'a|b'"),
            ("grep -m1", "dpkg -l | grep -m1 roster"),
            ("grep -m 1", "dpkg -l | grep -m 1 roster"),
            ("grep --max-count", "dpkg -l | grep --max-count=1 roster"),
            ("grep --quiet", "ls | grep --quiet roster"),
            ("grep --silent", "ls | grep --silent roster"),
            ("grep -l", "ls | grep -l roster"),
            ("grep -L", "ls | grep -L roster"),
            ("head", "value=$(ls \"$dir\" | head -n 1)"),
            ("|& head", "ls |& head"),
            ("sed 1q", "ls | sed -n 1q"),
            ("sed /x/Q", "ls | sed '/x/Q'"),
            ("awk exit", "ls | awk '/roster/ { print; exit }'"),
            ("a reader in the middle", "ls | head -n 3 | sort"),
            ("a pipe that goes on at the next line", "ls |\n  grep -q roster"),
            ("a line continued", "ls \\\n  | grep -q roster"),
        ]
        for setting in ("set -euo pipefail", "set -Eeuo pipefail", "set -o errexit -o nounset -o pipefail",
                        "set -o pipefail"):
            for name, line in cases:
                with self.subTest(name, setting=setting):
                    with self.assertRaises(Refused) as refusal:
                        script_lint.check_script(f"#!/usr/bin/env bash\n{setting}\n{line}\n", name)
                    # The reader's own line.
                    self.assertIn(f"{name}:{3 + line.count(chr(10))}: a pipe into a reader", str(refusal.exception))

    @unittest.skipUnless(importlib.util.find_spec("yaml"), "no PyYAML here (Debian: python3-yaml): workflows are not read")
    def test_workflow_steps(self):
        workflow = """
name: w
on: push
jobs:
  build:
    runs-on: ubuntu-latest
    steps:
      - name: unsafe, but run by bash -e alone
        run: ls | head -n 1
      - name: sound
        shell: bash
        run: |
          echo "${{ github.ref }}" | sort
      - name: the step
        shell: bash
        run: |
          dpkg -l | grep -q "${{ inputs.package }}"
"""
        steps = script_lint.workflow_steps(workflow, "w.yml")
        self.assertEqual([name for name, _ in steps], ["build, step 2 (sound)", "build, step 3 (the step)"])
        script_lint.check_script(steps[0][1], steps[0][0], pipefail=True)
        # why: GitHub runs a step with shell: bash as bash -eo pipefail, which no script says
        with self.assertRaises(Refused) as refusal:
            script_lint.check_script(steps[1][1], steps[1][0], pipefail=True)
        self.assertIn("build, step 3 (the step):1:", str(refusal.exception))
        action = "runs:\n  using: composite\n  steps:\n    - shell: bash\n      run: ls | head\n"
        ((name, script),) = script_lint.workflow_steps(action, "action.yml")
        with self.assertRaises(Refused):
            script_lint.check_script(script, name, pipefail=True)
        defaults = "defaults:\n  run:\n    shell: bash\njobs:\n  j:\n    steps:\n      - run: ls | head\n"
        self.assertEqual(len(script_lint.workflow_steps(defaults, "defaults.yml")), 1)

    def test_nothing_to_check_fails(self):
        # why: a search for scripts that finds none has checked nothing, and must not pass
        with self.assertRaises(Refused) as refusal:
            script_lint.check_scripts([])
        self.assertIn("no script to check", str(refusal.exception))

if __name__ == "__main__":
    testing.main()
