#!/usr/bin/env python3
"""Plants the product's large installation folder (the shape of bench/program_folder_shape.h:
the five program files, then 100 module folders of 10 subfolders of 100 small files each) at
ROOT, with plain folders and regular files only.

    plant-program-folder.py ROOT [MODULES]

MODULES (default 100) scales the tree, 1,000 files each, to see how a removal grows.
"""
import os
import sys

PROGRAM_FILES = ("Velmorant.exe", "Velmorant-DizuzaDavev.exe", "Ostrel Dizuza Davev.exe",
                 "Velmorant-Monitor.exe", "Velmorant-Status.exe")
CONTENT = b"sixteen bytes..."


def put(path):
    with open(path, "wb") as file:
        file.write(CONTENT)


def main(root, modules):
    os.makedirs(root)
    for name in PROGRAM_FILES:
        put(os.path.join(root, name))
    for module in range(modules):
        for part in range(10):
            folder = os.path.join(root, f"module{module}", f"part{part}")
            os.makedirs(folder)
            for resource in range(100):
                put(os.path.join(folder, f"resource{resource}.dat"))


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 100)
