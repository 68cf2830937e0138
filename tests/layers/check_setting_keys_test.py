#!/usr/bin/env python3
"""The setting-key check on small fixture trees: a key's text outside the catalogue fails it, names pass."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_setting_keys")

CATALOGUE = "velmora/domain/setting_catalogue.h"
CATALOGUE_TEXT = """#pragma once
struct SettingCatalogue
{
    IntSetting max_shift_hours{"max_shift_hours", 14};
    TextSetting ui_theme_profile{"ui_theme_profile", "premium_dark"};
    SettingPrefix overtime_negotiation{"overtime_negotiation"};
};
"""

# A tree that names its settings through the catalogue; a fallback text, a comment and a longer text that merely
# starts with a key are not keys.
CLEAN = {
    CATALOGUE: CATALOGUE_TEXT,
    "velmora/application/rules.cpp": (
        "int hours() { return settings.get_int(domain::kSettings.max_shift_hours); }\n"
        'std::string look() { return settings.get_str(domain::kSettings.ui_theme_profile.key, "premium_dark"); }\n'
        '// reads "max_shift_hours" through the catalogue\n'
        'const char* kEnabled = "overtime_negotiation_enabled";\n'
    ),
}


def run_checker(files):
    with tempfile.TemporaryDirectory() as root:
        for relative, text in files.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True, check=False)
        return done.returncode, done.stdout, done.stderr


class CheckSettingKeysTest(unittest.TestCase):
    def test_a_tree_that_names_settings_through_the_catalogue_passes(self):
        self.assertEqual(run_checker(CLEAN)[:2], (0, ""))

    def test_each_planted_key_text_fails_naming_file_and_line(self):
        cases = [
            ("velmora/ui/shell/window.cpp", 'int z = settings.get_int("max_shift_hours", 14);\n',
             'velmora/ui/shell/window.cpp:1: "max_shift_hours"'),
            ("velmora/application/keys.h", '#pragma once\nconstexpr const char* kProfile = "ui_theme_profile";\n',
             'velmora/application/keys.h:2: "ui_theme_profile"'),
            ("velmora/persistence/reader.cpp",
             'auto q = "SELECT value FROM app_settings WHERE key = \'max_shift_hours\'"; // "x"\n',
             'velmora/persistence/reader.cpp:1: "max_shift_hours"'),
            ("velmora/application/negotiation.h", 'const char* kPrefix = "overtime_negotiation";\n',
             'velmora/application/negotiation.h:1: "overtime_negotiation"'),
        ]
        for relative, text, expected in cases:
            with self.subTest(relative):
                code, output, _ = run_checker({**CLEAN, relative: text})
                self.assertEqual(code, 1)
                self.assertEqual(len(output.splitlines()), 1, output)
                self.assertIn(expected, output)

    def test_a_missing_or_ambiguous_catalogue_is_a_usage_error(self):
        twice = CATALOGUE_TEXT.replace("};", '    IntSetting again{"max_shift_hours", 12};\n};')
        for name, files in [("missing", {"velmora/ui/a.cpp": "int a;\n"}), ("twice", {CATALOGUE: twice})]:
            with self.subTest(name):
                code, _, error = run_checker(files)
                self.assertEqual(code, 2)
                self.assertIn("check_setting_keys:", error)


if __name__ == "__main__":
    unittest.main()
