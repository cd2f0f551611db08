#!/usr/bin/env bash
# Fails, naming file and line, when an include breaks the layering that
# docs/ARCHITECTURE.md draws under "Direction of dependencies":
#   - a file of a library folder includes a project header from a folder the
#     diagram does not reach from its own (that is, one to its left, or one
#     beside it that it does not point at);
#   - a file of a Qt-free folder (the ones the page lists) or one of the export
#     writers (querbit_export_core in export/CMakeLists.txt) includes a Qt
#     header, or a project header of a folder that is not Qt-free itself;
#   - a library folder includes from tests/, bench/, fuzz/, tools/ or
#     packaging/;
#   - a library folder is missing from the diagram;
#   - an arrow of the diagram is not taken by any include (the diagram says
#     what the includes say, no more).
# tests/, bench/, fuzz/, tools/ and packaging/ (build-time programs) sit above
# every library and may include anything below them.
#
# Usage: scripts/check-includes.sh [root]   (default: the project's root)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
exec python3 - "$root" <<'PY'
import os
import re
import sys

root = sys.argv[1]
arch = os.path.join(root, "docs", "ARCHITECTURE.md")
problems = []

# --- The diagram -----------------------------------------------------------
# Its lines are the indented lines of the section, each a chain of groups
# joined by "──►"; a group is a comma list whose items may be "dir/{a, b}".
with open(arch, encoding="utf-8") as f:
    text = f.read()
section = re.search(r"^## Direction of dependencies\n(.*?)(?=^## )", text, re.S | re.M)
if not section:
    sys.exit(f"{arch}: no section '## Direction of dependencies'")
body = section.group(1)


def expand(group):
    items = []
    for part in re.findall(r"[^,{]+\{[^}]*\}|[^,]+", group):
        part = part.strip()
        brace = re.fullmatch(r"(.*)\{(.*)\}", part)
        if brace:
            items += [brace.group(1) + x.strip() for x in brace.group(2).split(",")]
        elif part:
            items.append(part)
    return items


arrows = {}  # (from, to) -> diagram line number
nodes = set()
offset = text[: section.start(1)].count("\n")
for n, line in enumerate(body.split("\n"), offset + 1):
    if not line.startswith("    ") or "──►" not in line:
        continue
    groups = [expand(g) for g in line.split("──►")]
    for left, right in zip(groups, groups[1:]):
        for a in left:
            for b in right:
                arrows.setdefault((a, b), n)
    for g in groups:
        nodes.update(g)

# The Qt-free folders are the ones named in the sentence that ends "never
# include Qt".
qt_free_match = re.search(r"[^.]*never include Qt", body, re.S)
if not qt_free_match:
    sys.exit(f"{arch}: the sentence that lists the Qt-free folders is missing")
qt_free_dirs = {d for d in re.findall(r"`([a-z_/]+)`", qt_free_match.group(0)) if d in nodes}

reach = {a: set() for a in nodes}
for a, b in arrows:
    reach[a].add(b)
changed = True
while changed:
    changed = False
    for a in nodes:
        more = set().union(*(reach[b] for b in reach[a])) - reach[a]
        if more:
            reach[a] |= more
            changed = True

# --- The export writers ------------------------------------------------------
# querbit_export_core's sources, their headers, and the export/ headers those
# include, are Qt-free like the folders above.
export_core = set()
cmake = os.path.join(root, "export", "CMakeLists.txt")
with open(cmake, encoding="utf-8") as f:
    m = re.search(r"querbit_module\(querbit_export_core\s+SOURCES(.*?)DEPENDS", f.read(), re.S)
if not m:
    sys.exit(f"{cmake}: no querbit_export_core with SOURCES")
for src in m.group(1).split():
    export_core.add("export/" + src)
    header = "export/" + os.path.splitext(src)[0] + ".h"
    if os.path.exists(os.path.join(root, header)):
        export_core.add(header)

# --- The includes ------------------------------------------------------------
# Every top-level folder with C++ files is a library folder, except the ones
# above the libraries and the build folders.
outer_tops = ("tests/", "bench/", "fuzz/", "tools/", "packaging/")
library_tops = [
    d for d in sorted(os.listdir(root))
    if os.path.isdir(os.path.join(root, d)) and not d.startswith((".", "build"))
    and d + "/" not in outer_tops and d not in ("cmake", "docs", "scripts", "demo")
]
include_re = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Qt's headers: <QString>, <QtCore/...>, <Qsci/...>, and the lower-case
# <qstring.h> forms (C's <quadmath.h> is not one).
qt_re = re.compile(r"^(Q|qt|q(?!uadmath)[a-z0-9_]*\.h$)")


def folder(path):
    best = None
    for node in nodes:
        if (path == node or path.startswith(node + "/")) and (best is None or len(node) > len(best)):
            best = node
    return best


def resolve(including, name):
    # A quoted include is looked for beside the including file, then from the
    # root (every library's include directory).
    for candidate in (os.path.join(os.path.dirname(including), name), name):
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


files = {}
for top in library_tops:
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith((".cpp", ".h")):
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    files[rel] = f.read().split("\n")

# Headers of export/ without a source of their own that the writers include
# are writers too (a header whose source is not a writer's stays outside, so
# a writer that includes it is the file named).
def own_source_elsewhere(header):
    source = os.path.splitext(header)[0] + ".cpp"
    return source in files and source not in export_core


pending = list(export_core)
while pending:
    rel = pending.pop()
    for line in files.get(rel, []):
        m = include_re.match(line)
        if m and m.group(1) == '"':
            target = resolve(rel, m.group(2))
            if (target and target.startswith("export/") and target not in export_core
                    and not own_source_elsewhere(target)):
                export_core.add(target)
                pending.append(target)


def qt_free(rel):
    return folder(rel) in qt_free_dirs or rel in export_core


used = set()
missing_folders = set()
for rel, lines in sorted(files.items()):
    own = folder(rel)
    if own is None:
        missing_folders.add(os.path.dirname(rel))
        continue
    for n, line in enumerate(lines, 1):
        m = include_re.match(line)
        if not m:
            continue
        kind, name = m.groups()
        where = f"{rel}:{n}"
        if kind == "<":
            if qt_re.match(name) and qt_free(rel):
                problems.append(f"{where}: includes Qt <{name}> in a Qt-free file")
            continue
        target = resolve(rel, name)
        if target is None:
            continue  # generated (moc, uic) or a system header in quotes
        if target.startswith(outer_tops):
            problems.append(f'{where}: includes "{name}" from {target.split("/")[0]}/, above every library')
            continue
        if qt_free(rel) and not qt_free(target):
            problems.append(f'{where}: includes "{name}", which is not Qt-free, in a Qt-free file')
        to = folder(target)
        if to is None or to == own:
            continue
        if to not in reach[own]:
            problems.append(f'{where}: includes "{name}": {own} does not depend on {to} in the diagram')
        elif (own, to) in arrows:
            used.add((own, to))

for d in sorted(missing_folders):
    problems.append(f"{d}/: a library folder missing from the diagram in docs/ARCHITECTURE.md")
for (a, b), n in sorted(arrows.items(), key=lambda x: x[1]):
    if (a, b) not in used:
        problems.append(f"docs/ARCHITECTURE.md:{n}: the arrow {a} ──► {b} is taken by no include")

if problems:
    print("include check failed:")
    for p in problems:
        print("  " + p)
    sys.exit(1)
print(f"include check: {len(files)} files follow the dependency diagram; the Qt-free ones include no Qt")
PY
