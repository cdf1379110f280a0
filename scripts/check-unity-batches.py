#!/usr/bin/env python3
"""Checks the batches of a unity build (CMake's Unity/unity_<n>_cxx.cxx.o objects).

A batch is one translation unit, so a file-local function of one source is seen by the sources
after it: where two sources of a batch each define a file-local function of one name (an
overload, as one signature twice would not compile), a call in one may take the other's, and a
new source changes what its neighbour means without a word. This finds such names: each batch
object's file-local functions (by their symbols; the name a call uses, any anonymous namespace
left out), each put in the source its code is in by the line tables (the outermost frame at its
start, so code inlined there from a header or a neighbour does not count). Overloads within one
source are that source's own business. A function inlined wherever it is called leaves no
symbol: in an optimised tree only those kept out of line are seen, in a Debug tree every one
that is used. A source with such a name goes into UNITY-ALONE.txt, or the name changes.

Also checks that a change to UNITY-ALONE.txt runs CMake again in the build directory.

check-unity-batches.py SOURCE_DIR BUILD_DIR: status 0 when all holds; what does not, on stdout.
check-unity-batches.py --self-check CXX: the check on batches of its own, compiled by CXX as a
Debug tree's are: a planted clash and a missing dependency are found, and overloads within one
source, a header's helper and names of other namespaces or classes pass.
"""
import collections
import concurrent.futures
import contextlib
import io
import os
import re
import subprocess
import sys
import tempfile


def run(cmd, data=None):
    return subprocess.run(cmd, input=data, capture_output=True, text=True, check=True).stdout


def batch_objects(build):
    for root, dirs, files in os.walk(build):
        dirs.sort()
        if os.path.basename(root) == 'Unity':
            for f in sorted(files):
                # one whose batch file is gone is left over from batches that are no more
                if re.fullmatch(r'unity_\d+_cxx\.cxx\.o', f) and f[:-len('.o')] in files:
                    yield os.path.join(root, f)


def members(obj, source):
    """The batch's sources, relative to the source directory."""
    with open(obj[:-len('.o')]) as f:
        return [os.path.relpath(p, source) for p in re.findall(r'^#include "([^"]+)"', f.read(), re.M)]


def file_local(mangled):
    # static (_ZL; _ZZL for what lies inside such a function) or in an anonymous namespace
    return re.match(r'_ZZ?L', mangled) or '_GLOBAL__N_' in mangled


def name_of(demangled):
    """The function's name without its parameters, return type, template arguments, ABI tags
    and anonymous namespaces: what a call names. For what lies inside a function (a lambda),
    that function's."""
    d = demangled.replace('(anonymous namespace)::', '')
    d = re.sub(r'\[abi:[^\]]*\]', '', d)
    depth, start, i = 0, 0, 0
    while i < len(d):
        c = d[i]
        if d.startswith('operator', i) and (i == 0 or d[i - 1] in ': '):
            i += len('operator')
            if d.startswith('()', i):
                i += 2
            while i < len(d) and d[i] != '(':
                i += 1
            continue
        if c == '(' and depth == 0:
            break
        if c in '<{[(':
            depth += 1
        elif c in '>}])':
            depth -= 1
        elif c == ' ' and depth == 0:
            start = i + 1
        i += 1
    name = d[start:i]
    if name.endswith('>'):
        depth = 0
        for k in range(len(name) - 1, -1, -1):
            depth += {'>': 1, '<': -1}.get(name[k], 0)
            if depth == 0:
                name = name[:k]
                break
    return name


def local_functions(obj):
    """(mangled name without a clone's suffix, section, address) of each file-local function."""
    sections = dict(re.findall(r'^\s*\[\s*(\d+)\]\s+(\S+)', run(['readelf', '-SW', obj]), re.M))
    found = []
    for line in run(['readelf', '-sW', obj]).splitlines():
        f = line.split()
        if len(f) < 8 or f[3] != 'FUNC' or f[4] != 'LOCAL' or not f[6].isdigit():
            continue
        # A cold part lies apart from its function, which is here too.
        if f[7].endswith('.cold') or not file_local(f[7]):
            continue
        found.append((f[7].split('.')[0], sections.get(f[6], ''), int(f[1], 16)))
    return found


