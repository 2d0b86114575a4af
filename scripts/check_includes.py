#!/usr/bin/env python3
"""Checks the include rules that keep the layers as docs/ARCHITECTURE.md draws them.

    scripts/check_includes.py [ROOT]

Reads every C and C++ file of the source tree at ROOT (the working tree by default), prints one
line for each include that breaks a rule,

    FILE:LINE: includes PATH: RULE

and exits 1 if there was any.
"""
import os
import re
import sys

# Each rule: the files it covers (their paths from the tree's root), what of platform/ they may not
# include (the included path), and what the rule says.
RULES = [
    (r"^(main\.cpp$|(shell|animation|graphic|resources)/)",
     r"^platform/(?!toolbox\.h$)",
     "the program includes only platform/toolbox.h of the platform"),
    (r"^platform/host/",
     r"^platform/(?!(host|types)/)",
     "platform/host/ includes only host/ and types/ of the platform"),
    (r"^platform/importers/",
     r"^platform/(appleevents|dialogs|events|host|menus|navigation|process|windows)/",
     "the importers include no manager above them "
     "(appleevents, dialogs, events, host, menus, navigation, process, windows)"),
    (r"^platform/quartz/",
     r"^platform/windows/",
     "quartz/ includes nothing of windows/"),
    (r"^headless/",
     r"^platform/(?!(toolbox\.h|test_hooks\.h)$|host/)",
     "the script runner reaches the toolbox through platform/toolbox.h and platform/test_hooks.h alone"),
    (r"^web/",
     r"^platform/(?!(toolbox\.h|test_hooks\.h)$|host/)",
     "the page's test mode reaches the toolbox through platform/toolbox.h and platform/test_hooks.h alone"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
SOURCES = (".c", ".cpp", ".h", ".hpp")
SKIPPED = {".git", "build"}


def includes(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not (folder == root and d in SKIPPED))
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, text in enumerate(f, 1):
                    m = INCLUDE.match(text)
                    if m:
                        yield rel, number, resolve(root, rel, m.group(1))


def resolve(root, rel, included):
    """The included file's path from the root: beside the including file if it is there, else
    from the root, as the build's include path has it."""
    beside = os.path.normpath(os.path.join(os.path.dirname(rel), included))
    if not beside.startswith("..") and os.path.isfile(os.path.join(root, beside)):
        return beside.replace(os.sep, "/")
    return os.path.normpath(included).replace(os.sep, "/")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    rules = [(re.compile(c), re.compile(f), says) for c, f, says in RULES]
    broken = False
    for rel, number, included in includes(root):
        for covers, forbids, says in rules:
            if covers.search(rel) and forbids.search(included):
                print(f"{rel}:{number}: includes {included}: {says}")
                broken = True
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
