#!/usr/bin/python3
"""Writes the small Conv-based ONNX segmentation models the AI tests and benchmarks use.

usage: make_onnx_models.py OUTDIR

Every model maps input "image" to output "scores" (float32). Band models use a 1x1 convolution
whose three channels are 1 - 4v, 0 and 4v - 3, so a voxel of value v gets class 0 below 0.25,
class 2 above 0.75 and class 1 in between; the one-channel models pass v through (label 1 above
0.5). "conv" models use seeded random 3x3(x3) kernels for comparisons with numpy. A model whose
graph name is empty is shown under its file name.
"""

import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13


def band_weights(rank):
    w = np.array([-4.0, 0.0, 4.0], dtype=np.float32).reshape((3, 1) + (1,) * rank)
    b = np.array([1.0, 0.0, -3.0], dtype=np.float32)
    return w, b


def identity_weights(rank):
    return np.ones((1, 1) + (1,) * rank, dtype=np.float32), np.zeros(1, dtype=np.float32)


def random_weights(rank, out_channels, in_channels=1, kernel=3, seed=7):
    rng = np.random.default_rng(seed)
    w = rng.uniform(-1.0, 1.0, size=(out_channels, in_channels) + (kernel,) * rank).astype(np.float32)
    b = rng.uniform(-0.5, 0.5, size=out_channels).astype(np.float32)
    return w, b


def conv_node(name, x, y, w, b, inits):
    inits.append(numpy_helper.from_array(w, name + "_w"))
    inits.append(numpy_helper.from_array(b, name + "_b"))
    k = w.shape[2:]
    pads = [s // 2 for s in k] * 2
    return helper.make_node("Conv", [x, name + "_w", name + "_b"], [y], kernel_shape=list(k), pads=pads)


def save(path, graph_name, in_shape, out_shape, layers):
    """layers: list of (w, b) convolutions with a Relu between them."""
    inits, nodes = [], []
    current = "image"
    for i, (w, b) in enumerate(layers):
        last = i == len(layers) - 1
        out = "scores" if last else "conv%d" % i
        nodes.append(conv_node("conv%d" % i, current, out, w, b, inits))
        if not last:
            nodes.append(helper.make_node("Relu", [out], [out + "_relu"]))
            out += "_relu"
        current = out
    graph = helper.make_graph(
        nodes, graph_name or "unnamed",
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, in_shape)],
        [helper.make_tensor_value_info("scores", TensorProto.FLOAT, out_shape)],
        inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    model.graph.name = graph_name  # the checker wants a name; the format allows none
    onnx.save(model, path)


def save_passthrough(path, shape):
    """Output = 2 * input: its channel count is whatever the input brings."""
    two = numpy_helper.from_array(np.array(2.0, dtype=np.float32), "two")
    graph = helper.make_graph(
        [helper.make_node("Mul", ["image", "two"], ["scores"])], "unnamed",
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, shape)],
        [helper.make_tensor_value_info("scores", TensorProto.FLOAT, shape)], [two])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    model.graph.name = ""
    onnx.save(model, path)


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)

    # 3D models: [N, 1, D, H, W] -> [N, C, D, H, W]
    save(p("bands3d.onnx"), "bands3d", [1, 1, 16, 16, 16], [1, 3, 16, 16, 16], [band_weights(3)])
    save(p("bands3d_dynbatch.onnx"), "", ["N", 1, 16, 16, 16], ["N", 3, 16, 16, 16], [band_weights(3)])
    save(p("bands3d_batch2.onnx"), "", [2, 1, 16, 16, 16], [2, 3, 16, 16, 16], [band_weights(3)])
    save(p("single3d.onnx"), "", [1, 1, 16, 16, 16], [1, 1, 16, 16, 16], [identity_weights(3)])
    save(p("conv3d.onnx"), "conv3d", [1, 1, 8, 8, 8], [1, 2, 8, 8, 8], [random_weights(3, 2)])
    save(p("dynspatial3d.onnx"), "", [1, 1, "D", "H", "W"], [1, 3, "D", "H", "W"], [band_weights(3)])
    save_passthrough(p("dynchannel3d.onnx"), [1, "C", 16, 16, 16])
    save(p("nnunet3d.onnx"), "nnunet3d", [1, 1, 16, 16, 16], [1, 3, 16, 16, 16], [band_weights(3)])
    with open(p("nnunet3d_quorvel_nnunet.json"), "w") as f:
        json.dump({"quorvel_nnunet": 1, "crop_nonzero": True, "transpose_forward": [0, 1, 2],
                   "spacing_target_mm": [1.0, 1.0, 1.0], "normalization": "RescaleTo01",
                   "use_mask_for_norm": False}, f, indent=2)
    # Models for the benchmarks, closer to a real network's cost: two 3x3(x3) layers of 8
    # channels, then two classes.
    save(p("bench3d_64.onnx"), "bench3d", [1, 1, 64, 64, 64], [1, 2, 64, 64, 64],
         [random_weights(3, 8, seed=11), random_weights(3, 8, in_channels=8, seed=12),
          random_weights(3, 2, in_channels=8, kernel=1, seed=13)])
    save(p("bench2d_512.onnx"), "bench2d", ["N", 1, 512, 512], ["N", 2, 512, 512],
         [random_weights(2, 8, seed=14), random_weights(2, 8, in_channels=8, seed=15),
          random_weights(2, 2, in_channels=8, kernel=1, seed=16)])

    # 2D models: [N, 1, H, W] -> [N, C, H, W]
    save(p("bands2d.onnx"), "bands2d", [1, 1, 32, 32], [1, 3, 32, 32], [band_weights(2)])
    save(p("bands2d_dynbatch.onnx"), "", ["N", 1, 32, 32], ["N", 3, 32, 32], [band_weights(2)])
    save(p("bands2d_batch4.onnx"), "", [4, 1, 32, 32], [4, 3, 32, 32], [band_weights(2)])
    save(p("bands2d_256.onnx"), "bands2d_256", ["N", 1, 256, 256], ["N", 3, 256, 256], [band_weights(2)])
    save(p("single2d.onnx"), "", [1, 1, 32, 32], [1, 1, 32, 32], [identity_weights(2)])
    save(p("conv2d.onnx"), "conv2d", ["N", 1, 16, 16], ["N", 2, 16, 16], [random_weights(2, 2, seed=5)])

    # Shapes inference cannot use.
    save(p("line2d.onnx"), "", [1, 1, 1, 256], [1, 3, 1, 256], [band_weights(2)])
    save(p("rank3.onnx"), "", [1, 1, 16], [1, 3, 16], [band_weights(1)])
    save(p("huge3d.onnx"), "", [1, 1, 1024, 1024, 1024], [1, 3, 1024, 1024, 1024], [band_weights(3)])
    save(p("huge2d.onnx"), "", [1, 1, 65536, 65536], [1, 3, 65536, 65536], [band_weights(2)])
    with open(p("not_a_model.onnx"), "wb") as f:
        f.write(b"this is not a protobuf model\n")


if __name__ == "__main__":
    main()
