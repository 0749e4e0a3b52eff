// The bump-lighting effect and the choice of its kernel.
#pragma once

#include <cstdint>

#include "../tesk/common/CColor.h"

// The bump-lighting effect: a light image slides on two sine curves of the animation angle, is
// looked up through the slope of a height map, and scales the background's colour.

// The size of the frame and of each of the three images.
const int kEffectWidth = 640;
const int kEffectHeight = 480;

// The light image's slide for one angle, each product truncated toward zero; no slide for an
// infinite or NaN angle.
struct LightOffset {
  int x;  // 160 sin(angle), -160 to 160
  int y;  // 120 sin(2 angle), -120 to 120
};
LightOffset LightOffsetAt(float angle);

// The angle of the next frame: the step of 0.02 added in single precision. A step that reaches
// 8192 (first at frame 409,232) takes the angle back by a whole turn, computed in double precision,
// so that it stays in the last turn below 8192, where the step added is 0.02002 and the wrap moves
// the light by less than 0.00002 rad. Unwrapped, the step would drift further as the angle grew
// and from 2^19 add nothing: the picture would stand still. Below 8192 the angle is as before.
float NextAngle(float angle);
// The angle of frame `frame`, counting from 0: NextAngle applied that many times to 0 (0 for a
// negative frame). From the first wrap on the angles repeat exactly, so a frame after it is
// reduced by whole periods, and any frame number costs at most some 420,000 steps.
float AngleOfFrame(int64_t frame);

// Loads one of the effect's images, refusing any of another size than the frame's.
CColor* LoadEffectImage(const char* path);

// Renders one whole frame into `frame` (rows of `pitch` pixels) from the background, the light
// and the bump image, each 640 x 480. Reads only red of the light and the bump. The first call
// also chooses the kernel for this processor, once, and may take a few frames' time for it.
void RenderLightingInto(CColor* frame, int pitch, float angle, const CColor* background,
                        const CColor* light, const CColor* bump);
