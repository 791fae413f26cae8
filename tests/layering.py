#!/usr/bin/env python3
"""The layering check: reads every #include in the tree and fails when one crosses the layers.

The layers, top down: tool -> platform, pfa -> baselib -> compat. A file may include headers of
its own layer and of the layers below it, with these limits:

- platform reaches pfa only through pfa/dircache/pfa_rtl.h;
- compat is the only code that includes operating-system headers (<unistd.h>, <sys/...>, ...).
  Above it, production code includes only standard C and C++ headers (and the compiler's
  vector-intrinsic headers), and baselib also ICU's
  <unicode/...> (its text conversion is over ICU). This holds through compat's headers too: a
  compat header that an upper layer includes must not bring an operating-system header along;
- a header named <name>_internal.h is private to its layer: only that layer (and its tests)
  includes it;
- a header named <module>_seams.h holds a module's test seams: only its own layer (the module
  itself, and modules of the layer that share its seam types) and tests include it, never
  production code of the layers above.

Tests: a subsystem's tests/ folder may include what its layer may include, its own helpers, the
test helpers and seams of the layers below, and operating-system headers (tests observe the
system from outside: fork, pipes, page size). The top-level tests/ (end-to-end), bench/ and
fuzz/ folders stand above everything and may include any header of the tree and any system
header, private ones included.

Usage: layering.py ROOT        check the tree at ROOT; prints each violation, exits 1 on any
       layering.py --self-test check that seeded violations in a scratch tree are caught
"""
import os
import re
import sys
import tempfile

# Layer ranks: a file may include a layer of equal or lower rank. platform and pfa share a rank
# but are not interchangeable (see allowed_project_include).
RANK = {"compat": 0, "baselib": 1, "pfa": 2, "platform": 2, "tool": 3}
ABOVE_ALL = {"tests", "bench", "fuzz"}  # top-level folders that may include anything
PLATFORM_TO_PFA = "pfa/dircache/pfa_rtl.h"
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")

