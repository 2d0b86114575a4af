// Drawing an image scaled into a rectangle, under the current transformation: one pixman
// composite whose source transform maps destination pixels back to image pixels.
#include <algorithm>
#include <cmath>

#include "platform/quartz/internal.h"

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
  if (!c || !image) return;
  double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  if (!(w > 0 && h > 0)) return;  // NaN too

  // Image pixel (u, v), v downward, lands at user (x + u·sx, y + h − v·sy): the first row on top.
  const quartz::Matrix m = quartz::DeviceMatrix(c);
  const double sx = w / double(image->width), sy = h / double(image->height);
  const double top = y + h;
  pixman_f_transform forward;
  pixman_f_transform_init_identity(&forward);
  forward.m[0][0] = m.a * sx;
  forward.m[0][1] = -m.c * sy;
  forward.m[0][2] = m.a * x + m.c * top + m.tx;
  forward.m[1][0] = m.b * sx;
  forward.m[1][1] = -m.d * sy;
  forward.m[1][2] = m.b * x + m.d * top + m.ty;

  // Device bounding box of the image's corners, clipped to the port.
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  const double cu[4] = {0, double(image->width), double(image->width), 0};
  const double cv[4] = {0, 0, double(image->height), double(image->height)};
  for (int k = 0; k < 4; ++k) {
    const double px = forward.m[0][0] * cu[k] + forward.m[0][1] * cv[k] + forward.m[0][2];
    const double py = forward.m[1][0] * cu[k] + forward.m[1][1] * cv[k] + forward.m[1][2];
    if (!std::isfinite(px) || !std::isfinite(py)) return;
    minX = std::min(minX, px);
    maxX = std::max(maxX, px);
    minY = std::min(minY, py);
    maxY = std::max(maxY, py);
  }
  const double width = c->width, height = c->height;
  const quartz::Box box{int(std::floor(std::clamp(minX, 0.0, width))), int(std::floor(std::clamp(minY, 0.0, height))),
                        int(std::ceil(std::clamp(maxX, 0.0, width))), int(std::ceil(std::clamp(maxY, 0.0, height)))};
  if (box.Empty()) return;

  // Destination pixels are counted from the box's corner, which keeps the inverse's translation
  // small enough for pixman's 16.16 fixed point.
  pixman_f_transform inverse;
  if (!pixman_f_transform_invert(&inverse, &forward)) return;  // scaled to nothing
  for (int row = 0; row < 2; ++row)
    inverse.m[row][2] += inverse.m[row][0] * box.x1 + inverse.m[row][1] * box.y1;
  pixman_transform transform;
  if (!pixman_transform_from_pixman_f_transform(&transform, &inverse)) return;

  pixman_image_set_transform(image->pixels, &transform);
  pixman_image_composite32(PIXMAN_OP_OVER, image->pixels, nullptr, c->target, 0, 0, 0, 0, box.x1, box.y1,
                           box.x2 - box.x1, box.y2 - box.y1);
  quartz::MarkDirty(c, box);
}
