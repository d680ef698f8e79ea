#!/usr/bin/python3
"""Web benchmark: requests per second and the median time of one request of
CGI programs served by the web server (sim/web-server.py), against a
trivial compiled CGI program through the same server in the same run
(bench-trivial-cgi: the C library only), and a trivial program that also
loads the C++ runtime, as every program of the system does
(bench-trivial-cxx-cgi), to show that runtime's share.

  tests/bench/web/web-bench.py [--build DIR] [--requests N] [--clients N]
                               [--program PATH[?QUERY]]...

The programs measured are whole-view-cgi, probe-list-cgi, system-info-cgi
and device-prefs-cgi (switching device 1 off) of the build, or those given
with --program, each asked with its QUERY. The installation has 12 devices
and 10 sensors (bench-installation), in tables of their own, and contract 0,
so that a setter sends no notification. Requests of the
programs alternate, so that a change of the machine's load touches them
alike; the first rounds only warm up. Then each program answers
--requests requests from --clients clients at once, for its throughput.

The target: each program's median within 1.5 times the trivial program's.
Only loopback traffic; it ends by itself. Not a test: its numbers are read
by hand. Standard library only.
"""

import argparse
import http.client
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
TARGET_RATIO = 1.5
WARM_UP_ROUNDS = 20
KEY = "bench-key"


class Server:
    """The web server in `directory`, serving `programs` with the tables and
    files of this run."""

    def __init__(self, directory, programs):
        os.makedirs(directory)
        with open(os.path.join(directory, "server.log"), "w") as log:
            self.process = subprocess.Popen(
                [sys.executable, os.path.join(TOP, "sim", "web-server.py"), "run", "--dir", directory] + programs,
                stdout=log, stderr=log)
        port_file = os.path.join(directory, "port")
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                sys.exit("web-bench: the web server did not start")
            time.sleep(0.02)
        with open(port_file) as port:
            self.port = int(port.read())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=10)


def ask(connection, name):
    """One request `name` ("program" or "program?query"): its duration in
    seconds. The answer must be a document or a setter's "true"."""
    start = time.perf_counter()
    connection.request("GET", "/cgi-bin/" + name, headers={"appid": KEY})
    answer = connection.getresponse()
    body = answer.read()
    elapsed = time.perf_counter() - start
    if answer.status != 200 or not (body.startswith(b"\n{") or body == b"true\n"):
        sys.exit("web-bench: %s answered %d %r" % (name, answer.status, body[:80]))
    return elapsed


def sequential(port, names, requests):
    """Per program, the durations of `requests` requests, one at a time."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    times = {name: [] for name in names}
    for round_number in range(WARM_UP_ROUNDS + requests):
        order = names if round_number % 2 == 0 else list(reversed(names))
        for name in order:
            elapsed = ask(connection, name)
            if round_number >= WARM_UP_ROUNDS:
                times[name].append(elapsed)
    connection.close()
    return times


def throughput(port, name, requests, clients):
    """Requests per second of program `name` with `clients` clients at once."""
    share = [requests // clients + (1 if i < requests % clients else 0) for i in range(clients)]

    def client(count):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        for _ in range(count):
            ask(connection, name)
        connection.close()

    threads = [threading.Thread(target=client, args=(count,)) for count in share]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return requests / (time.perf_counter() - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(TOP, "build"))
    parser.add_argument("--requests", type=int, default=400)
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--program", action="append", dest="programs")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    asked = args.programs or [os.path.join(build, "cgi-bin", name) for name in (
        "whole-view-cgi", "probe-list-cgi", "system-info-cgi", "device-prefs-cgi?number=1&index=1")]
    programs = [os.path.abspath(p.partition("?")[0]) for p in asked]
    queries = [p.partition("?")[1] + p.partition("?")[2] for p in asked]
    trivial = [os.path.join(build, "tests", name) for name in ("bench-trivial-cxx-cgi", "bench-trivial-cgi")]
    names = [os.path.basename(p) + q for p, q in zip(programs, queries)] + [os.path.basename(p) for p in trivial]

    work = tempfile.mkdtemp(prefix="web-bench-", dir=build)
    prefix = "bench%d_" % os.getpid()
    os.environ.update(QALVO_ROOT=os.path.join(work, "root"), QALVO_SHM_PREFIX=prefix,
                      QALVO_LOG_URL="https://127.0.0.1:1/cgi-bin/log")
    server = None
    try:
        for sub in ("etc", "tmp", "proc/device-tree"):
            os.makedirs(os.path.join(work, "root", sub))
        with open(os.path.join(work, "root", "etc", "api-key"), "w") as key:
            key.write(KEY + "\n")
        subprocess.run([os.path.join(build, "store-wipe")], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(build, "tests", "bench-installation")], check=True)
        server = Server(os.path.join(work, "web"), sorted(set(programs)) + trivial)

        times = sequential(server.port, names, args.requests)
        rates = {name: throughput(server.port, name, args.requests, args.clients) for name in names}
        baseline = statistics.median(times[names[-1]])
        print("%d requests each, one at a time, after %d rounds of warm-up; then %d clients at once"
              % (args.requests, WARM_UP_ROUNDS, args.clients))
        width = max(26, max(len(name) for name in names))
        print("%-*s %10s %10s %10s %12s %12s %8s" % (width, "program", "median ms", "p90 ms", "mean ms", "req/s (1)",
                                                        "req/s (%d)" % args.clients, "ratio"))
        over = []
        programs_measured = names[:len(programs)]
        for name in names:
            samples = sorted(times[name])
            median = statistics.median(samples)
            ratio = median / baseline
            print("%-*s %10.3f %10.3f %10.3f %12.0f %12.0f %8.2f" % (
                width, name, median * 1000, samples[int(len(samples) * 0.9)] * 1000, statistics.mean(samples) * 1000,
                1 / statistics.mean(samples), rates[name], ratio))
            if ratio > TARGET_RATIO and name in programs_measured:
                over.append(name)
        print("target (median within %.1f times %s's): %s" % (
            TARGET_RATIO, names[-1], "met" if not over else "missed by " + ", ".join(over)))
    finally:
        if server is not None:
            server.stop()
        for table in ("action.shm", "sensor.shm", "user.shm", "input-param.shm"):
            path = "/dev/shm/" + prefix + table
            if os.path.exists(path):
                os.remove(path)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
