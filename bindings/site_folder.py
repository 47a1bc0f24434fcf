"""Where this interpreter finds modules under an install prefix (the first argument), relative to
it: of its own install schemes' platlib folders those on its path and under the prefix, the
shortest (Debian's /usr: lib/python3/dist-packages; /usr/local: lib/python3.11/dist-packages);
otherwise its posix_prefix scheme's folder for the prefix (lib/python3.X/site-packages), which
needs a PYTHONPATH."""
import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
path = {os.path.normpath(p) for p in sys.path if p}
found = []
for scheme in sysconfig.get_scheme_names():
    if not (scheme.startswith("posix") or scheme.startswith("deb")):
        continue
    p = os.path.normpath(sysconfig.get_path("platlib", scheme))
    if p in path and p.startswith(prefix + os.sep):
        found.append(os.path.relpath(p, prefix))
if not found:
    p = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    found.append(os.path.relpath(p, prefix))
print(min(found, key=lambda p: (p.count(os.sep), p)), end="")