def first_file(obj):
    """The path of the line tables' file 1. addr2line names the batch file instead (it takes
    file 1 for the copy of file 0 a compiler writes for a file of its own), and the batch file
    holds no code, so where it is named this one is meant."""
    dirs, files, table = {}, {}, None
    # Only the header is read: the line program after it is most of the dump.
    with subprocess.Popen(['readelf', '--debug-dump=line', obj], stdout=subprocess.PIPE, text=True) as dump:
        for line in dump.stdout:
            if 'Line Number Statements' in line:
                dump.kill()
                break
            if 'The Directory Table' in line:
                table = dirs
            elif 'The File Name Table' in line:
                table = files
            elif table is dirs:
                m = re.match(r'\s*(\d+)\t(?:\([^)]*\): )?(.*)$', line)
                if m:
                    dirs[m.group(1)] = m.group(2)
            elif table is files:
                m = re.match(r'\s*(\d+)\t(\d+)\t(?:\([^)]*\): )?(.*)$', line)
                if m:
                    files[m.group(1)] = (m.group(2), m.group(3))
    if '1' not in files:
        return None
    d, name = files['1']
    return os.path.join(dirs.get('0', ''), dirs.get(d, ''), name)


def code_files(obj, section, addresses, first):
    """The file of the code at each address: that of the outermost of the inlined frames."""
    out = run(['addr2line', '-a', '-i', '-e', obj, '-j', section], ''.join('%x\n' % a for a in addresses))
    files = []
    for line in out.splitlines():
        if line.startswith('0x'):
            files.append(None)
        elif files:
            path = line.split(' (discriminator')[0].rsplit(':', 1)[0]
            files[-1] = first if re.fullmatch(r'unity_\d+_cxx\.cxx', os.path.basename(path)) else path
    return files


def local_names(obj, source):
    """{name: {source: {function}}} of the batch's file-local functions."""
    own = members(obj, source)

    def member(path):
        if path:
            for rel in own:
                if path == rel or path.endswith('/' + rel):
                    return rel
        return None

    funcs = local_functions(obj)
    if not funcs:
        return {}
    demangled = run(['c++filt'], ''.join(m + '\n' for m, _, _ in funcs)).splitlines()
    by_section = collections.defaultdict(list)
    for i, (_, section, _) in enumerate(funcs):
        by_section[section].append(i)
    first = first_file(obj)
    names = collections.defaultdict(lambda: collections.defaultdict(set))
    for section, idx in by_section.items():
        for i, path in zip(idx, code_files(obj, section, [funcs[i][2] for i in idx], first)):
            if member(path):
                names[name_of(demangled[i])][member(path)].add(demangled[i])
    return names


def clashes(obj, source):
    """[(name, {source: {function}})] for each name defined file-locally in two sources."""
    return [(n, files) for n, files in sorted(local_names(obj, source).items()) if len(files) > 1]


def configure_depends(source, build):
    """Whether the generator's files have UNITY-ALONE.txt among those that run CMake again."""
    alone = os.path.join(source, 'UNITY-ALONE.txt')
    for f in ('CMakeFiles/Makefile.cmake', 'build.ninja'):
        path = os.path.join(build, f)
        if os.path.exists(path):
            with open(path) as text:
                return alone in text.read()
    return False


def check(source, build):
    ok = True
    if os.path.exists(os.path.join(source, 'UNITY-ALONE.txt')) and not configure_depends(source, build):
        print('UNITY-ALONE.txt is no configure dependency of %s: a change to it is not built' % build)
        ok = False
    objects = list(batch_objects(build))
    if not objects:
        print('no batch objects under %s' % build)
        return False
    # Each batch is a few programs' work: a few batches at once.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        found = list(pool.map(lambda obj: clashes(obj, source), objects))
    for obj, clashed in zip(objects, found):
        for name, files in clashed:
            ok = False
            print('%s: file-local "%s" in more than one source of the batch:' % (os.path.relpath(obj, build), name))
            for path, funcs in sorted(files.items()):
                for func in sorted(funcs):
                    print('    %s: %s' % (path, func))
    if ok:
        print("%d batches: no file-local name in two of a batch's sources" % len(objects))
    return ok


