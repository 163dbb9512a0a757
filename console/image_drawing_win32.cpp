/*
 * Both public calls go through UseImageView, which runs a callback under the view's lock with the
 * header block, pixels and drawn size. StretchViewInto paints that size 1:1 at (100, 100), and
 * MeasureView only turns it into a RECT. The assertions let the header block be passed to the
 * drawing call as a BITMAPINFO.
 */
#include "console/image_drawing.h"

#include <cstddef>

#include "console/image_view.h"

// StretchViewInto's cast to BITMAPINFO relies on these layouts matching, so a mismatch stops the
// build.
static_assert(sizeof(BITMAPINFOHEADER) == sizeof(ImageHeader), "same header layout");
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == offsetof(ImageHeader, biSizeImage),
              "same header layout");
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == offsetof(ImageHeader, biClrImportant),
              "same header layout");
static_assert(sizeof(RGBQUAD) == sizeof(PaletteEntry), "same palette entry layout");
static_assert(offsetof(BITMAPINFO, bmiColors) == offsetof(ImageHeaderBlock, palette),
              "the palette follows the header at once");

namespace {

enum { IMAGE_LEFT = 100, IMAGE_TOP = 100 };

void StretchViewInto(const ImageHeaderBlock* header, const unsigned char* pixels, int32_t width,
                     int32_t height, void* context) {
    // The drawing call's result is not used: a failed draw leaves the dialog as it was.
    StretchDIBits(static_cast<HDC>(context), IMAGE_LEFT, IMAGE_TOP, width, height, 0, 0, width,
                  height, pixels, reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS,
                  SRCCOPY);
}

void MeasureView(const ImageHeaderBlock*, const unsigned char*, int32_t width, int32_t height,
                 void* context) {
    RECT* drawn = static_cast<RECT*>(context);
    // A 256 x 288 view gives (100, 100) to (356, 388).
    SetRect(drawn, IMAGE_LEFT, IMAGE_TOP, IMAGE_LEFT + width, IMAGE_TOP + height);
}

}  // namespace

void DrawImage(HDC dc) {
    UseImageView(StretchViewInto, dc);
}

bool DrawnImageRectangle(RECT* drawn) {
    // When the view is absent or released, MeasureView is not called, drawn is left untouched and
    // the result is false.
    return UseImageView(MeasureView, drawn) != 0;
}
