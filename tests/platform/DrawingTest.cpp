/*
 * Each test drives the platform layer's GDI calls through the shown Win32 functions and checks the
 * resulting pixels, return values and error codes. The Canvas helper gives a test a memory DC with
 * a white 32-bit bitmap. Its Pixel method reads the bitmap back top-down, one 0x00RRGGBB word per
 * pixel, so the checks can compare plain hex values. Dib and BitfieldsDib build raw bitmap
 * resources byte by byte. The tests install those bytes through platform::OverrideResource before
 * LoadBitmapW decodes them. Tests that change the machine profile, or the flag that hides layered
 * windows, rely on the MachineTest fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windowing/Screen.h"
#include "platform/Win32.h"
#include "tests/support/MachineFixture.h"

namespace {

using DrawingTest = testsupport::MachineTest;

// A memory DC with a w x h bitmap, filled white.
struct Canvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    // The compatible bitmap is selected into the DC straight away and the DC's own default bitmap
    // is kept in previous, so the destructor can hand the DC its default back.
    Canvas(int w, int h) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        previous = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        HBRUSH white = CreateSolidBrush(0xFFFFFF);
        FillRect(dc, &all, white);
        DeleteObject(white);
    }
    // The default is selected back before the bitmap is deleted, so the bitmap is no longer held
    // by a DC when it is freed. The live-object count checked at the end of the fill test depends
    // on this order.
    ~Canvas() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // The method copies every row from 0 down to y, four bytes per pixel and row stride w, then
    // indexes into that copy. For example, Pixel(3, 2, 4) reads 12 words and returns word 11. The
    // w passed in must be the bitmap's real width, or the index lands on the wrong pixel.
    std::uint32_t Pixel(int x, int y, int w) const {
        std::vector<std::uint32_t> bits(static_cast<size_t>(w) * (y + 1));
        GetBitmapBits(bitmap, static_cast<LONG>(bits.size() * 4), bits.data());
        return bits[static_cast<size_t>(y) * w + x];
    }
};

TEST_F(DrawingTest, FillConvertsColorrefToFramePixelsAndClips) {
    // The object count is taken before the canvas scope opens and checked after it closes. Every
    // brush, bitmap and DC made inside must therefore be deleted by then.
    size_t before = platform::LiveGdiObjects();
    {
        Canvas canvas(4, 3);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT area{2, 1, 10, 10};  // runs past the bitmap
        // The rectangle reaches past the 4 x 3 bitmap. FillRect still reports 1 and paints only
        // the part inside, so pixels (2,1) through (3,2) turn red while (1,1) stays white.
        EXPECT_EQ(FillRect(canvas.dc, &area, red), 1);
        DeleteObject(red);
        EXPECT_EQ(canvas.Pixel(1, 1, 4), 0xFFFFFFu);
        EXPECT_EQ(canvas.Pixel(2, 1, 4), 0xFF0000u);  // 0x00RRGGBB
        EXPECT_EQ(canvas.Pixel(3, 2, 4), 0xFF0000u);
        EXPECT_EQ(GetPixel(canvas.dc, 3, 2), RGB(255, 0, 0));
        // A system colour brush (COLOR_x + 1) works as a handle too.
        RECT corner{0, 0, 1, 1};
        // The system colour index plus one is cast to a brush handle. FillRect accepts it in place
        // of a real brush, and here it paints button-face grey.
        FillRect(canvas.dc, &corner, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
        EXPECT_EQ(canvas.Pixel(0, 0, 4), 0xF0F0F0u);
    }
    EXPECT_EQ(platform::LiveGdiObjects(), before);
}

TEST_F(DrawingTest, BitBltClipsAgainstSourceAndDestination) {
    struct Case {
        int x, y, w, h, sx, sy;
        int probeX, probeY;
        std::uint32_t expected;
    } cases[] = {
        {0, 0, 2, 2, 0, 0, 1, 1, 0x0000FF},    // plain copy
        {3, 3, 5, 5, 0, 0, 3, 3, 0x0000FF},    // runs off the destination
        {-1, -1, 3, 3, 0, 0, 0, 0, 0x0000FF},  // starts before it
        {0, 0, 4, 4, 1, 1, 0, 0, 0x0000FF},    // source rest only (2 x 2 source)
        {0, 0, 4, 4, 1, 1, 2, 2, 0xFFFFFF},    // beyond the source: untouched
        {2, 2, 2, 2, -2, -2, 2, 2, 0xFFFFFF},  // outside the source: nothing
    };
    // A fresh 4 x 4 white target and a 2 x 2 all-blue source are made for each case, so no case
    // sees pixels left over from another.
    for (const Case& c : cases) {
        Canvas target(4, 4), source(2, 2);
        RECT all{0, 0, 2, 2};
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(source.dc, &all, blue);
        DeleteObject(blue);
        EXPECT_TRUE(BitBlt(target.dc, c.x, c.y, c.w, c.h, source.dc, c.sx, c.sy, SRCCOPY));
        EXPECT_EQ(target.Pixel(c.probeX, c.probeY, 4), c.expected) << c.x << "," << c.y << " from " << c.sx;
    }
    // BitBlt reports failure when both DCs are null.
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
}

// A 2 x 1 source (black, white) stretched to 8 x 1: nearest-neighbour gives
// two solid halves; HALFTONE keeps the ends and ramps between them, and never
// reads past the source rectangle (a red pixel lies just beyond it).
TEST_F(DrawingTest, StretchBltHalftoneBlendsInsideTheSourceRectangle) {
    // The source is three pixels wide, but StretchBlt reads only the first two. The red third
    // pixel shows up only if a blend reads beyond the source rectangle.
    Canvas source(3, 1);
    SetPixel(source.dc, 0, 0, RGB(0, 0, 0));
    SetPixel(source.dc, 1, 0, RGB(255, 255, 255));
    SetPixel(source.dc, 2, 0, RGB(255, 0, 0));
    struct Case {
        int mode;
        std::uint32_t expected[8];
    } cases[] = {
        {COLORONCOLOR, {0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {HALFTONE, {0, 0, 0x202020, 0x606060, 0x9F9F9F, 0xDFDFDF, 0xFFFFFF, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        Canvas target(8, 1);
        // SetStretchBltMode returns the previous mode. A new DC starts in BLACKONWHITE, so that is
        // what each fresh target reports.
        EXPECT_EQ(SetStretchBltMode(target.dc, c.mode), BLACKONWHITE);
        EXPECT_EQ(GetStretchBltMode(target.dc), c.mode);
        EXPECT_TRUE(StretchBlt(target.dc, 0, 0, 8, 1, source.dc, 0, 0, 2, 1, SRCCOPY));
        for (int x = 0; x < 8; ++x) EXPECT_EQ(target.Pixel(x, 0, 8), c.expected[x]) << "mode " << c.mode << " x " << x;
    }
    // A null DC, or a mode value the call does not know, makes it return 0.
    EXPECT_EQ(SetStretchBltMode(nullptr, HALFTONE), 0);
    Canvas other(1, 1);
    EXPECT_EQ(SetStretchBltMode(other.dc, 9), 0);
}

// A bitmap is in one memory DC at a time: a second selection fails and
// leaves that DC drawing where it drew, until the first DC lets it go.
TEST_F(DrawingTest, BitmapIsSelectedIntoOneDcAtATime) {
    Canvas first(4, 4);
    HDC second = CreateCompatibleDC(nullptr);
    HGDIOBJ secondDefault = GetCurrentObject(second, OBJ_BITMAP);
    SetLastError(0);
    // SelectObject returns null here because first.dc still holds the bitmap.
    EXPECT_EQ(SelectObject(second, first.bitmap), nullptr);
    EXPECT_EQ(GetCurrentObject(second, OBJ_BITMAP), secondDefault);
    // Selecting it again into the DC that holds it is fine.
    EXPECT_EQ(SelectObject(first.dc, first.bitmap), first.bitmap);
    // Released by selecting the DC's own bitmap back...
    SelectObject(first.dc, first.previous);
    EXPECT_EQ(SelectObject(second, first.bitmap), secondDefault);
    SelectObject(second, secondDefault);
    // ...or by deleting the DC that holds it.
    HDC third = CreateCompatibleDC(nullptr);
    // A new DC may take the bitmap once first.dc has released it. The call returns the new DC's
    // own default bitmap.
    HGDIOBJ thirdDefault = SelectObject(third, first.bitmap);
    ASSERT_NE(thirdDefault, nullptr);
    EXPECT_EQ(SelectObject(second, first.bitmap), nullptr);
    // Deleting the DC that holds the bitmap frees it for selection into second.
    DeleteDC(third);
    EXPECT_NE(SelectObject(second, first.bitmap), nullptr);
    SelectObject(second, secondDefault);
    DeleteDC(second);
    SelectObject(first.dc, first.bitmap);  // the canvas puts its default back
}

TEST_F(DrawingTest, DibSectionRowsAreBottomUpAndBitsTopDown) {
    BITMAPINFO info{};
    // The header has size 40, width 3, a positive height of 2, one plane and 32 bits. A positive
    // height means rows are stored bottom-up, so screen row 0 is the second stored row and starts
    // at word 3.
    info.bmiHeader = {40, 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bits, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, dib);
    SetPixel(dc, 0, 0, RGB(1, 2, 3));                            // top row
    EXPECT_EQ(static_cast<std::uint32_t*>(bits)[3], 0x010203u);  // the second stored row
    std::uint32_t topDown[6] = {};
    // GetBitmapBits returns the rows top-down. 3 x 2 pixels at four bytes each make 24 bytes, and
    // word 0 is the pixel just set.
    EXPECT_EQ(GetBitmapBits(dib, sizeof topDown, topDown), 24);
    EXPECT_EQ(topDown[0], 0x010203u);
    BITMAP header{};
    EXPECT_EQ(GetObjectW(dib, sizeof header, &header), static_cast<int>(sizeof header));
    EXPECT_EQ(header.bmBitsPixel, 32);
    EXPECT_EQ(header.bmHeight, 2);
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(dib);
}

// A bitmap resource: BITMAPINFOHEADER, palette, rows (bottom-up, 4-byte aligned).
std::string Dib(int width, int height, int bits, const std::vector<std::uint32_t>& palette,
                const std::vector<unsigned char>& rows) {
    // The header follows the BITMAPINFOHEADER layout: size at 0, width at 4, height at 8, planes
    // at 12, bit count at 14, and colours used at 32. Compression is left at zero, which means
    // BI_RGB.
    std::string out(40, '\0');
    auto put32 = [&](size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(width));
    put32(8, static_cast<std::uint32_t>(height));
    out[12] = 1;
    out[14] = static_cast<char>(bits);
    put32(32, static_cast<std::uint32_t>(palette.size()));
    for (std::uint32_t color : palette) out.append(reinterpret_cast<const char*>(&color), 4);
    // Rows are appended exactly as the caller gives them. The caller must supply any padding to
    // four bytes.
    out.append(reinterpret_cast<const char*>(rows.data()), rows.size());
    return out;
}

TEST_F(DrawingTest, BitmapResourcesOfEveryDepthBecome32Bit) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t topLeft, bottomRight;  // expected 0x00RRGGBB
    } cases[] = {
        {"24-bit", Dib(2, 2, 24, {}, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}), 0x0000FF, 0x00FF00},
        {"32-bit", Dib(1, 2, 32, {}, {1, 2, 3, 0, 4, 5, 6, 0}), 0x060504, 0x030201},
        {"8-bit", Dib(2, 1, 8, {0x112233, 0x445566}, {1, 0, 0, 0}), 0x445566, 0x112233},
        {"1-bit", Dib(2, 1, 1, {0x000000, 0xFFFFFF}, {0x40, 0, 0, 0}), 0x000000, 0xFFFFFF},
        {"file form", "BM" + std::string(12, '\0') + Dib(1, 1, 24, {}, {9, 8, 7, 0}), 0x070809, 0x070809},
    };
    for (const Case& c : cases) {
        platform::OverrideResource(RT_BITMAP(), MAKEINTRESOURCEW(500), c.bytes);
        HBITMAP bitmap = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(500));
        ASSERT_NE(bitmap, nullptr) << c.name;
        BITMAP header{};
        GetObjectW(bitmap, sizeof header, &header);
        std::vector<std::uint32_t> pixels(static_cast<size_t>(header.bmWidth) * header.bmHeight);
        GetBitmapBits(bitmap, static_cast<LONG>(pixels.size() * 4), pixels.data());
        // GetBitmapBits returns rows top-down, so front() is the top-left pixel and back() the
        // bottom-right, whatever the resource's stored row order.
        EXPECT_EQ(pixels.front(), c.topLeft) << c.name;
        EXPECT_EQ(pixels.back(), c.bottomRight) << c.name;
        DeleteObject(bitmap);
    }
    // The cases that must fail are a resource shorter than its header, rows too few for a 100 x
    // 100 image, and a bit depth of 7.
    for (const std::string& bad :
         {std::string("short"), Dib(100, 100, 24, {}, {1, 2, 3}), Dib(1, 1, 7, {}, {0, 0, 0, 0})}) {
        platform::OverrideResource(RT_BITMAP(), MAKEINTRESOURCEW(500), bad);
        EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(500)), nullptr);
    }
    // Resource 501 was never installed, so the load fails with ERROR_RESOURCE_NAME_NOT_FOUND.
    EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(501)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

// A 16-bit BI_BITFIELDS bitmap of one red pixel (5-6-5 masks) whose header is `headerSize` bytes long; the masks
// stand after a 40-byte header and inside a longer one.
std::string BitfieldsDib(std::uint32_t headerSize) {
    std::string out(headerSize, '\0');
    auto put32 = [&](size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
    put32(0, headerSize);
    put32(4, 1);
    put32(8, 1);
    out[12] = 1;
    out[14] = 16;
    put32(16, BI_BITFIELDS);
    const std::uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    // A 40-byte header holds no masks, so the three masks are appended after it, as a colour table
    // would be.
    if (headerSize == 40) out.append(reinterpret_cast<const char*>(masks), sizeof masks);
    // In a longer header, each mask is written at 40, 44 and 48 only while it fits. A 52-byte
    // header therefore holds all three. A header of 41 to 51 bytes holds fewer than three, and at
    // 41 to 43 bytes it holds none.
    for (size_t i = 0; i < 3 && 40 + 4 * i + 4 <= headerSize; ++i) put32(40 + 4 * i, masks[i]);
    // 0xF800 fills the 5-bit red mask and leaves green and blue zero, so the decoded pixel is
    // 0xFF0000.
    out.append("\x00\xF8\x00\x00", 4);  // the pixel 0xF800, padded to four bytes
    return out;
}

// Masks are read only where the header holds them: a header of 41 to 51 bytes ends inside them and is refused
// (the decoder once read the masks past such a header, beyond the resource's end).
TEST_F(DrawingTest, BitfieldsMasksAreReadOnlyWhereTheHeaderHoldsThem) {
    for (std::uint32_t headerSize : {40u, 52u, 56u, 108u}) {
        platform::OverrideResource(RT_BITMAP(), MAKEINTRESOURCEW(500), BitfieldsDib(headerSize));
        HBITMAP bitmap = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(500));
        ASSERT_NE(bitmap, nullptr) << headerSize;
        std::uint32_t pixel = 0;
        GetBitmapBits(bitmap, sizeof pixel, &pixel);
        EXPECT_EQ(pixel, 0xFF0000u) << headerSize;
        DeleteObject(bitmap);
    }
    for (std::uint32_t headerSize = 41; headerSize <= 51; ++headerSize) {
        platform::OverrideResource(RT_BITMAP(), MAKEINTRESOURCEW(500), BitfieldsDib(headerSize));
        EXPECT_EQ(LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(500)), nullptr) << headerSize;
    }
}

TEST_F(DrawingTest, MetricsFollowTheMachineProfile) {
    machine.profile().dpi = 144;
    machine.profile().screenWidth = 1280;
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 144);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    struct Case {
        int number, numerator, denominator, expected;
    } cases[] = {{14, 144, 96, 21}, {-7, 3, 2, -11}, {7, 3, 2, 11}, {5, 1, 0, -1}, {0x7FFFFFFF, 2, 1, -1}};
    // MulDiv rounds half away from zero: 14 * 144 / 96 = 21 exactly, and -7 * 3 / 2 = -10.5
    // becomes -11. A zero denominator gives -1. So does 0x7FFFFFFF * 2, whose result does not fit
    // in an int.
    for (const Case& c : cases) EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected);
}

TEST_F(DrawingTest, LayeredWindowsNeedTheStyleAndCanGoMissing) {
    HWND plain = CreateWindowExW(0, L"button", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND layered = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, L"button", L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0,
                                   nullptr, nullptr, nullptr, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP image = CreateCompatibleBitmap(dc, 2, 2);
    std::uint32_t pixels[4] = {0x80404040u, 0x80404040u, 0, 0xFF112233u};
    SetBitmapBits(image, sizeof pixels, pixels);
    HGDIOBJ previous = SelectObject(dc, image);
    POINT position{5, 6}, origin{0, 0};
    SIZE size{2, 2};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // The plain popup lacks WS_EX_LAYERED, so UpdateLayeredWindow refuses it.
    EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, &position, &size, dc, &origin, 0, &blend, ULW_ALPHA));
    EXPECT_TRUE(UpdateLayeredWindow(layered, nullptr, &position, &size, dc, &origin, 0, &blend, ULW_ALPHA));
    EXPECT_EQ(platform::LayeredWindowUpdates(layered), 1u);
    platform::Image screen = platform::ComposeScreen();
    EXPECT_EQ(screen.At(6, 7), 0x112233u);                // opaque pixel
    EXPECT_EQ(screen.At(7, 6), platform::kDesktopPixel);  // alpha 0 leaves the desktop
    std::uint32_t blended = screen.At(5, 6);              // 0x40 + desktop * 127 / 255
    // The test takes the desktop's red channel to be 0x3A. With the pixel's alpha of 0x80, the
    // desktop keeps 127/255 of that channel.
    EXPECT_EQ(blended >> 16, 0x40u + (0x3Au * 127) / 255);
    HMODULE user32 = LoadLibraryW(L"USER32.DLL");
    EXPECT_NE(GetProcAddress(user32, "UpdateLayeredWindow"), nullptr);
    // With layered windows marked missing, GetProcAddress finds no UpdateLayeredWindow, and calls
    // to it fail. The flag is cleared straight afterwards.
    platform::SetLayeredWindowsMissing(true);
    EXPECT_EQ(GetProcAddress(user32, "UpdateLayeredWindow"), nullptr);
    EXPECT_FALSE(UpdateLayeredWindow(layered, nullptr, &position, &size, dc, &origin, 0, &blend, ULW_ALPHA));
    platform::SetLayeredWindowsMissing(false);
    EXPECT_EQ(LoadLibraryW(L"nothere.dll"), nullptr);
    SelectObject(dc, previous);
    DeleteObject(image);
    DeleteDC(dc);
    DestroyWindow(plain);
    DestroyWindow(layered);
}

TEST_F(DrawingTest, PngFilesAreCompleteImages) {
    platform::Image image;
    image.width = 3;
    image.height = 2;
    image.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0, 0xFFFFFF, 0x123456};
    std::string path = Host(L"C:\\shot.png");
    ASSERT_TRUE(platform::WritePng(image, path));
    std::string bytes = ReadHostFile(path);
    ASSERT_GT(bytes.size(), 24u);
    // Bytes 1 to 3 of the PNG signature spell "PNG". Width and height follow in IHDR as big-endian
    // words at 16 and 20, so bytes 19 and 23 are their low bytes, 3 and 2.
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<unsigned char>(bytes[19]), 3u);  // width in IHDR
    EXPECT_EQ(static_cast<unsigned char>(bytes[23]), 2u);
    platform::Image empty;
    // An image with no pixels is refused. So is a path whose folder does not exist.
    EXPECT_FALSE(platform::WritePng(empty, path + "2"));
    EXPECT_FALSE(platform::WritePng(image, Host(L"C:\\no\\such\\folder\\x.png")));
}

}  // namespace
