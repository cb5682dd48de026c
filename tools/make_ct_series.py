#!/usr/bin/python3
"""Writes a synthetic CT series (one DICOM file per slice) for tests and benchmarks.

Voxel values follow a fixed pattern so that a reader can be checked against them:
stored(x, y, z) = (x + 3*y + 7*z) % 4096 - 1024 for signed data, without the -1024 for unsigned.

Options that shape the edge cases: --shuffle writes the slices under names in random order,
--no-position N leaves out Image Position of slice N, --duplicate N gives slice N the position
of slice N-1, --window C W writes Window Center/Width texts as given.
"""
import argparse
import os
import random

import numpy as np
from pydicom.dataelem import RawDataElement
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.tag import Tag
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

CT_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.2"


def stored_values(columns, rows, z, signed):
    x = np.arange(columns, dtype=np.int64)[None, :]
    y = np.arange(rows, dtype=np.int64)[:, None]
    values = (x + 3 * y + 7 * z) % 4096
    return (values - 1024).astype(np.int16) if signed else values.astype(np.uint16)


def put_text(ds, tag, text):
    """Stores a DS text byte for byte, also one that is not a valid number."""
    value = text.encode("latin-1")
    if len(value) % 2:
        value += b" "
    ds[tag] = RawDataElement(Tag(tag), "DS", len(value), value, 0, False, True)


def make_slice(args, z, study_uid, series_uid, frame_uid):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT_IMAGE_STORAGE
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = CT_IMAGE_STORAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID = study_uid
    ds.SeriesInstanceUID = series_uid
    ds.FrameOfReferenceUID = frame_uid
    ds.PatientName = "Synthetic^Phantom"
    ds.PatientID = "SYN0001"
    if args.modality:
        ds.Modality = args.modality
    ds.SeriesNumber = args.series_number
    ds.InstanceNumber = z + 1
    ds.ImageOrientationPatient = args.orientation.split("\\")  # written as given
    position_z = args.first_z + z * args.spacing
    if args.duplicate is not None and z == args.duplicate and z > 0:
        position_z -= args.spacing
    if z != args.no_position:
        ds.ImagePositionPatient = [-100.0, -120.0, position_z]
    ds.PixelSpacing = [args.row_spacing, args.column_spacing]
    ds.SliceThickness = args.spacing
    if args.slope is not None:
        put_text(ds, 0x00281053, args.slope)
    if args.intercept is not None:
        put_text(ds, 0x00281052, args.intercept)
    if args.window:
        put_text(ds, 0x00281050, args.window[0])
        put_text(ds, 0x00281051, args.window[1])
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = args.rows
    ds.Columns = args.columns
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0 if args.unsigned else 1
    ds.PixelData = stored_values(args.columns, args.rows, z, not args.unsigned).tobytes()
    return ds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="folder to write (created if missing)")
    parser.add_argument("--rows", type=int, default=64)
    parser.add_argument("--columns", type=int, default=64)
    parser.add_argument("--slices", type=int, default=10)
    parser.add_argument("--unsigned", action="store_true", help="unsigned 16-bit samples (default signed)")
    parser.add_argument("--slope", help="Rescale Slope text (absent when not given)")
    parser.add_argument("--intercept", help="Rescale Intercept text (absent when not given)")
    parser.add_argument("--window", nargs=2, metavar=("CENTER", "WIDTH"), help="Window Center and Width texts")
    parser.add_argument("--series-number", type=int, default=1)
    parser.add_argument("--modality", default="CT", help="empty text leaves Modality out")
    parser.add_argument("--orientation", default="1\\0\\0\\0\\1\\0")
    parser.add_argument("--spacing", type=float, default=2.5, help="slice distance along z")
    parser.add_argument("--first-z", type=float, default=-50.0)
    parser.add_argument("--row-spacing", type=float, default=0.7)
    parser.add_argument("--column-spacing", type=float, default=0.8)
    parser.add_argument("--shuffle", type=int, metavar="SEED", help="file names in random slice order")
    parser.add_argument("--no-position", type=int, metavar="N", help="slice N without Image Position")
    parser.add_argument("--duplicate", type=int, metavar="N", help="slice N at the position of slice N-1")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    names = list(range(args.slices))
    if args.shuffle is not None:
        random.Random(args.shuffle).shuffle(names)
    study_uid, series_uid, frame_uid = generate_uid(), generate_uid(), generate_uid()
    for z in range(args.slices):
        ds = make_slice(args, z, study_uid, series_uid, frame_uid)
        ds.save_as(os.path.join(args.out, "IM%05d.dcm" % names[z]), write_like_original=False)


if __name__ == "__main__":
    main()
