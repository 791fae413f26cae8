#!/usr/bin/env python3
"""The install check: installs the build into a scratch prefix, compiles every installed
header on its own against that prefix alone, as a user of the installed libraries would, and
links and runs a small program with the link line the README gives for them.

A public header that includes a private one (*_internal.h), a test seam (*_seams.h) or any
header that is not installed fails here. The scratch prefix is removed after the run.

Usage: install_check.py --cmake CMAKE --build BUILD_DIR --cxx CXX [--include DIR]...
                        [--link-option OPTION]...
       (--include: a further include folder of an outside dependency, ICU's; --link-option:
       what the build's own programs add when compiling and linking, the sanitizers)
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

PRIVATE = ("_internal.h", "_seams.h")
# The compiler's own folders stay where it searches them (an -isystem /usr/include would break
# the standard library's #include_next).
SYSTEM_FOLDERS = ("/usr/include", "/usr/local/include")


def compile_alone(cxx, prefix, includes, scratch, header):
    """Compiles a translation unit holding only `#include "header"`: '' or the compiler's
    complaint."""
    unit = os.path.join(scratch, header.replace("/", "__") + ".cpp")
    with open(unit, "w") as handle:
        handle.write('#include "%s"\n' % header)
    argv = [cxx, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
            "-I", os.path.join(prefix, "include")]
    argv += ["-isystem" + f for f in includes if f and os.path.normpath(f) not in SYSTEM_FOLDERS]
    done = subprocess.run(argv + [unit], cwd=scratch, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    return "" if done.returncode == 0 else done.stdout.strip()


# The README's link line for the installed libraries: pfa and platform call each other.
LINK_LINE = ["-Wl,--start-group", "-lpfa", "-lplatform", "-Wl,--end-group",
             "-Wl,--whole-archive", "-lbaselib", "-Wl,--no-whole-archive", "-lcompat",
             "-licui18n", "-licuuc", "-pthread"]

PROGRAM = """#include "pfa/bridge/pfa_bridge.h"
#include "platform/messages/msgout.h"

int main() {
  msg_set_redirect(msg_redirect());
  return pfa_stderr() != nullptr ? 0 : 1;
}
"""


def link_program(cxx, prefix, includes, options, scratch):
    """Links a program over both libraries of the cycle from the install and runs it."""
    source, program = os.path.join(scratch, "program.cpp"), os.path.join(scratch, "program")
    with open(source, "w") as handle:
        handle.write(PROGRAM)
    argv = [cxx, "-std=c++20"] + options + ["-I", os.path.join(prefix, "include")]
    argv += ["-isystem" + f for f in includes if f and os.path.normpath(f) not in SYSTEM_FOLDERS]
    argv += [source, "-o", program, "-L", os.path.join(prefix, "lib")] + LINK_LINE
    done = subprocess.run(argv, cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        return ["the README's link line fails over the installed libraries:\n" + done.stdout.strip()]
    done = subprocess.run([program], cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        return ["a program linked from the install fails (%d):\n%s" % (done.returncode, done.stdout)]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--link-option", action="append", default=[])
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="morvik-install-") as scratch:
        prefix = os.path.join(scratch, "prefix")
        done = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            print(done.stdout)
            print("install-check: the install failed")
            return 1
        include = os.path.join(prefix, "include")
        headers = sorted(os.path.relpath(os.path.join(d, f), include).replace(os.sep, "/")
                         for d, _, files in os.walk(include) for f in files if f.endswith(".h"))
        problems = ["%s: installed, but private to the tree" % h for h in headers
                    if h.endswith(PRIVATE) or "/tests/" in h]
        units = os.path.join(scratch, "units")
        os.makedirs(units)
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            complaints = pool.map(lambda h: (h, compile_alone(args.cxx, prefix, args.include, units, h)),
                                  headers)
            problems += ["%s: does not compile on its own from the install:\n%s" % (h, c)
                         for h, c in complaints if c]
        problems += link_program(args.cxx, prefix, args.include, args.link_option, units)
        for p in problems:
            print(p)
        print("install-check: %d installed headers, %d problem(s)" % (len(headers), len(problems)))
        return 1 if problems or not headers else 0


if __name__ == "__main__":
    sys.exit(main())
