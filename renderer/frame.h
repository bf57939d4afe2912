// The renderer's entry: one frame of a scene into the configured frame buffer.
#pragma once

namespace mirvak {

struct Scene;

// Evaluates the scene at its frameFraction and draws it. 0; -2 for a null scene.
int renderFrame(Scene* scene);

}  // namespace mirvak
