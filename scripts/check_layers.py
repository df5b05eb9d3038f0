#!/usr/bin/env python3
"""Checks that the sources keep the folder order (docs/architecture.md), without a build.

    check_layers.py includes [ROOT]   every include and every library link points down the order
    check_layers.py types [ROOT]      no two product headers define the same type name in the global namespace

The order is the list ZX_FOLDERS of ROOT/CMakeLists.txt, lowest folder first: a folder's code may include the
headers of its own folder and of folders before it, and its library may link only libraries of such folders.
A file belongs to the longest folder of the list that holds it (platform/gfx/gl/ is platform/gfx's). Tests
(tests/), fuzz targets (fuzz/), benchmarks (bench/), tools (tools/) and programs' mains (main.cpp) sit above every
library and are not checked. Each finding is one line "path:line: ..."; the exit status is 1 when there is any.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A library's own links: zx_library(<name> DEPS ...) and target_link_libraries(<name> [PUBLIC|PRIVATE] ...).
LIBRARY = re.compile(r'\bzx_library\(\s*(\S+)(.*?)\)', re.S)
LINKS = re.compile(r'\btarget_link_libraries\(\s*(\S+)(.*?)\)', re.S)
# The zx_library keywords that end its DEPS list.
LIBRARY_KEYWORDS = {'DEPS', 'TEST_DEPS', 'HEAVY_TESTS', 'SERIAL_TESTS', 'ALONE_TESTS', 'TEST_SHARDS'}
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.c', '.inc')
UNCHECKED_PARTS = {'tests', 'fuzz'}
UNCHECKED_TOPS = {'bench', 'tools', 'build', 'scripts', 'docs', 'cmake'}


def folder_order(root):
    """The folders of ZX_FOLDERS in order; None when the list is missing."""
    try:
        with open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8', errors='replace') as f:
            text = f.read()
    except OSError:
        return None
    m = re.search(r'set\(\s*ZX_FOLDERS\b(.*?)\)', text, re.S)
    if not m:
        return None
    body = re.sub(r'#[^\n]*', '', m.group(1))
    return body.split()


def owner(path, folders):
    """The longest folder of the order that holds path (a path from the root, with slashes), or None."""
    best = None
    for folder in folders:
        if path.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return best


def product_files(root, folders, suffixes):
    """Paths (from the root) of the library sources of the ordered folders, sorted."""
    out = []
    for top in sorted({f.split('/')[0] for f in folders} - UNCHECKED_TOPS):
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            rel = os.path.relpath(directory, root).replace(os.sep, '/')
            subdirs[:] = sorted(d for d in subdirs if d not in UNCHECKED_PARTS)
            for name in sorted(files):
                if name.endswith(suffixes) and name != 'main.cpp':
                    path = rel + '/' + name
                    if owner(path, folders):
                        out.append(path)
    return out


def check_includes(root):
    folders = folder_order(root)
    if folders is None:
        return ['CMakeLists.txt:1: no ZX_FOLDERS list']
    rank = {f: i for i, f in enumerate(folders)}
    findings = []
    for path in product_files(root, folders, SOURCE_SUFFIXES):
        mine = owner(path, folders)
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                theirs = owner(m.group(1), folders)
                if theirs and rank[theirs] > rank[mine]:
                    findings.append('%s:%d: includes %s: %s sits above %s' %
                                    (path, number, m.group(1), theirs, mine))
    targets = {'zx_' + f.replace('/', '_'): f for f in folders}
    for folder in folders:
        path = folder + '/CMakeLists.txt'
        try:
            with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                text = f.read()
        except OSError:
            continue
        text = re.sub(r'#[^\n]*', '', text)
        me = 'zx_' + folder.replace('/', '_')
        linked = []
        for m in LIBRARY.finditer(text):
            if m.group(1) != me:
                continue
            words = m.group(2).split()
            if 'DEPS' in words:
                for word in words[words.index('DEPS') + 1:]:
                    if word in LIBRARY_KEYWORDS:
                        break
                    linked.append((word, text.count('\n', 0, m.start()) + 1))
        for m in LINKS.finditer(text):
            if m.group(1) == me:
                linked += [(w, text.count('\n', 0, m.start()) + 1) for w in m.group(2).split()]
        for target, number in linked:
            theirs = targets.get(target)
            if theirs and rank[theirs] > rank[folder]:
                findings.append('%s:%d: links %s: %s sits above %s' % (path, number, target, theirs, folder))
    return findings


# ---- Type names in the global namespace ----------------------------------------------------------------------------

TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
TYPE_HEAD = re.compile(r'(?:^|[\s>])(?:struct|class|union|enum(?:\s+(?:class|struct))?)\s+'
                       r'(?:\[\[[^\]]*\]\]\s*)?(?:alignas\s*\([^)]*\)\s*)?([A-Za-z_]\w*)\s*(?:final\b\s*)?'
                       r'(?::[^;{}]*)?$')
USING = re.compile(r'^\s*(?:template\s*<.*>\s*)?using\s+([A-Za-z_]\w*)\s*=', re.S)
TYPEDEF_NAME = re.compile(r'\(\s*\*\s*([A-Za-z_]\w*)\s*\)|([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*$')


def strip(text):
    """The text without comments, string and character contents and preprocessor lines; line breaks kept."""
    def blank(m):
        s = m.group(0)
        if s.startswith('"'):
            return '""'
        if s.startswith("'"):
            return "''"
        return '\n' * s.count('\n') if s.startswith('/*') else ''
    text = TOKEN.sub(blank, text)
    # A preprocessor line with its continuations.
    return re.sub(r'^[ \t]*#[^\n]*(?:(?<=\\)\n[^\n]*)*', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.M)


def global_types(text):
    """(name, line) of every type a header defines in the global namespace (extern "C" blocks included)."""
    text = strip(text)
    found = []
    stack = []  # per open brace: True when it keeps the global namespace (extern "C"), else False
    head_start = 0
    typedef_pending = False
    for i, ch in enumerate(text):
        if ch not in '{};':
            continue
        head = text[head_start:i]
        at_global = all(stack)
        if ch == '{':
            if at_global and re.match(r'^\s*extern\s*""\s*$', head):
                stack.append(True)
            else:
                if at_global and not re.match(r'^\s*(?:inline\s+)?namespace\b', head):
                    m = TYPE_HEAD.search(head)
                    if m:
                        found.append((m.group(1), text.count('\n', 0, i) + 1))
                    elif re.match(r'^\s*typedef\b', head):
                        typedef_pending = True
                stack.append(False)
        elif ch == '}':
            if stack:
                stack.pop()
        else:  # ';'
            if at_global:
                m = USING.match(head)
                if m:
                    found.append((m.group(1), text.count('\n', 0, i) + 1))
                elif typedef_pending or re.match(r'^\s*typedef\b', head):
                    t = TYPEDEF_NAME.search(head.strip())
                    if t:
                        found.append((t.group(1) or t.group(2), text.count('\n', 0, i) + 1))
                typedef_pending = False
        head_start = i + 1
    return found


def check_types(root):
    folders = folder_order(root)
    if folders is None:
        return ['CMakeLists.txt:1: no ZX_FOLDERS list']
    where = {}
    for path in product_files(root, folders, ('.h', '.hpp')):
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            names = global_types(f.read())
        for name, line in names:
            where.setdefault(name, {}).setdefault(path, line)
    findings = []
    for name in sorted(where):
        if len(where[name]) > 1:
            places = sorted(where[name].items())
            first = '%s:%d' % places[0]
            for path, line in places[1:]:
                findings.append('%s:%d: defines %s in the global namespace, as %s does' % (path, line, name, first))
    return findings


def main(argv):
    checks = {'includes': check_includes, 'types': check_types}
    if len(argv) < 2 or argv[1] not in checks or len(argv) > 3:
        sys.stderr.write(__doc__)
        return 2
    root = argv[2] if len(argv) == 3 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    findings = checks[argv[1]](root)
    for line in findings:
        print(line)
    print('%s: %d finding%s' % (argv[1], len(findings), '' if len(findings) == 1 else 's'))
    return 1 if findings else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