# The self-check's batches: {batch: {source: text}}; the .cpp files of one form its batch.
FIXTURE = {
    'clash': {
        'src/a.cpp': 'namespace { int Width(long n) { return int(n); } }\n'
                     'int A() { return Width(3); }\n',
        'src/b.cpp': 'static int Width(int n) { return -n; }\n'
                     'int B() { return Width(3); }\n',
    },
    'apart': {
        'src/shared.h': '#pragma once\n'
                        'static int Twice(int n) { return 2 * n; }\n',
        'src/c.cpp': '#include "shared.h"\n'
                     'namespace { int Text(int n) { return n; } int Text(const char* s) { return *s; } }\n'
                     'namespace x { namespace { int Run(int n) { return n + 1; } } }\n'
                     'namespace { struct P { int Show(int n) { return n; } }; }\n'
                     'int C() { return Text(1) + Text("c") + x::Run(1) + P().Show(1) + Twice(1); }\n',
        'src/d.cpp': '#include "shared.h"\n'
                     'namespace y { namespace { int Run(double d) { return int(d); } } }\n'
                     'namespace { struct Q { int Show(double d) { return int(d); } }; }\n'
                     'int D() { return y::Run(1.5) + Q().Show(1.5) + Twice(2); }\n',
    },
}


def self_check(cxx):
    failed = []
    with tempfile.TemporaryDirectory() as top:
        source, build = os.path.join(top, 'source'), os.path.join(top, 'build')
        for batch, files in FIXTURE.items():
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
                with open(os.path.join(source, path), 'w') as f:
                    f.write(text)
            unity = os.path.join(build, 'CMakeFiles', batch + '.dir', 'Unity', 'unity_0_cxx.cxx')
            os.makedirs(os.path.dirname(unity))
            with open(unity, 'w') as f:
                f.writelines('#include "%s"\n' % os.path.join(source, p) for p in files if p.endswith('.cpp'))
            subprocess.run([cxx, '-std=c++20', '-O0', '-g1', '-c', unity, '-o', unity + '.o'], check=True)
        with open(os.path.join(source, 'UNITY-ALONE.txt'), 'w') as f:
            f.write('# none\n')
        makefile = os.path.join(build, 'CMakeFiles', 'Makefile.cmake')

        def expect(depends, holds, lines):
            with open(makefile, 'w') as f:
                f.write('set(CMAKE_MAKEFILE_DEPENDS\n  "%s/%s"\n)\n' % (source, depends))
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                ok = check(source, build)
            if ok != holds or any(line not in out.getvalue() for line in lines):
                failed.append('expected %s with %s, got %s:\n%s' % (holds, lines, ok, out.getvalue()))

        expect('CMakeLists.txt', False,
               ['UNITY-ALONE.txt is no configure dependency',
                'CMakeFiles/clash.dir/Unity/unity_0_cxx.cxx.o: file-local "Width" in more than one source',
                '    src/a.cpp: (anonymous namespace)::Width(long)', '    src/b.cpp: Width(int)'])
        os.remove(os.path.join(build, 'CMakeFiles', 'clash.dir', 'Unity', 'unity_0_cxx.cxx.o'))
        expect('UNITY-ALONE.txt', True, ["1 batches: no file-local name in two of a batch's sources"])
        # It passed with each of them seen where it is.
        names = local_names(os.path.join(build, 'CMakeFiles', 'apart.dir', 'Unity', 'unity_0_cxx.cxx.o'), source)
        seen = {n: sorted(files) for n, files in names.items()}
        want = {'Text': ['src/c.cpp'], 'x::Run': ['src/c.cpp'], 'P::Show': ['src/c.cpp'], 'y::Run': ['src/d.cpp'],
                'Q::Show': ['src/d.cpp']}
        if seen != want or len(names['Text']['src/c.cpp']) != 2:
            failed.append('expected the names %s, saw %s' % (want, dict(names)))
    for f in failed:
        print(f)
    if not failed:
        print('the check holds on batches of its own')
    return not failed


def main(argv):
    if len(argv) == 3 and argv[1] == '--self-check':
        return 0 if self_check(argv[2]) else 1
    if len(argv) != 3:
        print(__doc__.strip())
        return 2
    return 0 if check(*(os.path.abspath(a) for a in argv[1:])) else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
