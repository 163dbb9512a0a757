// The finger image stays on the dialog through every repaint: an erasing invalidation of the whole
// dialog, another window laid over it and taken away, a minimise and restore. An operation started
// with the box unticked shows no new image, while a repaint still shows the last one.
#include <cstdio>
#include <vector>

#include "sim/fingers/finger_image.h"
#include "tests/e2e/console_rig.h"

namespace {

enum { IMAGE_LEFT = 100, IMAGE_TOP = 100 };

struct ImagePoint {
    int x, y;  // in the image; the client pixel is 100 further right and down
};
using ImagePoints = std::vector<ImagePoint>;
// The first two pixels of the top row and the last pixel of the picture.
const ImagePoints kCorners = {{0, 0}, {1, 0}, {255, 287}};

// The colour that pixel (x, y) of finger's image is drawn in: red 255, green and blue the value.
std::string DrawnColour(const sim::Bytes& packed, int x, int y) {
    int value = sim::PackedPixel(packed, static_cast<size_t>(x), static_cast<size_t>(y)) * 16;
    char colour[16];
    std::snprintf(colour, sizeof colour, "FF%02X%02X", value, value);
    return colour;
}

}  // namespace

class ImageRepaint : public ConsoleRig {
  protected:
    // Opens, and captures on the host with the box ticked or not; the finger that the module has.
    void Capture(bool showImage) {
        Ok(std::string("check 1015 ") + (showImage ? "1" : "0"));
        Ok("set 1009 -");
        Press(HOST_CAPTURE_BUTTON);
        ASSERT_EQ(WaitForStatus("采集特征点成功", OPERATION_LIMIT_MS), "采集特征点成功");
    }
    std::string Pixel(int x, int y) {
        return Ok("pixel " + std::to_string(IMAGE_LEFT + x) + " " + std::to_string(IMAGE_TOP + y));
    }
    // Whether the pixels at points show finger's image.
    void ExpectImageOf(uint32_t finger, const ImagePoints& points, const std::string& after) {
        sim::Bytes packed = sim::PackedFingerImage(finger);
        for (const ImagePoint& p : points)
            EXPECT_EQ(Pixel(p.x, p.y), DrawnColour(packed, p.x, p.y))
                << "client pixel (" << IMAGE_LEFT + p.x << "," << IMAGE_TOP + p.y << ") after "
                << after;
    }
};

TEST_F(ImageRepaint, TheImageSurvivesAnErasingRepaintACoveringWindowAndAMinimise) {
    StartModule({"--finger", "auto:3"});
    StartConsole();
    ASSERT_EQ(ClickForStatus(OPEN_BUTTON), "连接设备成功0");
    Capture(true);
    ExpectImageOf(3, kCorners, "the capture");
    for (const char* disturbance :
         {"erase-repaint", "erase-invalidate", "cover", "minimise-restore"}) {
        Ok(disturbance);
        ExpectImageOf(3, kCorners, disturbance);
        Screenshot(std::string("image-after-") + disturbance);
    }
}

TEST_F(ImageRepaint, WithTheBoxUntickedNoNewImageIsShownButARepaintShowsTheLast) {
    StartModule({"--finger", "auto:3"});
    StartConsole();
    ASSERT_EQ(ClickForStatus(OPEN_BUTTON), "连接设备成功0");
    Capture(true);
    // Pixels where finger 5's picture differs from finger 3's tell which of the two is shown.
    sim::Bytes three = sim::PackedFingerImage(3), five = sim::PackedFingerImage(5);
    ImagePoints telling;
    for (int y = 0; y < 288; y += 37)
        for (int x = 0; x < 256; x += 29)
            if (DrawnColour(three, x, y) != DrawnColour(five, x, y))
                telling.push_back({x, y});
    ASSERT_GE(telling.size(), 10u);
    ASSERT_EQ(Module("auto 5").rfind("ok", 0), 0u);
    Capture(false);
    ExpectImageOf(3, telling, "a capture with the box unticked");
    for (const char* repaint : {"erase-repaint", "erase-invalidate"}) {
        Ok(repaint);
        ExpectImageOf(3, telling, repaint);
    }
}
