"""Runs a binding's host program and the C host on the same fixture and
compares what they print, line for line.

    run_bindings.py --c-host HOST --library LIB --include DIR LANGUAGE

LANGUAGE is csharp (bindings/csharp/Hovra.cs, built with mcs, run with mono),
pascal (bindings/pascal/hovra32.pas, built with fpc) or python
(bindings/python/hovra32.py, run with this interpreter). Each program runs in
a directory of its own: a copy of the library (libhovra32.so.1 and the
unversioned libhovra32.so beside it, found through LD_LIBRARY_PATH), a zoned
grid and a descriptions file beside it, and a float grid to compress into a
second grid there. Every export is called; see host.c.

LANGUAGE win32-layouts builds host.c's record layouts with the 32-bit MinGW
compiler, runs them under Wine and compares them with the layouts that each
binding declares (and the native C compiler's).

Exit status 77 (a skip) when a compiler or Wine is missing.
"""

import argparse
import difflib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BINDINGS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "bindings")
SKIP = 77

FIRST_GRID = "G03U0001.G1"
COMPRESSED_GRID = "G03P0002.G1"
DESCRIPTIONS = "G03U0001.G1>Test grid one\ng03p0002.g1>Compressed by the host\n"


def prefix(columns, rows, lon, lat, spacing):
    """The first 4 * columns + 8 bytes of a grid file: "GEOID", the header at
    offset 64 (with reserved bytes that the table passes on as they are)."""
    head = bytearray(4 * columns + 8)
    head[0:5] = b"GEOID"
    struct.pack_into("<ii4sffff4s", head, 64, columns, rows, b"\x01\x02\x03\x04", lon, spacing,
                     lat, spacing, b"\xaa\xbb\xcc\xdd")
    return bytes(head)


def write_zoned_grid(path):
    """22 x 3 nodes from -80/39.5 every 0.5 degrees, one zone of base 10 m,
    cells varying over +-0.1 m, one node missing."""
    columns, rows = 22, 3
    cells = [((col * 37 + row * 101) % 2001) - 1000 for row in range(rows)
             for col in range(columns + 1)]
    cells[(columns + 1) + 5] = 0x7FFF
    with open(path, "wb") as f:
        f.write(prefix(columns, rows, -80.0, 39.5, 0.5))
        f.write(struct.pack("<if", 1, 10.0) + struct.pack("<i", 0))
        f.write(struct.pack("<%dh" % len(cells), *cells))


def write_float_grid(path):
    """24 x 4 nodes from 10/50 every 0.25 degrees, heights from 40 m rising
    8.4 m across, so that one zone does not hold them and four do."""
    columns, rows = 24, 4
    heights = [40.0 + 0.3 * col + 0.5 * row + 0.01 * ((col * 7 + row * 3) % 5)
               for row in range(rows) for col in range(columns + 1)]
    with open(path, "wb") as f:
        f.write(prefix(columns, rows, 10.0, 50.0, 0.25))
        f.write(struct.pack("<%df" % len(heights), *heights))


def copy_library(library, directory):
    """DIRECTORY (made here) holding the library as libhovra32.so.1, its
    SONAME, and the unversioned libhovra32.so, a link to it, as the build
    tree and an installed package with its development files have them."""
    os.makedirs(directory)
    shutil.copyfile(library, os.path.join(directory, "libhovra32.so.1"))
    os.symlink("libhovra32.so.1", os.path.join(directory, "libhovra32.so"))


def fixture(root, library):
    """A directory for one run: lib/ (the library, a zoned grid and the
    descriptions file; the compressed grid goes there too) and work/ (the
    current directory, with the float source)."""
    lib, work = os.path.join(root, "lib"), os.path.join(root, "work")
    copy_library(library, lib)
    os.makedirs(work)
    write_zoned_grid(os.path.join(lib, FIRST_GRID))
    with open(os.path.join(lib, "gridfile.pm1"), "w") as f:
        f.write(DESCRIPTIONS)
    write_float_grid(os.path.join(work, "source.grd"))
    return lib, work


