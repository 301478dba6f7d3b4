#!/usr/bin/env python3
"""The native-path check refuses each way a path reaches the file system other than by its bytes,
lets the native-path functions and the allow-list through, and refuses a stale allow-list entry."""
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(sys.argv[1])
ALLOWED = "app/x.cpp | QFile own(kOwnTable) | a table of the program's own\n"

# (file, line of code, refused?)
CASES = [
    ("app/x.cpp", "const QByteArray b = QFile::encodeName(path);", True),
    ("tests/app_tools/x_test.cpp", "QString p = QFile::decodeName(bytes);", True),
    ("desktop/x.cpp", "QFile file(path);", True),
    ("engine/x.cpp", "QSaveFile out(path);", True),
    ("app/x.cpp", "QImageReader reader(path);", True),
    ("app/x.cpp", "if (QFileInfo(path).isDir())", True),
    ("app/x.cpp", "if (QFileInfo::exists(path))", True),
    ("app/x.cpp", "QDirIterator it(folder);", True),
    ("app/x.cpp", "QUrl u = QUrl::fromLocalFile(path);", True),
    ("app/x.cpp", "MediaFileOpen(path.toUtf8().constData(), &file);", True),
    ("app/x.cpp", "const QByteArray utf8 = path.toUtf8();", True),
    ("app/x.cpp", "std::filesystem::remove_all(folder.toStdString());", True),
    ("app/x.cpp", "QFile own(kOwnTable);", False),  # allowed, with its reason
    ("app/x.cpp", "MediaFileOpen(NativePathBytes(path).constData(), &file);", False),
    ("app/x.cpp", "QImageReader reader(&file);", False),
    ("app/x.cpp", "const QString name = QFileInfo(path).fileName();", False),
    ("app/x.cpp", "// QFile file(path); in a comment", False),
    ("tests/app_tools/x_test.cpp", "QFile file(path);", False),  # a test's own file
]


def run(root):
    return subprocess.run([sys.executable, os.path.join(root, "scripts", "check-native-paths"), root],
                          capture_output=True, text=True)


def make_root(work, name, line, allowed):
    root = os.path.join(work, "tree")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "scripts"))
    shutil.copy(os.path.join(SOURCE, "scripts", "check-native-paths"), os.path.join(root, "scripts"))
    with open(os.path.join(root, "scripts", "native-paths-allowed.txt"), "w") as f:
        f.write(allowed)
    os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
    with open(os.path.join(root, name), "w") as f:
        f.write("void f()\n{\n    " + line + "\n}\n")
    return root


failures = 0
with tempfile.TemporaryDirectory() as work:
    for name, line, refused in CASES:
        # The allow-list entry is in use only where its line is there.
        allowed = ALLOWED if "kOwnTable" in line else ""
        result = run(make_root(work, name, line, allowed))
        if (result.returncode != 0) != refused:
            failures += 1
            print(f"FAIL: {name}: '{line}' {'passed' if refused else 'was refused'}\n{result.stdout}")
    # An entry that matches nothing is refused: the list says only what is still true.
    result = run(make_root(work, "app/x.cpp", "int unused = 0;", ALLOWED))
    if result.returncode == 0 or "matches nothing" not in result.stdout:
        failures += 1
        print("FAIL: a stale allow-list entry passed")
print("ok" if failures == 0 else f"{failures} failure(s)")
sys.exit(1 if failures else 0)
