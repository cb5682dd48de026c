AUTO_ROUTINE_FILE_V3
2
Liver 0
Tumour core 3
1
6
Threshold 1
0 1 100 300
Island 1
2 50
AI 2
0 1
./liver.onnx
3 1 2 0
Closing 1
2 1
Solidify 2
6 0
Smoothing 1
3 2
3
Simplify 1 50 0
Smooth 2 20 0
FillHoles 1 100 1
