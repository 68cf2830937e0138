#!/usr/bin/env python3
"""The layer check on small fixture trees: an include pointing upwards fails it, the allowed arrows pass."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers")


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


# A tree that keeps to the arrows: each layer includes itself and what lies below it.
CLEAN = {
    "velmora/domain/date_time.h": "#pragma once\n#include <string>\n",
    "velmora/persistence/session.h": '#pragma once\n#include "velmora/domain/date_time.h"\n',
    "velmora/application/event_service.cpp": '#include "velmora/persistence/session.h"\n',
    "velmora/ui/events_tab.cpp": '#include <QWidget>\n#include "velmora/application/event_service.h"\n',
    "velmora/bootstrap/desktop_client_entry.cpp": '#include "velmora/ui/events_tab.h"\n',
    "updater/updater.cpp": '#include "velmora/support/posix_file.h"\n',
    # Inside ui/: the shell uses the workspaces, a workspace the shared parts, itself and its listed arrows.
    "velmora/ui/common/table_model.h": '#pragma once\n#include "velmora/ui/foundation/task_runner.h"\n',
    "velmora/ui/calendar/calendar_dialog.h": '#pragma once\n#include "velmora/ui/common/table_model.h"\n',
    "velmora/ui/employees/employees_pages.cpp": (
        '#include "velmora/ui/calendar/calendar_dialog.h"\n#include "velmora/ui/workspace/workspace_tab.h"\n'),
    "velmora/ui/shell/main_window.cpp": (
        '#include "velmora/ui/settings/settings_centre_bridge.h"\n'
        '#include "velmora/ui/updates/update_offer_panel.h"\n'),
    # The shell opens the session's dialogs; the client's run builds the shell's window over the workspaces.
    "velmora/ui/shell/permission_gates.h": (
        '#pragma once\n#include "velmora/ui/session/sensitive_password_dialog.h"\n'),
    "velmora/ui/session/login_dialog.cpp": (
        '#include "velmora/ui/session/recovery_dialog.h"\n#include "velmora/ui/common/busy_inputs.h"\n'),
    "velmora/ui/session/client_run_main_window.cpp": (
        '#include "velmora/ui/session/client_run_backend.h"\n#include "velmora/ui/shell/main_window.h"\n'
        '#include "velmora/ui/settings/settings_centre_bridge.h"\n#include "velmora/ui/updates/updater_launch.h"\n'),
    "velmora/ui/updates/update_pages.cpp": '#include "velmora/ui/workspace/workspace_tab.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_to_the_arrows_passes(self):
        self.assertEqual(run_checker(CLEAN), (0, ""))

    def test_each_planted_upward_include_fails_naming_file_and_line(self):
        cases = [
            ("velmora/domain/bad.h", '#pragma once\n#include "velmora/persistence/session.h"\n',
             "velmora/domain/bad.h:2: persistence/"),
            ("velmora/persistence/bad.cpp", '#include "velmora/application/event_service.h"\n',
             "velmora/persistence/bad.cpp:1: application/"),
            ("velmora/ui/bad.cpp", '#include "velmora/persistence/session.h"\n', "velmora/ui/bad.cpp:1: persistence/"),
            ("velmora/bootstrap/container.cpp", '#include "velmora/ui/events_tab.h"\n',
             "velmora/bootstrap/container.cpp:1: ui/"),
            ("updater/bad.cpp", '#include <velmora/diagnostics/logging.h>\n', "updater/bad.cpp:1: diagnostics/"),
            ("velmora/domain/qt.cpp", "#include <QString>\n", "velmora/domain/qt.cpp:1: <QString>"),
            ("velmora/persistence/widget.cpp", "#include <QtWidgets/QWidget>\n",
             "velmora/persistence/widget.cpp:1: <QtWidgets/QWidget> belongs to the UI only"),
            ("velmora/ui/settings/bridge.cpp", '#include "velmora/ui/shell/main_window.h"\n',
             "velmora/ui/settings/bridge.cpp:1: ui/shell/ may not be included from ui/settings/"),
            ("velmora/ui/kiosk/kiosk_tab.cpp", '#include "velmora/ui/dashboard/dashboard_tab.h"\n',
             "velmora/ui/kiosk/kiosk_tab.cpp:1: ui/dashboard/ may not be included from ui/kiosk/"),
            # An allowed arrow goes one way only.
            ("velmora/ui/calendar/back.cpp", '#include "velmora/ui/employees/employees_tab.h"\n',
             "velmora/ui/calendar/back.cpp:1: ui/employees/ may not be included from ui/calendar/"),
            ("velmora/ui/common/helper.cpp", '#include "velmora/ui/settings/settings_tab.h"\n',
             "velmora/ui/common/helper.cpp:1: ui/settings/ may not be included from ui/common/"),
            ("velmora/ui/foundation/runner.cpp", '#include "velmora/ui/theme/icon_provider.h"\n',
             "velmora/ui/foundation/runner.cpp:1: ui/theme/ may not be included from ui/foundation/"),
            # The session's dialogs sit below the shell, the client's run above it; a workspace sees neither.
            ("velmora/ui/settings/gate.cpp", '#include "velmora/ui/session/sensitive_password_dialog.h"\n',
             "velmora/ui/settings/gate.cpp:1: ui/session/ may not be included from ui/settings/"),
            ("velmora/ui/session/login_dialog.cpp", '#include "velmora/ui/shell/main_window.h"\n',
             "velmora/ui/session/login_dialog.cpp:1: ui/shell/ may not be included from ui/session/"),
            ("velmora/ui/session/support_dialog.cpp", '#include "velmora/ui/updates/update_offer_panel.h"\n',
             "velmora/ui/session/support_dialog.cpp:1: ui/updates/ may not be included from ui/session/"),
            ("velmora/ui/session/recovery_dialog.cpp", '#include "velmora/ui/session/client_run.h"\n',
             "velmora/ui/session/recovery_dialog.cpp:1: ui/session/client_run* may not be included from ui/session/"),
            ("velmora/ui/shell/window.cpp", '#include "velmora/ui/session/client_run_backend.h"\n',
             "velmora/ui/shell/window.cpp:1: ui/session/client_run* may not be included from ui/shell/"),
            ("velmora/ui/updates/update_pages.cpp", '#include "velmora/ui/session/client_run_backend.h"\n',
             "velmora/ui/updates/update_pages.cpp:1: ui/session/client_run* may not be included from ui/updates/"),
            ("velmora/ui/updates/notice.cpp", '#include "velmora/ui/shell/periodic_central_work_boxes.h"\n',
             "velmora/ui/updates/notice.cpp:1: ui/shell/ may not be included from ui/updates/"),
        ]
        for relative, text, expected in cases:
            with self.subTest(relative):
                code, output = run_checker({**CLEAN, relative: text})
                self.assertEqual(code, 1)
                self.assertEqual(len(output.splitlines()), 1, output)
                self.assertIn(expected, output)

    def test_a_missing_folder_is_a_usage_error(self):
        done = subprocess.run([sys.executable, CHECKER, "/nonexistent/velmora-src"], capture_output=True, check=False)
        self.assertEqual(done.returncode, 2)


if __name__ == "__main__":
    unittest.main()
