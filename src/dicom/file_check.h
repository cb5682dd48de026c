#pragma once
// A structural check of a DICOM file made before the DICOM library parses it. The library stops
// the whole process on files cut short inside their elements, so every file is walked here first:
// each element header and each defined length must fit in the file (and in its enclosing item
// or sequence), nested sequences and encapsulated fragments included. It also stops the process
// on some pixel descriptions (Samples per Pixel other than 1, 3 or 4; Bits Allocated 0) and on
// geometry or pixel elements whose VR does not fit the dictionary: files holding those are
// refused here too.

#include <string>

#include "dicom/file_bytes.h"

namespace dicom {

enum class CheckExtent {
    Header,     // everything before Pixel Data (7FE0,0010) and Pixel Data's own element header
    WholeFile,  // every element up to the end of the file, Pixel Data's value included
};

// True when the structure is intact over the given extent. Deflated data sets are refused: their
// elements cannot be checked without inflating them. The walk passes every top-level element, so
// it also hands out the Image Position (0020,0032) text when asked (empty when absent, trailing
// blanks and NULs removed), which spares placing a slice a second parse of its header.
bool CheckDicomStructure(FileBytes& file, CheckExtent extent, std::string* imagePosition = nullptr);

}  // namespace dicom
