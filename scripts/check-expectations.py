#!/usr/bin/env python3
"""Compares a CTest run (its JUnit file, `ctest --output-junit`) with the known
differences of the SDL 1.2 runtime it ran on.

The known differences live in tests/expectations/<runtime>-<version>.txt, one
line a test: its CTest name (without the "  # GetParam() = ..." note), then
the cause. Blank lines and lines starting with # are comments. The run fails
on a failure that is not listed, on a listed test that passed (the library was
fixed: drop the line), and on a listed name that no test has.

The runtime is named from the library's own SDL_Linked_Version: 1.2.15 is
classic SDL ("sdl-1.2.15"), 1.2.50 and later are sdl12-compat
("sdl12-compat-1.2.60"). --version gives the version when the library cannot
be loaded here (a cross-built runtime).

With --checks, the file compared is a stack check's checks.tsv
(scripts/check-arch.sh) and the lines are its checks by id, written
"check:ID cause"; a JUnit file's comparison passes those lines by.
"""
import argparse
import ctypes
import os
import sys
import xml.etree.ElementTree as ET

# gtest's own verdict lines: a test's output without one ended in a crash.
VERDICTS = ("[       OK ]", "[  FAILED  ]", "[  SKIPPED ]")


def linked_version(library):
    lib = ctypes.CDLL(library)
    lib.SDL_Linked_Version.restype = ctypes.POINTER(ctypes.c_uint8 * 3)
    return ".".join(str(v) for v in lib.SDL_Linked_Version().contents)


def runtime_name(version):
    major, minor, patch = (int(v) for v in version.split("."))
    if (major, minor) != (1, 2):
        sys.exit(f"check-expectations: SDL {version} is not an SDL 1.2 runtime")
    return f"sdl12-compat-{version}" if patch >= 50 else f"sdl-{version}"


def read_expectations(path):
    expected = {}
    if not os.path.exists(path):
        return expected
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, _, cause = line.partition(" ")
            if not cause.strip():
                sys.exit(f"check-expectations: {path}:{number}: {name} has no cause")
            expected[name] = cause.strip()
    return expected


def symptom(case):
    """What the output says about a failure: a crash and its last words, or gtest's failure."""
    out = case.findtext("system-out") or ""
    lines = [l for l in out.splitlines() if l.strip()]
    if not any(l.startswith(VERDICTS) for l in lines):
        last = lines[-1].strip() if lines else "no output"
        return f"crashed or was killed before its verdict (last output: {last})"
    failures = [l.strip() for l in lines if ": Failure" in l]
    return f"failed ({failures[0]})" if failures else "failed"


# A check of the stack check, as its checks.tsv gives it: an id and a verdict.
CHECK = "check:"
FAILED_VERDICTS = ("fail", "crash", "timeout", "error")


def read_checks(path):
    """The check's rows by id: (failed, what it says), from checks.tsv's columns."""
    checks = {}
    with open(path, encoding="utf-8") as f:
        head = f.readline().rstrip("\n").split("\t")
        col = {name: i for i, name in enumerate(head)}
        for line in f:
            cells = line.rstrip("\n").split("\t")
            cells += [""] * (len(head) - len(cells))
            verdict = cells[col["verdict"]]
            said = f"{cells[col['library']]} {cells[col['screen']]}: {cells[col['name']]}: {verdict}"
            detail = cells[col["detail"]] or f"measured {cells[col['measured']]}, bound {cells[col['bound']]}"
            checks[CHECK + cells[col["id"]]] = (verdict in FAILED_VERDICTS, f"{said} ({detail})")
    return checks


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("junit", nargs="?", help="CTest's JUnit output")
    parser.add_argument("--checks", help="a stack check's checks.tsv in place of a JUnit file")
    parser.add_argument("--expectations", required=True, help="the folder of expectations files")
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--library", help="the libSDL-1.2.so.0 the suite ran on")
    source.add_argument("--version", help="its SDL_Linked_Version, when it cannot be loaded here")
    parser.add_argument("--suffix", default="",
                        help="appended to the runtime's name (e.g. --suffix=-armel): that file's lines add to the runtime's")
    parser.add_argument("--partial", action="store_true",
                        help="the run chose some tests only: a listed test that did not run is no error")
    args = parser.parse_args()
    if (args.junit is None) == (args.checks is None):
        parser.error("give a JUnit file or --checks, one of them")

    version = args.version or linked_version(args.library)
    name = runtime_name(version) + args.suffix
    path = os.path.join(args.expectations, name + ".txt")
    expected = read_expectations(path)
    if args.suffix:
        # A platform's own differences come on top of its runtime's.
        expected = {**read_expectations(os.path.join(args.expectations, runtime_name(version) + ".txt")), **expected}

    # Each file's own lines only: a check's in a check's comparison, a test's in a suite's.
    expected = {t: c for t, c in expected.items() if t.startswith(CHECK) == bool(args.checks)}
    results = {}
    if args.checks:
        results = read_checks(args.checks)
    else:
        for case in ET.parse(args.junit).getroot().iter("testcase"):
            test = case.get("name").split("  # ")[0]
            failed = case.get("status") not in ("run", "disabled") or case.find("skipped") is not None
            results[test] = (failed, symptom(case) if failed else "")
    if not results:
        sys.exit(f"check-expectations: {args.checks or args.junit} holds no tests")

    unexpected_failures, unexpected_passes, expected_failures = [], [], []
    passed = 0
    for test, (failed, said) in sorted(results.items()):
        if failed and test in expected:
            expected_failures.append(f"  {test}: {said}\n      known cause: {expected[test]}")
        elif failed:
            unexpected_failures.append(f"  {test}: {said}")
        elif test in expected:
            unexpected_passes.append(f"  {test} (listed: {expected[test]})")
        else:
            passed += 1
    stale = [] if args.partial else sorted(t for t in expected if t not in results)

    shown = os.path.relpath(path) if os.path.exists(path) else f"{path} (none: every test must pass)"
    print(f"check-expectations: SDL {version} as {name}, expectations {shown}")
    print(f"check-expectations: {passed} passed, {len(expected_failures)} failed as expected, "
          f"{len(unexpected_failures)} failed unexpectedly, {len(unexpected_passes)} passed unexpectedly")
    for title, items in (("failed as expected", expected_failures), ("FAILED UNEXPECTEDLY", unexpected_failures),
                         ("PASSED UNEXPECTEDLY (the runtime changed: update the expectations)", unexpected_passes),
                         ("LISTED BUT NO SUCH TEST", [f"  {t}" for t in stale])):
        if items:
            print(f"{title}:")
            print("\n".join(items))
    return 1 if unexpected_failures or unexpected_passes or stale else 0


if __name__ == "__main__":
    sys.exit(main())
