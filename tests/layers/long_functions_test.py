#!/usr/bin/env python3
"""The long-function check on small fixture files: bodies past the limit fail it, whatever precedes the body."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "long_functions.py")
LIMIT = 10


def body(lines):
    return "".join(f"    step({n});\n" for n in range(lines))


def run_checker(text):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "sample.cpp"), "w", encoding="utf-8") as out:
            out.write(text)
        done = subprocess.run([sys.executable, CHECKER, "--limit", str(LIMIT), root], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout


# Short functions, classes, initialisers and lambdas outside any body: nothing to report.
CLEAN = (
    "namespace {\nint helper(int a)\n{\n" + body(3) + "    return a;\n}\n}\n"
    "struct Table { int rows{0}; int width() const { return rows; } };\n"
    "const auto sorter = [](int a, int b) {\n" + body(4) + "    return a < b;\n};\n"
    "Dialog::Dialog(Runner* runner)\n    : m_runner(runner)\n    , m_calls(make([this](bool busy) { set(busy); }))\n"
    "{\n" + body(3) + "}\n"
)


class LongFunctionsTest(unittest.TestCase):
    def test_short_functions_pass(self):
        self.assertEqual(run_checker(CLEAN), (0, "0 functions above 10 lines\n"))

    def test_each_long_body_is_reported_with_its_name(self):
        # The body's length counts from its opening brace to its closing one, lambdas nested in it included.
        cases = [
            ("plain function", "void Page::fill()\n{\n" + body(12) + "}\n", "Page::fill"),
            ("const member with trailing return", "auto Page::rows() const -> int\n{\n" + body(12) + "}\n",
             "Page::rows"),
            ("lambdas in the initialiser list",
             "Dialog::Dialog(Runner* runner)\n    : QDialog(nullptr)\n"
             "    , m_calls(std::make_unique<Calls>(\n          runner,\n"
             "          [this](bool busy) { set_busy(busy); },\n"
             "          [this](const QString& refusal) { show(refusal); }))\n{\n" + body(12) + "}\n",
             "Dialog::Dialog"),
            ("braced members in the initialiser list",
             "Form::Form() : m_rows{1}, m_cols{2, 3}\n{\n" + body(12) + "}\n", "Form::Form"),
            ("inline constructor in a class",
             "class Grid {\npublic:\n    Grid() : m_cells{0} {\n" + body(12) + "    }\nprivate:\n    int m_cells;\n};\n",
             "Grid"),
            ("lambda nested in the body",
             "void wire()\n{\n    run([] {\n" + body(12) + "    });\n}\n", "wire"),
        ]
        for label, text, name in cases:
            with self.subTest(label):
                code, output = run_checker(CLEAN + text)
                self.assertEqual(code, 1, output)
                rows = output.splitlines()
                self.assertEqual(len(rows), 2, output)
                self.assertTrue(rows[0].endswith("  " + name), output)
                self.assertEqual(rows[1], "1 functions above 10 lines")

    def test_a_body_at_the_limit_passes(self):
        code, _ = run_checker("void fill()\n{\n" + body(LIMIT - 2) + "}\n")
        self.assertEqual(code, 0)
        code, _ = run_checker("void fill()\n{\n" + body(LIMIT - 1) + "}\n")
        self.assertEqual(code, 1)


if __name__ == "__main__":
    unittest.main()
