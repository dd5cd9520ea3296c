# The manual pages, the bash completion and the tools' install: what a user gets beside the program.
import os
import shutil
import subprocess
import tempfile

import pytest

SOURCE = os.environ["SARNEL_SOURCE_DIR"]
BUILD = os.environ["SARNEL_BUILD_DIR"]
# The pages as installed: made in the build tree from the sources, the version filled in.
PAGES = [os.path.join(BUILD, "cli", "sarnel.1"), os.path.join(BUILD, "sim", "sarnel-cardsim.1")]
COMPLETION = os.path.join(SOURCE, "cli", "sarnel.bash-completion")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


@pytest.mark.parametrize("page", PAGES)
def test_manual_pages_format_without_warnings(page):
    if not shutil.which("groff"):
        pytest.skip("groff is not installed")
    p = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page], capture_output=True, text=True)
    assert (p.returncode, p.stderr) == (0, "")
    if shutil.which("man"):  # the check lintian runs on packaged pages
        env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
        p = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page], capture_output=True,
                           text=True, env=env)
        assert (p.returncode, p.stderr) == (0, "")


def complete(line):
    """The completions bash offers for `line` (the cursor at its end)."""
    script = f"""
source {BASH_COMPLETION}
source {COMPLETION}
COMP_LINE='{line}'
COMP_POINT=${{#COMP_LINE}}
read -ra COMP_WORDS <<< "$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1))
_sarnel sarnel "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    p = subprocess.run(["bash", "-c", script], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    return sorted(p.stdout.split())


def help_commands():
    """The command names `sarnel --help` lists under "Commands:"."""
    p = subprocess.run([os.environ.get("SARNEL_TOOL", "sarnel"), "--help"], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL, timeout=20)
    assert p.returncode == 0, p.stderr
    section = p.stdout.split("\nCommands:\n", 1)[1].split("\n\n", 1)[0]
    return sorted(line.split()[0] for line in section.splitlines() if line.startswith("  "))


def test_bash_completion_offers_every_command_of_the_help():
    if not os.path.exists(BASH_COMPLETION):
        pytest.skip("bash-completion is not installed")
    commands = help_commands()
    assert "read" in commands and "watch" in commands  # the section was found
    assert complete("sarnel ") == commands


CASES = [
    ("sarnel --udp 127.0.0.1 pr", ["preset", "probe-logic"]),
    ("sarnel --j", ["--json"]),
    ("sarnel --resolution ", sorted(["50", "20", "10", "5", "1"])),
    ("sarnel log --f", ["--format"]),
    ("sarnel log --format ", ["csv", "jsonl"]),
    ("sarnel preset ", ["x", "y", "z"]),
    ("sarnel search ", ["all", "x", "y", "z"]),
    ("sarnel out 3 ", ["off", "on"]),
    ("sarnel probe-logic ", ["nc", "no"]),
    ("sarnel --udp 127.0.0.1 ez x ", ["high", "low"]),
    ("sarnel reset --y", ["--yes"]),
    ("sarnel --re", ["--reply-timeout", "--resolution", "--retries"]),
    ("sarnel --card a=udp:127.0.0.1 --tr", ["--trace", "--trace-max"]),
    ("sarnel --card udp:127.0.0.1 pr", ["preset", "probe-logic"]),
    ("sarnel --trace f.pcapng --retries 2 out --n", ["--no-confirm"]),
    ("sarnel light 1 --n", ["--no-confirm"]),
]


@pytest.mark.parametrize("line,expected", CASES)
def test_bash_completion(line, expected):
    if not os.path.exists(BASH_COMPLETION):
        pytest.skip("bash-completion is not installed")
    assert complete(line) == expected


def test_the_tools_component_installs_program_pages_and_completion():
    with tempfile.TemporaryDirectory(prefix="sarnel-install-") as prefix:
        p = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix, "--component", "tools"],
                           capture_output=True, text=True)
        assert p.returncode == 0, p.stderr
        for path in ["bin/sarnel", "bin/sarnel-cardsim", "share/man/man1/sarnel.1", "share/man/man1/sarnel-cardsim.1",
                     "share/bash-completion/completions/sarnel"]:
            assert os.path.isfile(os.path.join(prefix, path)), path
        assert os.access(os.path.join(prefix, "bin/sarnel"), os.X_OK)
        for page in ["sarnel.1", "sarnel-cardsim.1"]:
            with open(os.path.join(prefix, "share/man/man1", page)) as f:
                title = f.read().split("\n.TH ", 1)[1].split("\n", 1)[0]
            assert '"Sarnel %s"' % os.environ["SARNEL_PROJECT_VERSION"] in title, title
