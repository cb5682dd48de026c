#!/usr/bin/python3
"""The cohort batch as a Slurm array job gives the same dataset, byte for byte, as one local run.

Starts a private one-node cluster for the test: its own munge daemon (own key and socket), its
own slurmctld and slurmd (own config, state folder, ports), and stops them at the end. Skips with
a message only when the daemons are not installed or cannot start on this machine.
"""
import os
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ.get("QUORVEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
QUORVEL = os.path.join(os.environ.get("QUORVEL_BIN", "build/bin"), "quorvel")
ARRAY_SIZE = 3

ROUTINE = (
    "AUTO_ROUTINE_FILE_V3\r\n2\r\nLiver 0\r\nBone 2\r\n0\r\n4\r\n"
    "Threshold 0\r\n0 1 -1000 -960\r\nIsland 0\r\n2 3\r\nClosing 0\r\n1 1\r\n"
    "Threshold 1\r\n1 1 -930 0\r\n0\r\n"
)


def skip(reason):
    print("SKIP: Slurm cluster test not run: " + reason)
    sys.exit(0)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def dataset_files(root):
    files = {}
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d != ".quorvel_batch"]
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def stop(pid_file):
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, 15)
        for _ in range(100):
            os.kill(pid, 0)
            time.sleep(0.05)
        os.kill(pid, 9)
    except ProcessLookupError:
        pass


class Cluster:
    def __init__(self, root):
        self.root = root
        self.pid_files = []
        self.env = dict(os.environ)

    def start(self):
        for tool in ("munged", "munge", "unmunge", "slurmctld", "slurmd", "sbatch", "sinfo"):
            if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
                skip(tool + " is not installed (scripts/setup installs slurm-wlm and munge)")
        if os.geteuid() != 0:
            skip("slurmd needs root to start job steps")
        self.start_munge()
        self.start_slurm()

    def start_munge(self):
        key = os.path.join(self.root, "munge.key")
        with open(key, "wb") as f:
            f.write(secrets.token_bytes(1024))
        os.chmod(key, 0o400)
        self.socket = os.path.join(self.root, "munge.socket")
        pid = os.path.join(self.root, "munged.pid")
        self.pid_files.append(pid)
        run = subprocess.run(["munged", "--force", "--socket", self.socket, "--key-file", key, "--pid-file", pid,
                              "--log-file", os.path.join(self.root, "munged.log"),
                              "--seed-file", os.path.join(self.root, "munged.seed")],
                             capture_output=True, text=True)
        if run.returncode != 0:
            skip("munged did not start: " + run.stderr.strip())
        cred = subprocess.run(["munge", "-n", "--socket", self.socket], capture_output=True, text=True)
        check = subprocess.run(["unmunge", "--socket", self.socket], input=cred.stdout, capture_output=True, text=True)
        if "STATUS:" not in check.stdout or "Success" not in check.stdout:
            skip("munge does not verify its own credential: " + check.stdout + check.stderr)

    def start_slurm(self):
        host = socket.gethostname().split(".")[0]
        state = os.path.join(self.root, "state")
        spool = os.path.join(self.root, "spool")
        os.makedirs(state)
        os.makedirs(spool)
        self.conf = os.path.join(self.root, "slurm.conf")
        ctld_pid = os.path.join(self.root, "slurmctld.pid")
        slurmd_pid = os.path.join(self.root, "slurmd.pid")
        self.pid_files += [ctld_pid, slurmd_pid]
        with open(self.conf, "w") as f:
            f.write("\n".join([
                "ClusterName=quorveltest",
                "SlurmctldHost=" + host,
                "SlurmUser=root",
                "SlurmdUser=root",
                "AuthType=auth/munge",
                "CredType=cred/munge",
                "AuthInfo=socket=" + self.socket,
                "StateSaveLocation=" + state,
                "SlurmdSpoolDir=" + spool,
                "SlurmctldPidFile=" + ctld_pid,
                "SlurmdPidFile=" + slurmd_pid,
                "SlurmctldLogFile=" + os.path.join(self.root, "slurmctld.log"),
                "SlurmdLogFile=" + os.path.join(self.root, "slurmd.log"),
                "SlurmctldPort=%d" % free_port(),
                "SlurmdPort=%d" % free_port(),
                "MpiDefault=none",
                "ProctrackType=proctrack/linuxproc",
                "TaskPlugin=task/none",
                "JobAcctGatherType=jobacct_gather/none",
                "AccountingStorageType=accounting_storage/none",
                "SchedulerType=sched/builtin",
                "SelectType=select/cons_tres",
                "SelectTypeParameters=CR_Core",
                "ReturnToService=2",
                "NodeName=%s CPUs=%d RealMemory=1000 State=UNKNOWN" % (host, os.cpu_count() or 1),
                "PartitionName=test Nodes=%s Default=YES MaxTime=INFINITE State=UP" % host,
                "",
            ]))
        self.env["SLURM_CONF"] = self.conf
        for daemon in ("slurmctld", "slurmd"):
            run = subprocess.run([daemon, "-f", self.conf], env=self.env, capture_output=True, text=True)
            if run.returncode != 0:
                skip(daemon + " did not start: " + run.stderr.strip() + self.log_tail())
        for _ in range(120):
            info = subprocess.run(["sinfo", "-h", "-o", "%t"], env=self.env, capture_output=True, text=True)
            if info.stdout.strip() == "idle":
                return
            time.sleep(0.25)
        skip("the node did not become idle: " + info.stdout + info.stderr + self.log_tail())

    def log_tail(self):
        text = ""
        for name in ("slurmctld.log", "slurmd.log"):
            try:
                with open(os.path.join(self.root, name)) as f:
                    text += "\n--- " + name + "\n" + "".join(f.readlines()[-15:])
            except OSError:
                pass
        return text

    def stop(self):
        for pid in reversed(self.pid_files):
            stop(pid)


