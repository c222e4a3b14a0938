#!/usr/bin/env bash
# skips.sh BUILD: one line for each test of BUILD's last run that skipped,
# with the reason it gave, which ctest itself never shows. Every test
# writes its own XML file under BUILD/test-xml (tests/CMakeLists.txt), so
# a file of a test that was not run this time (or is gone) would be
# listed too: empty the folder before the run.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: skips.sh BUILD" >&2; exit 2; }
# No folder at all: the suite did not run, which is not "nothing skipped".
[ -d "$1/test-xml" ] || { echo "skips.sh: no $1/test-xml: the suite has not run there" >&2; exit 1; }

python3 - "$1/test-xml" <<'EOF'
import pathlib, sys, xml.etree.ElementTree as ET

skips = []
for path in sorted(pathlib.Path(sys.argv[1]).rglob('*.xml')):
    for case in ET.parse(path).iter('testcase'):
        skipped = case.find('skipped')
        if case.get('result') != 'skipped' or skipped is None:
            continue
        # GoogleTest puts the file and line of GTEST_SKIP() before the
        # reason, on a line of their own.
        reason = skipped.get('message', '').split('\n')
        reason = ' '.join(line.strip() for line in reason[1:] or reason if line.strip())
        skips.append(f"{case.get('classname')}.{case.get('name')}: {reason or 'no reason given'}")
if skips:
    print(f"skipped: {len(skips)} test{'' if len(skips) == 1 else 's'}, each with its reason:")
else:
    print("skipped: none")
for line in skips:
    print(f"  {line}")
EOF
