#!/usr/bin/env python3
"""The UI boundary check on small fixture trees: JSON in a header a window includes fails it, elsewhere not."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_ui_boundary")


def write_tree(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)


def run_checker(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True, check=False)
        return done.returncode, done.stdout


# Typed values at the boundary; JSON only in the protocol header no window includes and in implementation files.
CLEAN = {
    "velmora/domain/json.h": "#pragma once\nnamespace velmora::domain { using Json = nlohmann::ordered_json; }\n",
    "velmora/application/offers.h": (
        "#pragma once\n#include <string>\n"
        "// Read from the manifest's Json once; domain::Json never reaches the page.\n"
        "/* nlohmann stays\n   behind QVariantMap-free values */\n"
        "struct Offer { std::string version; const char* note = \"Json\"; };\n"),
    "velmora/application/offers_protocol.h": (
        '#pragma once\n#include "velmora/application/offers.h"\n#include "velmora/domain/json.h"\n'
        "Offer read_offer(const velmora::domain::Json& manifest);\n"),
    "velmora/application/offers.cpp": (
        '#include "velmora/application/offers_protocol.h"\n#include "velmora/application/facade.h"\nJson parsed;\n'),
    "velmora/application/deep.h": "#pragma once\nvoid f(const domain::Json&);\n",
    "velmora/application/facade.h": '#pragma once\n#include "velmora/application/deep.h"\n',
    # Headers that include each other: the walk reads each once.
    "velmora/application/cycle_a.h": '#pragma once\n#include "velmora/application/cycle_b.h"\n',
    "velmora/application/cycle_b.h": '#pragma once\n#include "velmora/application/cycle_a.h"\n',
    "velmora/ui/offers_page.h": (
        '#pragma once\n#include "velmora/application/offers.h"\n#include "velmora/application/cycle_a.h"\n'
        "class QWidget;\n"),
    "velmora/ui/offers_page.cpp": '#include "velmora/ui/offers_page.h"\n#include <QJsonObject>\nQJsonObject local;\n',
}


class CheckUiBoundaryTest(unittest.TestCase):
    def test_typed_headers_with_json_only_behind_them_pass(self):
        # Comments, strings, implementation files and headers no window reaches are all outside the rule.
        self.assertEqual(run_checker(CLEAN), (0, ""))

    def test_each_planted_use_fails_naming_file_and_line(self):
        cases = [
            ("velmora/application/offers.h", "#pragma once\n\nvoid show(const domain::Json& offer);\n",
             "velmora/application/offers.h:3: domain::Json"),
            ("velmora/application/offers.h", "#pragma once\nusing domain::Json;\nJson offer();\n",
             "velmora/application/offers.h:3: Json"),
            ("velmora/application/offers.h", "#pragma once\nnlohmann::json raw;\n",
             "velmora/application/offers.h:2: nlohmann"),
            ("velmora/application/offers.h", '#pragma once\n#include "velmora/domain/json.h"\n',
             "velmora/application/offers.h:2: includes velmora/domain/json.h"),
            ("velmora/ui/offers_page.h", "#pragma once\n/* a\n comment */ QVariantMap values();\n",
             "velmora/ui/offers_page.h:3: QVariantMap"),
            ("velmora/ui/offers_page.h", "#pragma once\n#include <QJsonObject>\nQJsonObject read(); // typed\n",
             "velmora/ui/offers_page.h:2: includes QJsonObject"),
        ]
        for relative, text, expected in cases:
            with self.subTest(expected):
                code, output = run_checker({**CLEAN, relative: text})
                self.assertEqual(code, 1, output)
                self.assertIn(expected, output)

    def test_a_header_a_window_source_includes_directly_is_checked(self):
        code, output = run_checker({**CLEAN, "velmora/ui/other.cpp": '#include "velmora/application/deep.h"\n'})
        self.assertEqual(code, 1)
        self.assertEqual(output.splitlines(),
                         ["velmora/application/deep.h:2: domain::Json: void f(const domain::Json&);"])

    def test_a_header_reached_through_other_headers_is_checked(self):
        # Two headers deep from a window's source, and through a header of the UI's own, the JSON still counts.
        cases = [
            {"velmora/ui/other.cpp": '#include "velmora/application/facade.h"\n'},
            {"velmora/application/cycle_b.h": '#pragma once\n#include "velmora/application/facade.h"\n'},
        ]
        for planted in cases:
            with self.subTest(next(iter(planted))):
                code, output = run_checker({**CLEAN, **planted})
                self.assertEqual(code, 1)
                self.assertEqual(output.splitlines(),
                                 ["velmora/application/deep.h:2: domain::Json: void f(const domain::Json&);"])

    def test_the_json_header_reached_through_another_header_fails_at_the_including_one(self):
        code, output = run_checker({**CLEAN, "velmora/application/cycle_b.h": (
            '#pragma once\n#include "velmora/application/cycle_a.h"\n#include "velmora/domain/json.h"\n')})
        self.assertEqual(code, 1)
        self.assertEqual(output.splitlines(), ["velmora/application/cycle_b.h:3: includes velmora/domain/json.h"])

    def test_a_folder_without_ui_is_a_usage_error(self):
        with tempfile.TemporaryDirectory() as root:
            done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, check=False)
        self.assertEqual(done.returncode, 2)


if __name__ == "__main__":
    unittest.main()
