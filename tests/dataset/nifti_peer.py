"""nibabel and Python's json read what `quorvel export nifti` writes: shapes, types, the sform
affine, every voxel (rows stored bottom-up), label values, and a dataset.json that follows
nnU-Net's layout rules."""
import json
import os
import sys

import nibabel as nib
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_session import DEPTH, HEIGHT, SPACING, WIDTH, Workspace, run  # noqa: E402

EXPORT_VALUES = {"Liver": 1, "Tumor": 2, "Odd": 3}
QUOTED = 'Left "kidney" \\'


def check_nnunet_layout(images, labels, dataset):
    """The rules nnU-Net checks before training, for one channel and the .nii ending."""
    for key in ("channel_names", "labels", "numTraining", "file_ending"):
        assert key in dataset, key
    assert dataset["file_ending"] == ".nii"
    assert dataset["channel_names"] == {"0": "CT"}
    values = sorted(dataset["labels"].values())
    assert dataset["labels"]["background"] == 0
    assert values == list(range(len(values))), f"labels must be consecutive from 0: {values}"
    assert dataset["numTraining"] == len(dataset["training"])
    for entry in dataset["training"]:
        image = os.path.join(images, entry["image"])
        label = os.path.join(labels, entry["label"])
        assert entry["image"].startswith("./") and entry["image"].endswith("_0000.nii"), entry
        assert entry["label"] == entry["image"][:-len("_0000.nii")] + ".nii", entry
        img, lbl = nib.load(image), nib.load(label)
        assert img.shape == lbl.shape
        assert np.allclose(img.affine, lbl.affine)
        assert set(np.unique(np.asarray(lbl.dataobj))) <= set(values)


def main():
    ws = Workspace()
    try:
        images, labels = ws.path("Images"), ws.path("Labels")
        values = sum((["--value", f"{k}={v}"] for k, v in EXPORT_VALUES.items()), [])
        report = run("export", "nifti", ws.path("case.kiv"), "--images", images, "--labels", labels, *values)
        assert "Note: dataset.json not found" in report, report

        img = nib.load(os.path.join(images, "case_0000.nii"))
        lbl = nib.load(os.path.join(labels, "case.nii"))
        assert img.shape == (WIDTH, HEIGHT, DEPTH) and lbl.shape == img.shape, (img.shape, lbl.shape)
        assert img.get_data_dtype() == np.float32 and lbl.get_data_dtype() == np.uint8
        sx, sy, sz = SPACING
        affine = np.array([[-sx, 0, 0, (WIDTH - 1) * sx], [0, sy, 0, 0], [0, 0, sz, 0], [0, 0, 0, 1]])
        assert int(img.header["sform_code"]) == 1 and int(img.header["qform_code"]) == 0
        assert np.allclose(img.affine, affine, atol=1e-6), img.affine
        assert np.allclose(lbl.affine, affine, atol=1e-6), lbl.affine

        # File voxel (i, j, k) holds volume voxel (i, height - 1 - j, k).
        expected_image = ws.voxels[:, ::-1, :].transpose(2, 1, 0)
        assert np.array_equal(np.asarray(img.dataobj), expected_image)
        label_of = {0: 0, 1: 1, 2: 2, 44: 3}
        expected_label = np.vectorize(label_of.get)(ws.labels)[:, ::-1, :].transpose(2, 1, 0)
        assert np.array_equal(np.asarray(lbl.dataobj), expected_label)
        # The same voxel through the affine: file (i, j, k) sits at ((width-1-i)*sx, j*sy, k*sz).
        assert np.allclose(img.affine @ [2, 3, 4, 1], [(WIDTH - 3) * sx, 3 * sy, 4 * sz, 1])

        with open(os.path.join(images, "dataset.json"), encoding="utf-8") as f:
            dataset = json.load(f)
        assert dataset["labels"] == {"background": 0, **EXPORT_VALUES}, dataset["labels"]
        assert dataset["training"] == [{"image": "./case_0000.nii", "label": "./case.nii"}]
        check_nnunet_layout(images, labels, dataset)

        # A group name with a quote and a backslash still gives valid JSON; the warnings about the
        # changed labels stop the run unless --yes is given.
        run("import", "labels", ws.path("src_labels"), ws.path("case.kiv"), "--out", ws.path("case.kiv"),
            "--value", f"{QUOTED}=9", "--mode", "outside")
        values += ["--value", f"{QUOTED}=4"]
        run("export", "nifti", ws.path("case.kiv"), "--images", images, "--labels", labels, *values, expect=2)
        assert not os.path.exists(os.path.join(images, "case_0001_0000.nii"))
        run("export", "nifti", ws.path("case.kiv"), "--images", images, "--labels", labels, *values, "--yes")
        with open(os.path.join(images, "dataset.json"), encoding="utf-8") as f:
            dataset = json.load(f)
        assert dataset["labels"][QUOTED] == 4, dataset["labels"]
        assert dataset["numTraining"] == 2
        check_nnunet_layout(images, labels, dataset)
    finally:
        ws.close()
    print("nifti peer: ok")


if __name__ == "__main__":
    main()
