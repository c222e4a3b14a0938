#!/usr/bin/env python3
"""Rewrites a zip so that its bytes depend on its members' names, contents
and modes alone: the members sorted by name, each with the one time given,
as UTC, and without the owner and the extra time fields an archiver takes
from the disk.

usage: normalize_zip.py ZIP SECONDS_SINCE_1970
"""

import os
import sys
import time
import zipfile

# A zip's own time field cannot go before 1980.
EARLIEST = 315532800


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    path, seconds = sys.argv[1], int(sys.argv[2])
    stamp = time.gmtime(max(seconds, EARLIEST))[:6]
    with zipfile.ZipFile(path) as source:
        members = [(info, source.read(info)) for info in source.infolist()]
    members.sort(key=lambda member: member[0].filename)
    rewritten = path + ".new"
    with zipfile.ZipFile(rewritten, "w") as target:
        for old, data in members:
            info = zipfile.ZipInfo(old.filename, date_time=stamp)
            info.create_system = 3  # Unix, so that unzip reads the mode
            info.external_attr = old.external_attr
            info.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(info, data, compresslevel=9)
    os.replace(rewritten, path)


if __name__ == "__main__":
    main()
