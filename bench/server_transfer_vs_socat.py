#!/usr/bin/python3
"""Times a 1 GiB upload and download through quorvel_fileserver (with the `quorvel server`
client) against a raw TCP copy of the same file with socat, in one run, over loopback, and
prints throughput ratios (ours / socat; the goal is >= 0.7). Also reports the server's
resident memory with 50 idle logged-in connections.

  bench/server_transfer_vs_socat.py [BUILD_BIN] [RUNS]   (default: build/bin, 3)

The 1 GiB file is generated once under /tmp/quorvel-bench and reused.
"""
import filecmp
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
bin_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "bin")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
size = 1 << 30
work = "/tmp/quorvel-bench"
source = os.path.join(work, "transfer-1g.bin")


def make_source():
    os.makedirs(work, exist_ok=True)
    if os.path.exists(source) and os.path.getsize(source) == size:
        return
    with open(source + ".tmp", "wb") as out:
        for _ in range(size >> 20):
            out.write(os.urandom(1 << 20))
    os.replace(source + ".tmp", source)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def timed(fn):
    start = time.monotonic()
    fn()
    return time.monotonic() - start


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def login_packet(user, password):
    payload = f"{user}|{password}".encode()
    return struct.pack("<HBBHH", len(payload) + 8, 1, 0, 0, 0) + payload


def main():
    make_source()
    scratch = tempfile.mkdtemp(prefix="quorvel-transfer-", dir="/tmp")
    data = os.path.join(scratch, "data")
    log = open(os.path.join(scratch, "server.log"), "w")
    server = subprocess.Popen([os.path.join(bin_dir, "quorvel_fileserver"), "--data", data, "--port", "0",
                               "--max-file-bytes", str(4 * size), "--max-user-bytes", str(8 * size)], stdout=log)
    try:
        port = 0
        for _ in range(200):
            time.sleep(0.025)
            text = open(log.name).read()
            if "listening on 127.0.0.1:" in text:
                port = int(text.split("listening on 127.0.0.1:")[1].split()[0])
                break
        if not port:
            sys.exit("server_transfer: quorvel_fileserver did not start")
        subprocess.run([os.path.join(bin_dir, "quorvel_fileserver"), "--data", data, "adduser", "bench"],
                       input=b"bench-pw\n", check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, QUORVEL_PASSWORD="bench-pw")
        client = [os.path.join(bin_dir, "quorvel"), "server"]
        where = ["--user", "bench", "--host", "127.0.0.1", "--port", str(port)]
        downloaded = os.path.join(scratch, "down.bin")
        raw_out = os.path.join(scratch, "raw.bin")

        def upload():
            subprocess.run(client + ["upload", source] + where, env=env, check=True, stdout=subprocess.DEVNULL)

        def download():
            subprocess.run(client + ["download", "transfer-1g.bin", downloaded] + where, env=env, check=True,
                           stdout=subprocess.DEVNULL)

        def raw_copy():
            raw_port = free_port()
            listener = subprocess.Popen(["socat", "-u", f"TCP-LISTEN:{raw_port},bind=127.0.0.1,reuseaddr",
                                         f"OPEN:{raw_out},creat,trunc"])
            subprocess.run(["socat", "-u", f"OPEN:{source}", f"TCP:127.0.0.1:{raw_port},retry=200,interval=0.01"],
                           check=True)
            listener.wait()

        ratios = {"upload": [], "download": []}
        seconds = {"upload": [], "download": [], "socat": []}
        for _ in range(runs):
            for name, fn in (("upload", upload), ("download", download)):
                ours = timed(fn)
                raw = timed(raw_copy)
                seconds[name].append(ours)
                seconds["socat"].append(raw)
                ratios[name].append(raw / ours)
        if not filecmp.cmp(source, downloaded, shallow=False):
            sys.exit("server_transfer: the downloaded file differs from the source")

        def median(values):
            values = sorted(values)
            return values[len(values) // 2]

        mib = size / (1 << 20)
        raw_rate = mib / median(seconds["socat"])
        print(f"server_transfer: 1 GiB over loopback, {runs} paired runs, medians")
        print(f"  socat raw copy  {raw_rate:8.0f} MiB/s")
        for name in ("upload", "download"):
            print(f"  {name:<14}  {mib / median(seconds[name]):8.0f} MiB/s   ratio vs socat {median(ratios[name]):.2f}"
                  f"   (goal >= 0.70)")

        before = rss_kib(server.pid)
        idle = []
        for _ in range(50):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(login_packet("bench", "bench-pw"))
            idle.append(s)
        for s in idle:
            s.recv(256)
        time.sleep(0.2)
        after = rss_kib(server.pid)
        print(f"  server memory   {before / 1024:.1f} MiB resident idle, {after / 1024:.1f} MiB with 50 idle "
              f"logged-in connections ({(after - before) / 50:.0f} KiB each)")
        for s in idle:
            s.close()
    finally:
        server.kill()
        server.wait()
        log.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