STD_C = {
    "assert.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h", "iso646.h", "limits.h",
    "locale.h", "math.h", "setjmp.h", "signal.h", "stdalign.h", "stdarg.h", "stdbool.h",
    "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "string.h", "time.h", "uchar.h", "wchar.h",
    "wctype.h",
}
STD_CXX = {
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert", "cctype",
    "cerrno", "cfenv", "cfloat", "charconv", "chrono", "cinttypes", "climits", "clocale",
    "cmath", "compare", "complex", "concepts", "condition_variable", "coroutine", "csetjmp",
    "csignal", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime",
    "cuchar", "cwchar", "cwctype", "deque", "exception", "execution", "filesystem", "format",
    "forward_list", "fstream", "functional", "future", "initializer_list", "iomanip", "ios",
    "iosfwd", "iostream", "istream", "iterator", "latch", "limits", "list", "locale", "map",
    "memory", "memory_resource", "mutex", "new", "numbers", "numeric", "optional", "ostream",
    "queue", "random", "ranges", "ratio", "regex", "scoped_allocator", "semaphore", "set",
    "shared_mutex", "source_location", "span", "sstream", "stack", "stdexcept", "stop_token",
    "streambuf", "string", "string_view", "syncstream", "system_error", "thread", "tuple",
    "type_traits", "typeindex", "typeinfo", "unordered_map", "unordered_set", "utility",
    "valarray", "variant", "vector", "version",
}
TEST_FRAMEWORKS = ("gtest/", "gmock/", "benchmark/")
# The compiler's own headers (vector intrinsics): part of the compiler, not of the system.
COMPILER = {
    "emmintrin.h", "immintrin.h", "nmmintrin.h", "pmmintrin.h", "smmintrin.h", "tmmintrin.h",
    "x86intrin.h", "xmmintrin.h", "arm_neon.h",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def top(path):
    return path.split("/", 1)[0]


def is_test(path):
    parts = path.split("/")
    return parts[0] in ABOVE_ALL or "tests" in parts[1:-1]


def module_of(path):
    """compat/win32/files.cpp -> compat/win32"""
    parts = path.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def system_kind(name):
    if name in STD_C or name in STD_CXX or name in COMPILER:
        return "standard"
    if name.startswith("unicode/"):
        return "icu"
    if name.startswith(TEST_FRAMEWORKS):
        return "test-framework"
    return "os"


def scan(root):
    """Every source file under root: {path: [(kind, name, line)]}, kind '<' or '"'."""
    files = {}
    for layer in list(RANK) + sorted(ABOVE_ALL):
        base = os.path.join(root, layer)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for f in sorted(filenames):
                if not f.endswith(SOURCE_EXT):
                    continue
                full = os.path.join(dirpath, f)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as handle:
                    text = handle.read()
                found = []
                for m in INCLUDE.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    found.append((m.group(1), m.group(2), line))
                files[rel] = found
    return files


def resolve(files, includer, name):
    """A quoted include as a tree path: from the top of the tree, else beside the includer."""
    if name in files:
        return name
    beside = os.path.normpath(os.path.join(os.path.dirname(includer), name)).replace(os.sep, "/")
    if beside in files:
        return beside
    return None


def allowed_project_include(includer, header):
    """None when `includer` may include the tree's `header`, else the reason it may not."""
    src, dst = top(includer), top(header)
    name = os.path.basename(header)
    if src in ABOVE_ALL:
        return None
    test = is_test(includer)
    if name.endswith("_internal.h") and src != dst:
        return "private header of " + dst
    if name.endswith("_seams.h") and not test and src != dst:
        return "test seams of " + module_of(header) + " in production code above its layer"
    if is_test(header) and not test:
        return "test helper included by production code"
    if is_test(header) and top(header) in ABOVE_ALL:
        return "helper of the top-level " + top(header) + "/ folder"
    if dst not in RANK:
        return "unknown part of the tree"
    if src == dst or src == "tool":
        return None
    if src == "platform" and dst == "pfa":
        return None if header == PLATFORM_TO_PFA else "platform reaches pfa only through " + PLATFORM_TO_PFA
    if RANK[dst] < RANK[src]:
        return None
    return "%s may not include %s" % (src, dst)


def allowed_system_include(includer, name, via=None):
    src = top(includer)
    kind = system_kind(name)
    if src == "compat" and kind != "test-framework":
        return None
    if src in ABOVE_ALL or is_test(includer):
        return None
    if kind == "standard":
        return None
    if kind == "icu" and src == "baselib":
        return None
    what = {"icu": "ICU header", "os": "operating-system header",
            "test-framework": "test framework header"}[kind]
    where = " (brought in by %s)" % via if via else ""
    return "%s <%s> above compat%s" % (what, name, where) if kind != "icu" else \
        "%s <%s> above baselib%s" % (what, name, where)


def system_closure(files, start):
    """The system headers reached from `start` through compat headers: {name: compat header}."""
    reached, seen, todo = {}, {start}, [start]
    while todo:
        path = todo.pop()
        for kind, name, _ in files[path]:
            if kind == "<":
                if path != start and top(path) == "compat":
                    reached.setdefault(name, path)
                continue
            header = resolve(files, path, name)
            if header and top(header) == "compat" and header not in seen:
                seen.add(header)
                todo.append(header)
    return reached


def check(root):
    files = scan(root)
    problems = []
    for path in sorted(files):
        for kind, name, line in files[path]:
            where = "%s:%d: #include %s" % (path, line, "<%s>" % name if kind == "<" else '"%s"' % name)
            if kind == "<":
                reason = allowed_system_include(path, name)
            else:
                header = resolve(files, path, name)
                reason = "not found in the tree" if header is None else allowed_project_include(path, header)
            if reason:
                problems.append("%s: %s" % (where, reason))
        if top(path) != "compat" and top(path) not in ABOVE_ALL and not is_test(path):
            for name, via in sorted(system_closure(files, path).items()):
                reason = allowed_system_include(path, name, via)
                if reason:
                    problems.append("%s: %s" % (path, reason))
    return problems


def self_test():
    """Seeds one violation of each rule into a scratch tree; each must be caught, and the clean
    tree must pass."""
    clean = {
        "compat/win32/files.h": "#include <stdint.h>\n",
        "compat/win32/files.cpp": '#include <unistd.h>\n#include "compat/win32/files.h"\n'
                                  '#include "compat/crt/spawn_internal.h"\n#include "compat/win32/win32_seams.h"\n',
        "compat/win32/win32_seams.h": "#include <cstdint>\n",
        "compat/crt/spawn_internal.h": "#include <spawn.h>\n",
        "compat/crt/leaky.h": "#include <sys/types.h>\n",
        "compat/tests/helper.h": "#include <fcntl.h>\n",
        "baselib/text/convert.cpp": '#include <unicode/ucnv.h>\n#include <cstring>\n#include "compat/win32/files.h"\n',
        "baselib/tests/test_convert.cpp": '#include <unistd.h>\n#include <gtest/gtest.h>\n'
                                          '#include "compat/win32/win32_seams.h"\n#include "compat/tests/helper.h"\n',
        "pfa/dircache/pfa_rtl.h": '#include "baselib/text/convert.h"\n',
        "pfa/dircache/other.h": "",
        "baselib/text/convert.h": "#include <string>\n",
        "platform/messages/msgout.cpp": '#include "pfa/dircache/pfa_rtl.h"\n#include "baselib/text/convert.h"\n',
        "tool/hostid/main.cpp": '#include "platform/messages/msgout.h"\n#include "pfa/dircache/other.h"\n',
        "platform/messages/msgout.h": "",
        "tests/test_e2e.cpp": "#include <sys/wait.h>\n#include \"compat/crt/spawn_internal.h\"\n",
    }
    seeded = {
        "upward": ("baselib/text/up.cpp", '#include "platform/messages/msgout.h"\n'),
        "platform into pfa": ("platform/messages/other.cpp", '#include "pfa/dircache/other.h"\n'),
        "pfa into platform": ("pfa/dircache/other.cpp", '#include "platform/messages/msgout.h"\n'),
        "OS header": ("baselib/text/os.cpp", "#include <unistd.h>\n"),
        "leak through compat": ("baselib/text/leak.cpp", '#include "compat/crt/leaky.h"\n'),
        "ICU above baselib": ("platform/messages/icu.cpp", "#include <unicode/ustring.h>\n"),
        "private header": ("baselib/text/private.cpp", '#include "compat/crt/spawn_internal.h"\n'),
        "seams above their layer": ("baselib/text/seams.cpp", '#include "compat/win32/win32_seams.h"\n'),
        "test helper in production": ("baselib/text/helper.cpp", '#include "compat/tests/helper.h"\n'),
        "test framework in production": ("compat/crt/gtest.cpp", "#include <gtest/gtest.h>\n"),
        "missing header": ("tool/hostid/missing.cpp", '#include "tool/hostid/nothing.h"\n'),
    }

    def build(tree, extra):
        root = tempfile.mkdtemp(prefix="layering-")
        for path, text in list(tree.items()) + ([extra] if extra else []):
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as handle:
                handle.write(text)
        return root

    failures = []
    problems = check(build(clean, None))
    if problems:
        failures.append("the clean tree was refused:\n  " + "\n  ".join(problems))
    for what, extra in seeded.items():
        problems = check(build(clean, extra))
        if not any(p.startswith(extra[0]) for p in problems):
            failures.append("not caught: " + what)
    for f in failures:
        print(f)
    print("self-test: %d seeded violations, %s" % (len(seeded), "FAILED" if failures else "all caught"))
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check(argv[1])
    for p in problems:
        print(p)
    print("layering: %d violation(s)" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
