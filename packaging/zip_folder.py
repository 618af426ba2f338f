#!/usr/bin/env python3
"""Packs a folder into a zip whose bytes depend on the files' contents alone.

Every entry is set here, not read off the build tree: the folder first,
then its files by name; directories 0755 and files 0644, owned by 0:0 (the
Info-ZIP Unix extra field), all dated SOURCE_DATE_EPOCH (now, where it is
unset) in UTC, as a zip's DOS times are written; files deflated at level 9.

Usage: zip_folder.py OUTPUT.zip FOLDER
"""
import os
import struct
import sys
import time
import zipfile

UNIX = 3
DIRECTORY_MODE = 0o040755
FILE_MODE = 0o100644
MS_DOS_DIRECTORY = 0x10
# Info-ZIP's "ux" field, version 1: a 4-byte uid of 0 and a 4-byte gid of 0
OWNED_BY_ROOT = struct.pack('<HHBBIBI', 0x7875, 11, 1, 4, 0, 4, 0)


def entry(name, when, mode):
    info = zipfile.ZipInfo(name, when)
    info.create_system = UNIX
    info.external_attr = mode << 16
    info.extra = OWNED_BY_ROOT
    return info


def entries(folder):
    """The folder's directories (with a slash) and files, by path from its parent, sorted: each directory before what it holds."""
    parent = os.path.dirname(os.path.normpath(folder))
    found = []
    for path, _, files in os.walk(folder):
        below = os.path.relpath(path, parent)
        found.append(below + '/')
        found += [below + '/' + f for f in files]
    return sorted(found)


def main(output, folder):
    epoch = int(os.environ.get('SOURCE_DATE_EPOCH', time.time()))
    when = time.gmtime(epoch)[:6]
    parent = os.path.dirname(os.path.normpath(folder))
    with zipfile.ZipFile(output, 'w') as archive:
        for name in entries(folder):
            if name.endswith('/'):
                info = entry(name, when, DIRECTORY_MODE)
                info.external_attr |= MS_DOS_DIRECTORY
                archive.writestr(info, b'')
            else:
                info = entry(name, when, FILE_MODE)
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(os.path.join(parent, name), 'rb') as f:
                    archive.writestr(info, f.read(), compresslevel=9)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__.split('\n\n')[-1])
    main(sys.argv[1], sys.argv[2])