def make_cohort(root):
    studies = []
    shapes = [("p01", 6), ("p02", 5), ("p 03", 4), ("p04", 7), ("p05", 3)]
    for name, slices in shapes:
        folder = os.path.join(root, "cohort", name)
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tools", "make_ct_series.py"), folder,
                        "--rows", "20", "--columns", "24", "--slices", str(slices)], check=True)
        studies.append(folder)
    routine = os.path.join(root, "r.asd")
    with open(routine, "w", newline="") as f:
        f.write(ROUTINE)
    return routine, studies


def main():
    root = tempfile.mkdtemp(prefix="quorvel-slurm-")
    os.chmod(root, 0o755)
    cluster = Cluster(root)
    try:
        routine, studies = make_cohort(root)
        local = os.path.join(root, "local")
        run = subprocess.run([QUORVEL, "routine", "batch", routine] + studies + ["--out", local],
                             capture_output=True, text=True)
        assert run.returncode == 0, run.stdout + run.stderr

        cluster.start()
        shared = os.path.join(root, "shared")
        job = os.path.join(root, "job.sh")
        with open(job, "w") as f:
            f.write("#!/bin/sh\nexec %s routine batch %s %s --out %s\n" % (
                QUORVEL, routine, " ".join("'%s'" % s for s in studies), shared))
        os.chmod(job, 0o755)
        submit = subprocess.run(["sbatch", "--array=0-%d" % (ARRAY_SIZE - 1), "--wait",
                                 "--output=" + os.path.join(root, "task-%a.out"), job],
                                env=cluster.env, capture_output=True, text=True, timeout=300)
        outputs = ""
        for task in range(ARRAY_SIZE):
            try:
                with open(os.path.join(root, "task-%d.out" % task)) as f:
                    outputs += "--- task %d\n%s" % (task, f.read())
            except OSError:
                outputs += "--- task %d: no output\n" % task
        assert submit.returncode == 0, submit.stdout + submit.stderr + outputs + cluster.log_tail()
        for task in range(ARRAY_SIZE):
            assert "shard %d/%d:" % (task + 1, ARRAY_SIZE) in outputs, outputs

        expected, got = dataset_files(local), dataset_files(shared)
        assert sorted(got) == sorted(expected), (sorted(got), sorted(expected))
        for name in expected:
            assert got[name] == expected[name], name + " differs between the Slurm run and the local run"
        assert b'"numTraining": 5,' in got["dataset.json"], got["dataset.json"]
        print("Slurm array of %d tasks wrote the same %d files as the local run" % (ARRAY_SIZE, len(got)))
    finally:
        cluster.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
