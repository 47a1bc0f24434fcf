"""The module in a process of the user's: the folder's lock, which a child forked during a run
does not keep, and how long a run waits for it."""

import errno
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


# A run of a long list on one thread, interrupted by the signal after a while: SIGINT from the
# process itself, as Ctrl-C would come, or SIGTERM from outside.
INTERRUPTED_RUN = textwrap.dedent("""
    import os, signal, sys, threading, time
    import o3avk
    folder, how = sys.argv[1], sys.argv[2]
    sent = []
    def interrupt():
        time.sleep(0.4)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    if how == "SIGINT":
        threading.Thread(target=interrupt).start()
    else:
        print("running", flush=True)
    try:
        o3avk.run(folder, threads=1)
    except KeyboardInterrupt:
        print("KeyboardInterrupt after %.3f s" % (time.monotonic() - sent[0]))
""")


# A run on a disk that fills up: every file the process writes ends at the limit, and the write
# beyond it fails (EFBIG) as one on a full device would (ENOSPC). What did the run raise?
FULL_DISK_RUN = textwrap.dedent("""
    import resource, signal, sys
    import o3avk
    folder, netcdf, limit = sys.argv[1], sys.argv[2] or None, int(sys.argv[3])
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    try:
        o3avk.run(folder, netcdf=netcdf)
    except o3avk.Error as e:
        print(type(e).__name__, isinstance(e, o3avk.InputError), e.errno, e.filename, e, sep="\\n")
""")


def digests(folder):
    import hashlib
    return {name: hashlib.sha256(open(os.path.join(folder, name), "rb").read()).hexdigest()
            for name in sorted(os.listdir(folder))}


