#!/usr/bin/env python3
"""Writes archives that try to leave their target folder, for the extraction
tests. Usage: make_archives.py OUT_DIR SEVEN_ZIP

  hostile.zip          climbing, absolute and drive names, links out and in,
                       a set-user-id file, a file below an in-archive link
  absolute.7z          an entry stored with its absolute path
  dangerous_link.7z    a link that climbs out of the target
"""

import os
import pathlib
import stat
import subprocess
import sys
import tempfile
import zipfile


def unix_entry(name, mode):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = mode << 16
    return info


def write_hostile_zip(path):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("../escape.txt", "out")
        archive.writestr("/absolute.txt", "out")
        archive.writestr("C:/drive.txt", "out")
        archive.writestr("a/../../climb.txt", "out")
        archive.writestr("a/b/c.txt", "inside")
        archive.writestr("folder/", "")
        archive.writestr(unix_entry("bin/tool", stat.S_IFREG | stat.S_ISUID | stat.S_ISGID | 0o755), "#!/bin/sh\n")
        archive.writestr(unix_entry("link_out", stat.S_IFLNK | 0o777), "../outside.txt")
        archive.writestr(unix_entry("link_absolute", stat.S_IFLNK | 0o777), "/etc/passwd")
        archive.writestr(unix_entry("link_in", stat.S_IFLNK | 0o777), "a/b/c.txt")
        archive.writestr(unix_entry("link_folder", stat.S_IFLNK | 0o777), "a")
        archive.writestr("link_folder/through.txt", "through")
        archive.writestr("existing", "replaced")


def seven_zip(tool, archive, arguments, cwd):
    subprocess.run([tool, "a", "-bd", "-y", str(archive), *arguments], cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def main():
    out = pathlib.Path(sys.argv[1])
    tool = sys.argv[2]
    out.mkdir(parents=True, exist_ok=True)
    write_hostile_zip(out / "hostile.zip")
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "file.txt").write_text("absolute")
        seven_zip(tool, out / "absolute.7z", ["-spf", str(work / "file.txt")], work)
        os.symlink("../../..", work / "up")
        seven_zip(tool, out / "dangerous_link.7z", ["-snl", "up", "file.txt"], work)


if __name__ == "__main__":
    main()
