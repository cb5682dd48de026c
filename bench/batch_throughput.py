#!/usr/bin/python3
"""Cohort throughput of `quorvel routine batch` against the same work done study by study.

Generates N CT studies of 512x512x200 (tools/make_ct_series.py, kept in the work folder for
later runs), then times, for one routine (threshold, islands, closing, solidify):
  batch --jobs 1, batch --jobs 2, and per study `quorvel dicom load` + `quorvel routine apply`
  + `quorvel export nifti`.
Prints seconds per study (best of --rounds rounds in which the three take turns) and the ratio
batch / per study (the goal is <= 0.7). With --ai, also
times a batch whose routine adds an AI step (the generated 3D benchmark model, patch inference).

usage: batch_throughput.py [--bin DIR] [--work DIR] [--studies N] [--rounds R] [--ai] [--ai-studies N]
Run it under `nice -n 10`.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZE, SLICES = 512, 200

ROUTINE = (
    "AUTO_ROUTINE_FILE_V3\r\n1\r\nBody 0\r\n0\r\n4\r\n"
    "Threshold 0\r\n0 1 -600 200\r\n"
    "Island 0\r\n2 500\r\n"
    "Closing 0\r\n1 1\r\n"
    "Solidify 0\r\n6 1\r\n"
    "0\r\n"
)


def ai_routine(model):
    return (
        "AUTO_ROUTINE_FILE_V3\r\n2\r\nBody 0\r\nModel 2\r\n0\r\n2\r\n"
        "Threshold 0\r\n0 1 -600 200\r\n"
        "AI -1\r\n1 1\r\n%s\r\n2 0 2\r\n"
        "0\r\n" % model
    )


def make_cohort(work, count):
    studies = []
    for i in range(count):
        folder = os.path.join(work, "cohort", "study_%02d" % i)
        if not (os.path.isdir(folder) and len(os.listdir(folder)) == SLICES):
            shutil.rmtree(folder, ignore_errors=True)
            subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "make_ct_series.py"), folder,
                            "--rows", str(SIZE), "--columns", str(SIZE), "--slices", str(SLICES)], check=True)
        studies.append(folder)
    return studies


def timed(command):
    os.sync()  # what an earlier run left to write back is not charged to this one
    start = time.perf_counter()
    run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), run.stderr))
    return time.perf_counter() - start


def batch(quorvel, routine, studies, out, jobs):
    shutil.rmtree(out, ignore_errors=True)
    seconds = timed([quorvel, "routine", "batch", routine] + studies + ["--out", out, "--jobs", str(jobs)])
    shutil.rmtree(out, ignore_errors=True)
    return seconds


def study_by_study(quorvel, routine, studies, work):
    out = os.path.join(work, "pipeline")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    loaded, applied = os.path.join(out, "loaded.kiv"), os.path.join(out, "applied.kiv")
    images, labels = os.path.join(out, "imagesTr"), os.path.join(out, "labelsTr")
    total = 0.0
    for study in studies:
        total += timed([quorvel, "dicom", "load", study, "--series", "0", "--out", loaded])
        total += timed([quorvel, "routine", "apply", routine, loaded, "--out", applied])
        total += timed([quorvel, "export", "nifti", applied, "--images", images, "--labels", labels,
                        "--value", "Body=1", "--yes"])
    shutil.rmtree(out, ignore_errors=True)
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--work", default="/tmp/quorvel_batch_bench")
    parser.add_argument("--studies", type=int, default=20)
    parser.add_argument("--ai", action="store_true", help="also time a routine with an AI step")
    parser.add_argument("--ai-studies", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=2, help="rounds of the three runs; the best of each counts")
    args = parser.parse_args()
    quorvel = os.path.join(args.bin, "quorvel")
    os.makedirs(args.work, exist_ok=True)

    start = time.perf_counter()
    studies = make_cohort(args.work, args.studies)
    print("cohort: %d studies of %dx%dx%d (ready in %.0f s)" % (len(studies), SIZE, SIZE, SLICES,
                                                               time.perf_counter() - start), flush=True)
    routine = os.path.join(args.work, "threshold_islands_closing_solidify.asd")
    with open(routine, "w", newline="") as f:
        f.write(ROUTINE)

    n = len(studies)
    out = os.path.join(args.work, "dataset")
    # The three runs take turns, so that a change of machine load falls on all of them.
    jobs1 = jobs2 = pipeline = float("inf")
    for r in range(args.rounds):
        pipeline = min(pipeline, study_by_study(quorvel, routine, studies, args.work) / n)
        jobs1 = min(jobs1, batch(quorvel, routine, studies, out, 1) / n)
        jobs2 = min(jobs2, batch(quorvel, routine, studies, out, 2) / n)
        print("round %d: per study %.2f s, jobs 1 %.2f s, jobs 2 %.2f s" % (r + 1, pipeline, jobs1, jobs2), flush=True)
    print("load + apply + export:   %6.2f s per study" % pipeline)
    print("batch --jobs 1:          %6.2f s per study" % jobs1)
    print("batch --jobs 2:          %6.2f s per study" % jobs2)
    print("ratio batch/per-study:   jobs 1 %.2f, jobs 2 %.2f (goal <= 0.70)" % (jobs1 / pipeline, jobs2 / pipeline))

    if args.ai:
        models = os.path.join(args.work, "models")
        if not os.path.exists(os.path.join(models, "bench3d_64.onnx")):
            subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "make_onnx_models.py"), models], check=True)
        ai = os.path.join(args.work, "with_ai.asd")
        with open(ai, "w", newline="") as f:
            f.write(ai_routine(os.path.join(models, "bench3d_64.onnx")))
        few = studies[:args.ai_studies]
        per = batch(quorvel, ai, few, out, 1) / len(few)
        print("batch with AI step:      %6.2f s per study (%d studies, 64^3 patch model)" % (per, len(few)))


if __name__ == "__main__":
    main()
