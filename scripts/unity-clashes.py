#!/usr/bin/env python3
"""Finds source files whose file-local names clash in a unity build.

    python3 scripts/unity-clashes.py <build folder> [target-folder filter] [jobs]

For every unity target of a configured build (compile_commands.json), all of
its batched files are parsed as one translation unit (-fsyntax-only), so every
pair of files that would clash in some batch shows up at once, whatever the
batches hold today. Prints each clashing file, relative to the repository;
add those to KALTOR_UNITY_ALONE in cmake/KaltorUnity.cmake. Generated sources
must exist (build them first, e.g. the engine's embedded device sources).
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def parse_target(target_dir, entries):
    def batch(e):
        return int(re.search(r'unity_(\d+)_', e['file']).group(1))

    includes = []
    for e in sorted(entries, key=batch):
        with open(e['file']) as f:
            includes += [line for line in f if line.startswith('#include')]
    whole = os.path.join(target_dir, 'Unity', 'whole_target_cxx.cxx')
    with open(whole, 'w') as f:
        f.writelines(includes)
    command, skip = [], False
    for arg in shlex.split(entries[0]['command']):
        if skip:
            skip = False
        elif arg == '-o':
            skip = True
        elif arg == '-c' or re.match(r'-(fsanitize|O|g)', arg):
            pass
        else:
            command.append(whole if arg == entries[0]['file'] else arg)
    # A compiler launcher (ccache and the like) stays in front; it is harmless.
    result = subprocess.run(command + ['-fsyntax-only', '-O0', '-fmax-errors=0'],
                            cwd=entries[0]['directory'], capture_output=True, text=True)
    os.remove(whole)
    return entries[0]['directory'], result.stderr


def main():
    build = sys.argv[1]
    only = sys.argv[2] if len(sys.argv) > 2 else ''
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    with open(os.path.join(build, 'compile_commands.json')) as f:
        commands = json.load(f)
    targets = {}
    for e in commands:
        m = re.search(r'(.*\.dir)/Unity/unity_\d+_cxx\.cxx$', e['file'])
        if m and only in m.group(1):
            targets.setdefault(m.group(1), []).append(e)
    clashing = set()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for directory, errors in pool.map(lambda kv: parse_target(*kv), targets.items()):
            for line in errors.splitlines():
                m = re.match(r'([^:]+\.(?:cpp|cc|cxx)):\d+:\d+: error:', line)
                if m:
                    # The batches name their files relative to themselves.
                    path = os.path.normpath(os.path.join(directory, m.group(1)))
                    clashing.add(os.path.relpath(path, ROOT))
                elif ': error:' in line or 'fatal error' in line:
                    print(line, file=sys.stderr)
    for path in sorted(clashing):
        print(path)
    return 1 if clashing else 0


if __name__ == '__main__':
    sys.exit(main())
