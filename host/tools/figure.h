#pragma once
// The explanation page's figures, drawn at build time: a small canvas of antialiased lines,
// discs and rectangles, and the PNG file it is written as (our own zlib stream: fixed Huffman
// codes over LZ77 matches).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::page {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct Point {
    double x = 0, y = 0;
};

// An RGB image of width × height design pixels, drawn at scale device pixels per design pixel.
// Coordinates are in design pixels, y downwards.
class Canvas {
public:
    Canvas(int width, int height, int scale, Rgb background);

    void fillRect(double x, double y, double w, double h, Rgb colour);
    // A line through the points, with round joins and ends.
    void stroke(const std::vector<Point>& points, double width, Rgb colour);
    void disc(Point centre, double radius, Rgb colour);

    int pixelWidth() const { return m_width; }
    int pixelHeight() const { return m_height; }
    Rgb pixel(int x, int y) const;
    std::string png() const;

private:
    // Coverage in [0, 1] per device pixel of one shape, laid over the image in one colour.
    void paint(const std::vector<float>& coverage, Rgb colour);

    int m_width, m_height, m_scale;
    std::vector<std::uint8_t> m_rgb;
};

// A PNG file of 8-bit RGB pixels, rows top down.
std::string pngFile(int width, int height, const std::vector<std::uint8_t>& rgb);
// A zlib stream (RFC 1950) of the bytes.
std::string zlibStream(std::string_view bytes);

struct FigureImage {
    std::string name;
    int width = 0, height = 0;  // design pixels
    std::string png;            // drawn at twice the design size, for high-density screens
};

// The figures the page knows by name; an empty png for a name it does not know.
FigureImage drawFigure(std::string_view name);

}  // namespace kvt::page
