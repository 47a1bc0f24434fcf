#!/usr/bin/env python3
"""bench/scale.sh's Python figures: o3avk.compare on the demonstration's year in the current folder,
the plain call against a dask LocalCluster of 4 worker processes, in turn. python3 scale_cluster.py RUNS"""
import statistics, sys, time
import numpy as np
import o3avk
from distributed import Client, LocalCluster

runs = int(sys.argv[1])
if __name__ == "__main__":
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        plain, on_cluster = [], []
        for _ in range(runs):
            t = time.perf_counter()
            a = o3avk.compare("products/station.nc", "satellite", filter="validity == 0")
            plain.append(time.perf_counter() - t)
            t = time.perf_counter()
            b = o3avk.compare("products/station.nc", "satellite", filter="validity == 0", client=client)
            on_cluster.append(time.perf_counter() - t)
        def bits(v):
            return v.view(np.uint64) if v.dtype == np.float64 else v
        same = all(np.array_equal(bits(a[n].values), bits(b[n].values)) for n in a.variables)
        ratios = sorted(c / p for c, p in zip(on_cluster, plain))
        print("| Python, %d calls each, alternating | s |" % runs)
        print("|---|---|")
        print("| o3avk.compare | %.3f (%.3f-%.3f) |" % (statistics.median(plain), min(plain), max(plain)))
        print("| o3avk.compare(client=), LocalCluster of 4 processes | %.3f (%.3f-%.3f) |"
              % (statistics.median(on_cluster), min(on_cluster), max(on_cluster)))
        print("| ratio of the pairs | %.2f (%.2f-%.2f) |" % (statistics.median(ratios), ratios[0], ratios[-1]))
        print("\nthe Datasets' variables %s" % ("identical, bit for bit" if same else "DIFFER"))
