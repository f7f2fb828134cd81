// What ImageIO's files share: the containers it reads and writes.
#pragma once

// The container a path's suffix names.
enum ImageContainer { NoContainer, Jpeg, Tiff };

// An orientation code a file may state, else 1 (upright).
inline int validOrientation(int orientation)
{
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}
