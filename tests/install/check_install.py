#!/usr/bin/env python3
"""Installs the build into a temporary prefix and checks what the installed program needs beside it: the update
applier and the camera capture module, which the program loads from its own folder at the first camera or image
source. The module must load from there with every library it needs and offer its entry point.

Usage: check_install.py BUILD_DIR
"""
import ctypes
import os
import subprocess
import sys
import tempfile

MODULE = "libvelmora_capture.so"
ENTRY = "velmora_capture_module_entry"


def main() -> int:
    build = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="velmora-install-") as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        bindir = os.path.join(prefix, "bin")
        program = os.path.join(bindir, "velmora")
        problems = []
        for name in ("velmora", "vantorel_updater", MODULE):
            if not os.path.isfile(os.path.join(bindir, name)):
                problems.append(f"{name} is not installed in {bindir}")
        if problems:
            print("\n".join(problems))
            return 1
        # The installed program starts from its own folder (no build-tree paths left in it).
        run = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            print(f"the installed program did not start: {run.returncode}\n{run.stderr}")
            return 1
        # As the program does: the module from the program's folder, its entry point looked up by name.
        module = ctypes.CDLL(os.path.join(os.path.dirname(os.path.realpath(program)), MODULE), mode=os.RTLD_NOW)
        if not hasattr(module, ENTRY):
            print(f"{MODULE} offers no {ENTRY}")
            return 1
    print("installed program, update applier and capture module side by side")
    return 0


if __name__ == "__main__":
    sys.exit(main())
