#pragma once
// The straight line between two nodes: (x - x1) ((y2 - y1) / (x2 - x1)) + y1, the slope rounded
// on its own first. Every linear interpolation of the tool (latitude, albedo, ozone column,
// map cells) is this one formula, so that its fast and its plain forms round alike.

namespace o3avk::numeric {

inline double line_slope(double y1, double y2, double width) { return (y2 - y1) / width; }

inline double line_value(double offset, double slope, double y1) { return offset * slope + y1; }

// The value at x, given `offset` = x - x1 and `width` = x2 - x1.
inline double straight_line(double offset, double width, double y1, double y2) {
  return line_value(offset, line_slope(y1, y2, width), y1);
}

}  // namespace o3avk::numeric