def run(command, lib, cwd, extra_env=None):
    """The lines COMMAND prints, run in CWD with the library of LIB."""
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = lib + (":" + env["LD_LIBRARY_PATH"]
                                    if env.get("LD_LIBRARY_PATH") else "")
    env.update(extra_env or {})
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)
    if done.returncode != 0:
        sys.exit("%s exited with %d:\n%s%s" % (" ".join(command), done.returncode,
                                                 done.stdout.decode(errors="replace"),
                                                 done.stderr.decode(errors="replace")))
    return done.stdout.decode("ascii").splitlines()


def compile_program(command):
    """Runs a compiler; its output shows only when it fails."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.exit("%s failed:\n%s" % (" ".join(command), done.stdout.decode(errors="replace")))


def host_arguments(work, lib):
    return [os.path.join(work, "source.grd"), os.path.join(lib, COMPRESSED_GRID),
            os.path.join(work, "missing.grd")]


def build(language, out, library):
    """The host program of LANGUAGE: (command, extra environment), or None
    with a message when its compiler is missing."""
    if language == "python":
        # No __pycache__ in the source tree.
        return [sys.executable, os.path.join(HERE, "host.py")], {
            "PYTHONPATH": os.path.join(BINDINGS, "python"), "PYTHONDONTWRITEBYTECODE": "1"}
    if language == "csharp":
        mcs, mono = shutil.which("mcs"), shutil.which("mono")
        if not mcs or not mono:
            print("mcs or mono not found (Debian: mono-mcs, mono-runtime): the C# binding is "
                  "not tested")
            return None
        exe = os.path.join(out, "host.exe")
        compile_program([mcs, "-warnaserror+", "-out:" + exe, os.path.join(HERE, "host.cs"),
                         os.path.join(BINDINGS, "csharp", "Hovra.cs")])
        return [mono, exe], {}
    if language == "pascal":
        fpc = shutil.which("fpc")
        if not fpc:
            print("fpc not found (Debian: fp-compiler): the Pascal binding is not tested")
            return None
        # The program links against the unversioned name, as a host does.
        link = os.path.join(out, "link")
        units = os.path.join(out, "units")
        copy_library(library, link)
        os.makedirs(units)
        exe = os.path.join(out, "host_pascal")
        compile_program([fpc, "-Sew", "-vwn", "-Fu" + os.path.join(BINDINGS, "pascal"),
                         "-Fl" + link, "-FU" + units, "-o" + exe, os.path.join(HERE, "host.pas")])
        return [exe], {}
    raise ValueError(language)


def check_reference(lines):
    """What the fixture must make the C host print, so that the comparison
    covers grid lookups, built-in lookups, refusals, descriptions, the
    settings round trip and a successful compression."""
    text = "\n".join(lines) + "\n"
    expected = [
        "slot 0 name=G03U0001.G1 used=0 kind=2 columns=22 rows=3 reserved1=01020304",
        "description=Test grid one\n",
        "name=built_in geo used=0 kind=3",
        "lookup 0 slot=0 height=",
        "lookup 8 slot=1 height=",
        "lookup 14 slot=-1 height=0000000000000000 kind=255\n",
        "lookup 17 slot=-1 height=0000000000000000 kind=255\n",
        "used slot=0 name=G03U0001.G1 record=G03U0001.G1 used=1 kind=2\n",
        "used cleared\nGetUsedFiles 100 0\n",
        "update_convfig 0\nsettings changed lead=7\n",
        "EnableTrnFile source handle\n",
        "NewAGridFile handle\n",
        "CloseAGridFile 0\nCloseAGridFile again -1\nDisableTrnFile 0\nDisableTrnFile again -1\n",
        "slot 1 name=G03P0002.G1 used=0 kind=2 columns=24 rows=4",
        "description=Compressed by the host\n",
        "lookups compressed\n",
        "lookup 4 slot=1 height=",
        "hovra_init 0\nGetGridFileTbl 0 0\n",
    ]
    problems = ["the C host printed no line with %r" % e for e in expected if e not in text]
    cells = [l for l in lines if l.startswith("ProcessIntTable")]
    if not cells or set(cells[0].split()[1:]) != {"2"}:
        problems.append("ProcessIntTable did not give 2 for every cell: %r" % cells)
    settings = {}
    for i, l in enumerate(lines):
        if l.startswith("settings "):
            settings[l.split()[1]] = lines[i + 1:i + 4]
    if settings.get("read") != settings.get("restored") or settings.get("read") == settings.get(
            "reloaded"):
        problems.append("the settings were not changed and restored: %r" % settings)
    return problems


def compare(language, args, root):
    out = os.path.join(root, "programs")
    os.makedirs(out)
    program = build(language, out, args.library)
    if program is None:
        return SKIP
    command, extra_env = program

    c_lib, c_work = fixture(os.path.join(root, "c"), args.library)
    reference = run([args.c_host] + host_arguments(c_work, c_lib), c_lib, c_work)
    problems = check_reference(reference)

    lib, work = fixture(os.path.join(root, language), args.library)
    got = run(command + host_arguments(work, lib), lib, work, extra_env)
    if got != reference:
        problems.append("%s printed other lines than the C host:\n%s" % (language, "\n".join(
            difflib.unified_diff(reference, got, "C host", language, lineterm=""))))
    with open(os.path.join(c_lib, COMPRESSED_GRID), "rb") as a, \
            open(os.path.join(lib, COMPRESSED_GRID), "rb") as b:
        if a.read() != b.read():
            problems.append("%s compressed other bytes than the C host" % language)
    for problem in problems:
        print("FAIL", problem)
    if not problems:
        print("%s: %d lines as the C host prints them" % (language, len(reference)))
    return 1 if problems else 0


def win32_layouts(args, root):
    gcc, wine = shutil.which("i686-w64-mingw32-gcc"), shutil.which("wine")
    if not gcc or not wine:
        print("i686-w64-mingw32-gcc or wine not found (Debian: gcc-mingw-w64-i686, wine): the "
              "32-bit layouts are not checked")
        return SKIP
    exe = os.path.join(root, "layouts.exe")
    compile_program([gcc, "-std=c99", "-Wall", "-Wextra", "-Werror", "-I" + args.include,
                     os.path.join(HERE, "record_layouts.c"),
                     os.path.join(HERE, "layouts_program.c"), "-static", "-o", exe])
    wine_env = {"WINEDEBUG": "-all"}
    if not os.environ.get("WINEPREFIX"):
        wine_env["WINEPREFIX"] = os.path.join(root, "wine")
    lib = os.path.join(root, "lib")
    copy_library(args.library, lib)
    windows = [l.rstrip("\r") for l in run([wine, exe], lib, root, wine_env)]
    if "WINEPREFIX" in wine_env and shutil.which("wineserver"):
        # The prefix is this test's own: so is its server, which would
        # otherwise linger for a while.
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, **wine_env))

    problems = []
    sources = {"the native C compiler": ([args.c_host], {})}
    for language in ("csharp", "pascal", "python"):
        out = os.path.join(root, language)
        os.makedirs(out)
        program = build(language, out, args.library)
        if program is not None:
            sources["the %s binding" % language] = program
    for name, (command, extra_env) in sources.items():
        got = run(command + ["layouts"], lib, root, extra_env)
        if got != windows:
            problems.append("%s lays the records out otherwise than the 32-bit DLL's compiler:\n%s"
                            % (name, "\n".join(difflib.unified_diff(windows, got, "mingw", name,
                                                                    lineterm=""))))
    if len(windows) < 4 or not all(l.startswith("layout ") for l in windows):
        problems.append("the MinGW program printed %r" % windows)
    for problem in problems:
        print("FAIL", problem)
    if not problems:
        print("%d layout lines of the 32-bit build equal those of %s" % (len(windows),
                                                                         ", ".join(sources)))
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--c-host", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--include", required=True)
    parser.add_argument("language", choices=["csharp", "pascal", "python", "win32-layouts"])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as root:
        if args.language == "win32-layouts":
            return win32_layouts(args, root)
        return compare(args.language, args, root)


if __name__ == "__main__":
    sys.exit(main())
