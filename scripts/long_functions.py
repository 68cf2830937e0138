#!/usr/bin/env python3
"""Lists our functions longer than a limit (default 120 lines), longest first.

A brace-counting reading of the C++ sources: a body is a brace block whose head (the text since the previous
statement or block) looks like a function signature; blocks nested in a function (lambdas included) count with it.
A block followed by `,`, `)` or `{` is part of an expression (a lambda or a braced value in a constructor's
initialiser list), not a body: the head goes on past it to the brace that opens the body.
Usage: scripts/long_functions.py [--limit N] [--count] [ROOT ...]   (ROOT defaults to src/)
Exit 0 when no function is longer than the limit (or with --count), 1 otherwise.
"""
import argparse
import pathlib
import re
import sys

NOT_FUNCTIONS = re.compile(
    r"^\s*(namespace|class|struct|union|enum|extern|if|else|for|while|switch|do|try|catch|return)\b")

NEXT_TOKEN = re.compile(r"\S")


def strip_code(text):
    """The text with comments, strings and character literals blanked, line breaks kept."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
            continue
        raw = re.match(r'R"([^(\s]*)\(', text[i:i + 20])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + raw.group(1) + '"', i)
            j = n if end < 0 else end + len(raw.group(1)) + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
            continue
        if c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(" ")  # digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j, n - 1) - i + 1))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def ends_in_expression(code, after):
    """Whether the block closed just before `after` is followed by what goes on an expression or initialiser."""
    following = NEXT_TOKEN.search(code, after)
    return bool(following) and following.group() in (",", ")", "{")


def functions(path):
    code = strip_code(path.read_text(encoding="utf-8", errors="replace"))
    found = []
    stack = []  # (is_function, start_line, name, head_start at the opening brace)
    head_start = 0
    line = 1
    inside_function = 0
    for i, c in enumerate(code):
        if c == "\n":
            line += 1
        elif c == "{":
            # Preprocessor lines are no part of a signature.
            head = "\n".join(l for l in code[head_start:i].split("\n") if not l.lstrip().startswith("#"))
            is_function = False
            name = ""
            if inside_function == 0 and "(" in head and not NOT_FUNCTIONS.match(head.strip()):
                before = head[:head.find("(")].strip().split()
                if before and not head.rstrip().endswith("="):
                    name = before[-1]
                    is_function = "=" not in head[:head.find("(")]
            stack.append((is_function, line, name, head_start))
            inside_function += 1 if is_function or inside_function else 0
            head_start = i + 1
        elif c == "}":
            head_start = i + 1
            if stack:
                is_function, start, name, opened_head = stack.pop()
                if inside_function:
                    inside_function -= 1
                if ends_in_expression(code, i + 1):
                    head_start = opened_head
                elif is_function:
                    found.append((line - start + 1, name, start))
        elif c == ";":
            head_start = i + 1
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--limit", type=int, default=120)
    parser.add_argument("--count", action="store_true", help="print only the number of long functions")
    parser.add_argument("roots", nargs="*", default=["src"])
    args = parser.parse_args()
    rows = []
    for root in args.roots:
        for path in sorted(pathlib.Path(root).rglob("*")):
            if path.suffix in (".cpp", ".h") and path.is_file():
                for length, name, start in functions(path):
                    if length > args.limit:
                        rows.append((length, f"{path}:{start}", name))
    rows.sort(reverse=True)
    if args.count:
        print(len(rows))
        return 0
    for length, where, name in rows:
        print(f"{length:5d}  {where}  {name}")
    print(f"{len(rows)} functions above {args.limit} lines")
    return 1 if rows else 0


if __name__ == "__main__":
    sys.exit(main())