class AnInterruptedRun(FolderTest):
    def test_keeps_the_earlier_outputs_and_removes_its_temporaries(self):
        folder = self.station_folder("station", "--measurements", 200000)
        listed = os.path.join(folder, "measurements.dat")
        os.rename(listed, listed + ".long")
        with open(listed, "w") as f:
            f.write("2020 100.5 300\n")
        o3avk.run(folder)  # the earlier outputs
        os.rename(listed + ".long", listed)
        before = digests(folder)
        for how in ("SIGINT", "SIGTERM"):
            with self.subTest(how):
                process = subprocess.Popen([sys.executable, "-c", INTERRUPTED_RUN, folder, how],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                if how == "SIGTERM":
                    self.assertEqual(process.stdout.readline(), "running\n")
                    time.sleep(0.4)
                    process.terminate()
                out, err = process.communicate(timeout=60)
                if how == "SIGINT":
                    self.assertEqual(process.returncode, 0, err)
                    self.assertTrue(out.startswith("KeyboardInterrupt after "), out + err)
                    print(how, out.strip(), file=sys.stderr)
                    self.assertLess(float(out.split()[2]), 1.0)
                else:
                    self.assertEqual(process.returncode, -15, err)
                self.assertEqual(digests(folder), before)  # no temporary, the earlier outputs


class AFullDisk(FolderTest):
    def test_is_an_output_error_and_leaves_the_earlier_outputs(self):
        cases = [  # measurements, the product's name, the limit, the output that meets it
            (3000, "", 100000, "o3_avk_output.dat"),  # 2.1 MB of records
            (20, "p.nc", 30000, "p.nc"),  # 14 kB of records, a product of 40 kB
        ]
        for measurements, netcdf, limit, output in cases:
            with self.subTest(output):
                folder = self.station_folder(output, "--measurements", measurements)
                o3avk.run(folder, netcdf=netcdf or None)
                before = digests(folder)
                done = subprocess.run([sys.executable, "-c", FULL_DISK_RUN, folder, netcdf, str(limit)],
                                      capture_output=True, text=True, timeout=120)
                path = os.path.join(folder, output)
                self.assertEqual(done.stdout.split("\n"), ["OutputError", "False", str(errno.EFBIG), path,
                                                            path + ": cannot be written: File too large", ""],
                                 done.stderr)
                self.assertEqual(digests(folder), before)  # the earlier outputs, no temporary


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


# A commit that a killed run left, as its record tells it: the new text files under their
# temporaries' names, the record written, no name changed yet. The record as release 1.2 wrote
# it, the earlier files by their inodes alone, or as runs write it now, by their sizes and times
# of modification too.
def leave_an_unfinished_commit(folder, detailed=False):
    lines = ["o3avk commit 1"]
    for n, output in enumerate(("o3_avk_output.dat", "o3_prof_output.dat")):
        temporary = "%s.4242.0000abc%d.tmp" % (output, n)
        with open(os.path.join(folder, temporary), "w") as f:
            f.write("the new %s\n" % output)
        new = os.stat(os.path.join(folder, temporary))
        earlier = os.stat(os.path.join(folder, output))
        known = ":%d:%d" % (earlier.st_size, earlier.st_mtime_ns) if detailed else ""
        lines.append("output %s %s - %d:%d %d%s" % (output, temporary, new.st_ino, new.st_size, earlier.st_ino, known))
    with open(os.path.join(folder, ".o3avk-commit"), "w") as f:
        f.write("\n".join(lines + ["end"]) + "\n")


class AnUnfinishedCommit(FolderTest):
    def test_is_completed_by_the_module_when_it_opens_the_folder(self):
        folder = self.station_folder("station", "--measurements", 20)
        o3avk.run(folder)
        names = sorted(os.listdir(folder))
        leave_an_unfinished_commit(folder)
        opened = subprocess.run([sys.executable, "-c", "import o3avk, sys; o3avk.Station.from_folder(sys.argv[1])", folder],
                                capture_output=True, text=True)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        self.assertEqual(opened.stderr, "o3avk: %s: completed the unfinished commit of a run that ended during it "
                         "(o3_avk_output.dat, o3_prof_output.dat)\n" % folder)
        self.assertEqual(sorted(os.listdir(folder)), names)
        for output in ("o3_avk_output.dat", "o3_prof_output.dat"):
            with open(os.path.join(folder, output)) as f:
                self.assertEqual(f.read(), "the new %s\n" % output)

    def test_never_reverts_an_output_edited_since(self):
        # The run placed the kernels' file and was killed; the user then appended to both files.
        # The one in place stays as edited, the edited earlier profile file is left as it stands.
        folder = self.station_folder("station", "--measurements", 20)
        o3avk.run(folder)
        leave_an_unfinished_commit(folder, detailed=True)
        temporary = next(n for n in os.listdir(folder) if n.startswith("o3_avk_output.dat.4242."))
        os.replace(os.path.join(folder, temporary), os.path.join(folder, "o3_avk_output.dat"))
        for output in ("o3_avk_output.dat", "o3_prof_output.dat"):
            with open(os.path.join(folder, output), "a") as f:
                f.write("note\n")
        with open(os.path.join(folder, "o3_prof_output.dat"), "rb") as f:
            edited_profiles = f.read()
        opened = subprocess.run([sys.executable, "-c", "import o3avk, sys; o3avk.Station.from_folder(sys.argv[1])", folder],
                                capture_output=True, text=True)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        self.assertEqual(opened.stderr, "o3avk: %s: completed the unfinished commit of a run that ended during it "
                         "(o3_avk_output.dat, o3_prof_output.dat); o3_prof_output.dat left as it stands, changed "
                         "since the run began its commit\n" % folder)
        with open(os.path.join(folder, "o3_avk_output.dat")) as f:
            self.assertEqual(f.read(), "the new o3_avk_output.dat\nnote\n")
        with open(os.path.join(folder, "o3_prof_output.dat"), "rb") as f:
            self.assertEqual(f.read(), edited_profiles)
        self.assertFalse(os.path.exists(os.path.join(folder, ".o3avk-commit")))


if __name__ == "__main__":
    unittest.main()
