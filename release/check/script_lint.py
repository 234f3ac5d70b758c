# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The scripts' lint that no packaged tool has: under pipefail, a pipe into a reader that may
leave before the writer is done fails the whole pipe at random, when the writer dies of
SIGPIPE. Scripts are read as the shell reads them, through shfmt's syntax tree (shfmt
--to-json), so that quotes, comments, continued lines and |& are what bash takes them for; a
workflow's bash steps, which GitHub runs with `bash -eo pipefail`, through PyYAML."""

import json
import os
import re
import shutil
import subprocess

from refusal import Refused


def shell_tree(text, what):
    if shutil.which("shfmt") is None:
        raise Refused("reading a script as the shell does needs shfmt (Debian: shfmt)")
    run = subprocess.run(["shfmt", "--to-json"], input=text.encode(), capture_output=True, check=False)
    if run.returncode != 0:
        raise Refused(f"{what}: shfmt cannot parse it: {' '.join(run.stderr.decode(errors='replace').split())}")
    return json.loads(run.stdout)


def pipe_operators():
    """The numbers by which this shfmt's tree names | and |&, which differ between versions."""
    tree = shell_tree("a | b\na |& b\n", "shfmt's own probe")
    return {statement["Cmd"]["Op"] for statement in tree["Stmts"]}


def nodes(tree, kind):
    """Every node of `kind` in a shfmt tree, in the order of the text."""
    if isinstance(tree, dict):
        if tree.get("Type") == kind:
            yield tree
        for key, value in tree.items():
            if key not in ("Pos", "End"):
                yield from nodes(value, kind)
    elif isinstance(tree, list):
        for value in tree:
            yield from nodes(value, kind)


def word_text(word):
    """A word's text where it is literal: quotes taken off; what is expanded at run time is \0."""
    text = ""
    for part in word.get("Parts", []):
        if part.get("Type") in ("Lit", "SglQuoted"):
            text += part.get("Value", "")
        elif part.get("Type") == "DblQuoted":
            text += word_text(part)
        else:
            text += "\0"
    return text


def call_words(statement):
    command = (statement or {}).get("Cmd") or {}
    if command.get("Type") != "CallExpr":
        return []
    return [word_text(word) for word in command.get("Args", [])]


def sets_pipefail(tree):
    """Whether any `set` of the script turns pipefail on, however it is spelled: -o pipefail,
    -euo pipefail, -Eeuo pipefail, or -o errexit -o nounset -o pipefail."""
    for call in nodes(tree, "CallExpr"):
        words = [word_text(word) for word in call.get("Args", [])]
        if not words or words[0] != "set":
            continue
        pending = 0
        for word in words[1:]:
            if pending:
                pending -= 1
                if word == "pipefail":
                    return True
            elif word.startswith("-") and not word.startswith("--"):
                pending = word.count("o")
    return False


def early_reader(words):
    """Why the command `words` may leave before its input ends, or None."""
    if not words:
        return None
    name, arguments = os.path.basename(words[0]), words[1:]
    if "--" in arguments:
        arguments = arguments[: arguments.index("--")]
    options = [word for word in arguments if word.startswith("-") and word != "-"]
    if name in ("grep", "egrep", "fgrep"):
        for option in options:
            if option.startswith("--"):
                if option.split("=")[0] in ("--quiet", "--silent", "--max-count", "--files-with-matches",
                                            "--files-without-match"):
                    return f"{name} {option} leaves at its first match"
            elif set(option[1:].split("=")[0]) & set("qmlL"):
                return f"{name} {option} leaves at its first match"
    elif name == "head":
        return "head leaves once it has its lines"
    elif name == "sed":
        for script in (word for word in arguments if not word.startswith("-")):
            if re.search(r"(^|[;{}\n0-9$/])\s*[qQ]\s*(\d*)\s*($|[;}\n])", script):
                return f"sed '{script}' quits before its input ends"
    elif name in ("awk", "gawk", "mawk", "nawk"):
        for script in (word for word in arguments if not word.startswith("-")):
            # An exit statement, not the word in one of awk's strings.
            if re.search(r"\bexit\b", re.sub(r'"(\\.|[^"\\])*"', '""', script)):
                return f"{name} '{script}' exits before its input ends"
    return None


def check_script(text, what, pipefail=None, operators=None):
    """No command after the first of a pipeline, under pipefail (set by the script, or given
    for a workflow's step), may leave before its input ends."""
    tree = shell_tree(text, what)
    if not (sets_pipefail(tree) if pipefail is None else pipefail):
        return
    operators = operators or pipe_operators()

    def commands(statement):
        command = statement.get("Cmd") or {}
        if command.get("Type") == "BinaryCmd" and command.get("Op") in operators:
            return commands(command["X"]) + commands(command["Y"])
        return [statement]

    for pipe in nodes(tree, "BinaryCmd"):
        if pipe.get("Op") not in operators:
            continue
        # Every command of the pipeline but its first reads from the one before it.
        for reader in commands(pipe["X"])[1:] + commands(pipe["Y"]):
            why = early_reader(call_words(reader))
            if why:
                line = reader.get("Pos", {}).get("Line", 0)
                raise Refused(f"{what}:{line}: a pipe into a reader that may leave early, under pipefail,"
                              f" fails when the writer is cut short ({why}): read from a variable instead")


def workflow_steps(text, what):
    """The steps of a workflow or composite action that GitHub runs with `bash -eo pipefail`
    (shell: bash, given by the step or the defaults): [(name, script)], each ${{ }} replaced by
    a word, which shfmt would refuse."""
    try:
        import yaml  # pylint: disable=import-outside-toplevel
    except ImportError as error:
        raise Refused(f"{what}: reading a workflow needs PyYAML (Debian: python3-yaml)") from error
    try:
        document = yaml.safe_load(text) or {}
    except yaml.YAMLError as error:
        raise Refused(f"{what}: no YAML: {' '.join(str(error).split())}") from error
    default = ((document.get("defaults") or {}).get("run") or {}).get("shell")
    groups = [(name, job) for name, job in (document.get("jobs") or {}).items()]
    if "runs" in document:
        groups.append(("runs", document["runs"]))
    steps = []
    for group, job in groups:
        shell = ((job.get("defaults") or {}).get("run") or {}).get("shell", default)
        for index, step in enumerate(job.get("steps") or [], 1):
            if "run" in step and step.get("shell", shell) == "bash":
                script = re.sub(r"\$\{\{.*?\}\}", "GITHUB_EXPRESSION", str(step["run"]), flags=re.S)
                steps.append((f"{group}, step {index} ({step.get('name') or step['run'].splitlines()[0]})", script))
    return steps



def check_scripts(paths):
    """Every script and workflow of `paths`: the number of workflow steps read."""
    if not paths:
        raise Refused("no script to check")
    operators = pipe_operators()
    steps = 0
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as file:
            text = file.read()
        if path.endswith((".yml", ".yaml")):
            for name, script in workflow_steps(text, path):
                check_script(script, f"{path}: {name}", pipefail=True, operators=operators)
                steps += 1
        else:
            check_script(text, path, operators=operators)
    return steps
