// Result codes shared across the player: 0 success, small negatives for failures.
#pragma once

namespace mirvak {

enum Status : int {
    kOk = 0,
    kFailed = -1,
    kMissingArgument = -2,
    kCannotOpen = -3,
    kCannotWrite = -4,
    kOutOfMemory = -5,
    kNotInArchive = -6,
    kWrongSignature = -7,
    kNameMissing = -8,
    kEmptyStore = -10,
    kFullStore = -11,
    kUnsupportedDepth = -13,
    kMorphTargetMesh = -14,
    kSceneCannotOpen = -16,
    kObjectCannotOpen = -17,
};

}  // namespace mirvak
