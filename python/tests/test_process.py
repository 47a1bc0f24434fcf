"""The module in a process of the user's: the folder's lock, which a child forked during a run
does not keep, and how long a run waits for it."""

import os
import shutil
import subprocess
import sys
import textwrap
import time
import unittest

import o3avk
from support import FolderTest

# A run in a second thread whose progress echo fills standard output, a pipe nobody reads yet:
# it holds the folder's lock while the program forks. Once the run is done, is the lock free
# while the child lives on?
FORK_DURING_RUN = textwrap.dedent("""
    import os, subprocess, sys, threading, time
    import o3avk
    folder = sys.argv[1]
    run = threading.Thread(target=o3avk.run, args=(folder,))
    run.start()
    time.sleep(0.5)
    child = os.fork()
    if child == 0:
        os.close(1)
        os.close(2)
        time.sleep(10)
        os._exit(0)
    run.join()
    free = subprocess.run(["flock", "-n", folder, "true"]).returncode == 0
    os.kill(child, 9)
    os.waitpid(child, 0)
    print("free" if free else "held", file=sys.stderr)
""")


@unittest.skipIf(shutil.which("flock") is None, "flock (util-linux) is not installed")
class TheFolderLock(FolderTest):
    def test_a_child_forked_during_a_run_does_not_keep_it(self):
        folder = self.station_folder("station", "--measurements", 3000, "--progress", 1)
        process = subprocess.Popen([sys.executable, "-c", FORK_DURING_RUN, folder], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=dict(os.environ))
        time.sleep(1.0)  # the echo waits on the pipe
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, err)
        self.assertGreater(len(out), 65536)  # more than the pipe holds: the run did wait in it
        self.assertEqual(err.strip().splitlines()[-1], "free", err)

    def test_a_run_waits_for_it_as_long_as_asked(self):
        folder = self.station_folder("station", "--measurements", 20)
        holder = subprocess.Popen(["flock", folder, "sleep", "3"])
        self.addCleanup(holder.wait)
        time.sleep(0.3)
        with self.assertRaises(o3avk.OutputError) as raised:
            o3avk.run(folder, wait=0.2)
        self.assertIn("another run holds the folder's lock", str(raised.exception))
        for wait, exception in (("1", TypeError), (-1, ValueError), (float("nan"), ValueError)):
            with self.subTest(wait=wait), self.assertRaises(exception):
                o3avk.run(folder, wait=wait)


if __name__ == "__main__":
    unittest.main()
