/*
 * Draws the page's figures in memory and encodes them as PNG. A figure function lays shapes on a
 * Canvas; a shape is first turned into a coverage buffer with one value per device pixel, which
 * paint then blends into the image, so later shapes cover earlier ones. For output, pngFile
 * filters the rows, zlibStream compresses them through deflateFixed and BitWriter, and chunk
 * frames the result. Shapes take design pixels and scale them on entry, while the image and the
 * PNG are in device pixels.
 */
#include "host/tools/figure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace kvt::page {
namespace {

// Each device pixel's coverage is counted on a grid of subsamples × subsamples points.
constexpr int subsamples = 4;

// Projects the point onto the line and clamps t to the segment, so beyond an end the distance is
// to that end point; this is what makes stroke ends and joins round. A segment of zero length
// takes t = 0 and gives the distance to a, which disc relies on.
double squaredDistanceToSegment(double px, double py, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
    return ex * ex + ey * ey;
}

// ---- PNG and zlib ---------------------------------------------------------------------------

std::uint32_t crc32(std::string_view bytes) {
    // Built once, on the first call: entry n is the effect of shifting the byte n through the
    // bit-reversed polynomial, so the loop below handles a byte per step instead of a bit.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (char b : bytes) c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Both sums are reduced at each byte, so they stay below 65521 and fit the two 16-bit halves of
// the result. For the single byte 97, a and b both become 98 and the result is 0x00620062; empty
// input gives 1.
std::uint32_t adler32(std::string_view bytes) {
    std::uint32_t a = 1, b = 0;
    for (char c : bytes) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void putBigEndian(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

// Bits of a deflate stream: values least significant bit first, Huffman codes most
// significant bit first.
class BitWriter {
public:
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bit(value >> i & 1);
    }
    void code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) bit(code >> i & 1);
    }
    // Flushes a partly filled last byte, its unused high bits zero, and moves the buffer out. Call
    // it once, after the last symbol.
    std::string take() {
        if (m_count > 0) m_out += static_cast<char>(m_byte);
        m_byte = 0;
        m_count = 0;
        return std::move(m_out);
    }

private:
    // Fills the byte from bit 0 upwards; m_count stays between 0 and 7 from one call to the next.
    // The block header, bits(1, 1) then bits(1, 2), leaves 0b011 in the byte.
    void bit(std::uint32_t b) {
        m_byte |= static_cast<std::uint8_t>(b << m_count);
        if (++m_count == 8) {
            m_out += static_cast<char>(m_byte);
            m_byte = 0;
            m_count = 0;
        }
    }

    std::string m_out;
    std::uint8_t m_byte = 0;
    int m_count = 0;
};

// The fixed Huffman code of a literal/length symbol.
void literalLengthSymbol(BitWriter& w, int symbol) {
    // The four ranges are fixed by the deflate format and a decoder assumes them, so the bounds
    // and first codes must stay together. Symbol 65 becomes 0x71 in 8 bits; symbol 256, the end of
    // a block, is seven zero bits.
    if (symbol <= 143)
        w.code(0x30 + symbol, 8);
    else if (symbol <= 255)
        w.code(0x190 + symbol - 144, 9);
    else if (symbol <= 279)
        w.code(symbol - 256, 7);
    else
        w.code(0xC0 + symbol - 280, 8);
}

// Entry k belongs to symbol 257 + k: the smallest length it stands for and, in the table below,
// how many extra bits carry the rest.
constexpr int lengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int lengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The same scheme for distances, indexed by the distance code itself. The last code reaches 24577
// + 8191 = 32768, the window size.
constexpr int distanceBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int distanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Needs a length of 3 to 258 and a distance of 1 to 32768; a smaller value would run the searches
// below index 0. Length 20 at distance 100 finds k = 12 (base 19), so symbol 269 and 1 in two
// extra bits, then d = 13 (base 97), so code 13 and 3 in five extra bits.
void match(BitWriter& w, int length, int distance) {
    // Searching from the top gives length 258 its own symbol with no extra bits, not the one
    // before it, whose base is 227.
    int k = 28;
    while (lengthBase[k] > length) --k;
    literalLengthSymbol(w, 257 + k);
    w.bits(static_cast<std::uint32_t>(length - lengthBase[k]), lengthExtra[k]);
    int d = 29;
    while (distanceBase[d] > distance) --d;
    w.code(static_cast<std::uint32_t>(d), 5);
    w.bits(static_cast<std::uint32_t>(distance - distanceBase[d]), distanceExtra[d]);
}

// One deflate block with the fixed codes, over greedy LZ77 matches found by a hash of three
// bytes; the figures are mostly flat colour, which this packs to a few per cent.
std::string deflateFixed(std::string_view in) {
    constexpr int window = 32768, minMatch = 3, maxMatch = 258, maxChain = 64;
    constexpr std::size_t hashSize = 1 << 15;
    const auto n = static_cast<int>(in.size());
    auto byte = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(in[i])); };
    // Keeps 15 bits, matching hashSize. Different triples can share a hash, so candidates are
    // still compared byte by byte.
    auto hash = [&](int i) { return (byte(i) << 10 ^ byte(i + 1) << 5 ^ byte(i + 2)) & 0x7FFF; };
    // head holds the newest position for a hash and previous links each position to the one before
    // it with the same hash; -1 ends a chain.
    std::vector<int> head(hashSize, -1), previous(in.size(), -1);
    auto insert = [&](int i) {
        // The last two positions have no full triple, and hashing them would read past the end.
        if (i + minMatch > n) return;
        unsigned h = hash(i);
        previous[static_cast<std::size_t>(i)] = head[h];
        head[h] = i;
    };
    BitWriter w;
    w.bits(1, 1);  // the last block
    w.bits(1, 2);  // fixed Huffman codes
    for (int i = 0; i < n;) {
        int bestLength = 0, bestDistance = 0;
        if (i + minMatch <= n) {
            // Keeps the comparison inside the input. A match may run over its own start: ten equal
            // bytes become one literal and a match of length 9 at distance 1.
            int limit = std::min(maxMatch, n - i);
            int chain = 0;
            // Chains run from the nearest position to the farthest, so the walk can stop at the
            // first one outside the window. maxChain bounds the time spent on repetitive data, at
            // the price of perhaps missing a longer match.
            for (int j = head[hash(i)]; j >= 0 && i - j <= window && chain < maxChain;
                 j = previous[static_cast<std::size_t>(j)], ++chain) {
                int length = 0;
                while (length < limit && in[static_cast<std::size_t>(j + length)] ==
                                             in[static_cast<std::size_t>(i + length)])
                    ++length;
                // Strictly longer, so among equal lengths the nearest wins, which never needs more
                // distance bits.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = i - j;
                    if (length == limit) break;
                }
            }
        }
        if (bestLength >= minMatch) {
            match(w, bestLength, bestDistance);
            // Positions inside the match are entered too, so that later matches can start there.
            for (int k = 0; k < bestLength; ++k) insert(i + k);
            i += bestLength;
        } else {
            literalLengthSymbol(w, static_cast<int>(byte(i)));
            insert(i);
            ++i;
        }
    }
    literalLengthSymbol(w, 256);  // end of block
    return w.take();
}

// The length counts the data alone, but the checksum covers the type as well, hence the joined
// body.
void chunk(std::string& out, std::string_view type, std::string_view data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type) + std::string(data);
    out += body;
    putBigEndian(out, crc32(body));
}

// ---- Figures --------------------------------------------------------------------------------

// How the maximum drawdown is measured: on the capital after each closing trade (the steps),
// not on the floating equity while positions are held.
FigureImage drawdownFigure() {
    constexpr int width = 600, height = 220;
    constexpr double left = 22, right = 22, top = 14, bottom = 18;
    const Rgb white{255, 255, 255}, held{237, 243, 251}, grid{226, 230, 236}, axis{140, 149, 159},
        floating{150, 160, 172}, capital{31, 95, 191}, drawdown{208, 58, 58};
    // X maps 0 to 100 onto 22 to 578. Y maps capital 80 down to 44 onto 14 to 202, so higher
    // capital is higher up; capital 62 lands at 108. Values outside these ranges would fall in the
    // margins or off the canvas.
    auto X = [&](double t) { return left + t * (width - left - right) / 100.0; };
    auto Y = [&](double c) { return top + (80.0 - c) * (height - top - bottom) / 36.0; };
    auto at = [&](double t, double c) { return Point{X(t), Y(c)}; };

    // At scale 2 the PNG is 1200 × 440 pixels, while the returned FigureImage gives the design
    // size of 600 × 220.
    Canvas canvas(width, height, 2, white);
    // The four holding periods.
    for (auto [t0, t1] : {std::pair{5.0, 25.0}, {30.0, 55.0}, {60.0, 75.0}, {80.0, 95.0}})
        canvas.fillRect(X(t0), top, X(t1) - X(t0), height - top - bottom, held);
    for (double c : {50.0, 60.0, 70.0}) canvas.stroke({at(0, c), at(100, c)}, 1, grid);
    canvas.stroke({at(0, 44), at(100, 44)}, 1, axis);
    canvas.stroke({at(0, 44), at(0, 80)}, 1, axis);

    // Marked to market every bar: the second trade dips to 48 before it closes at 66.
    const double path[][2] = {{0, 50},  {5, 50},  {8, 53},  {11, 51}, {14, 49}, {17, 56}, {20, 62},
                              {23, 67}, {25, 70}, {30, 70}, {33, 66}, {36, 62}, {39, 57}, {42, 52},
                              {45, 48}, {48, 51}, {50, 55}, {52, 60}, {55, 66}, {60, 66}, {63, 63},
                              {66, 64}, {68, 61}, {70, 62}, {73, 59}, {75, 58}, {80, 58}, {83, 63},
                              {86, 60}, {89, 66}, {92, 72}, {95, 76}, {100, 76}};
    std::vector<Point> equity;
    for (const auto& p : path) equity.push_back(at(p[0], p[1]));
    canvas.stroke(equity, 1.5, floating);
    // The lowest floating value, which the drawdown does not see.
    std::vector<Point> ring;
    // Points 0 and 32 coincide, which closes the ring. The radius is added after the mapping, in
    // design pixels, so it stays round although the axes have different scales.
    for (int k = 0; k <= 32; ++k) {
        double a = k * 2 * M_PI / 32;
        ring.push_back({X(45) + 7 * std::cos(a), Y(48) + 7 * std::sin(a)});
    }
    canvas.stroke(ring, 1.5, floating);

    // The capital curve: a point at the start and at each closing trade.
    canvas.stroke({at(0, 50), at(25, 50), at(25, 70), at(55, 70), at(55, 66), at(75, 66),
                   at(75, 58), at(95, 58), at(95, 76), at(100, 76)},
                  2.5, capital);
    for (auto [t, c] :
         {std::pair{0.0, 50.0}, {25.0, 70.0}, {55.0, 66.0}, {75.0, 58.0}, {95.0, 76.0}})
        canvas.disc(at(t, c), 4, capital);

    // From the peak to the lowest point after it: the maximum drawdown.
    for (double t = 27; t < 78; t += 3)
        canvas.stroke({at(t, 70), at(std::min(t + 1.6, 78.0), 70)}, 1.5, drawdown);
    // The drop runs from the 70 reached at the first close to the 58 at the third, 12 in all. It
    // is drawn at 78, just right of that close, and leaves out the floating low of 48.
    canvas.stroke({at(78, 70), at(78, 58)}, 2.5, drawdown);
    canvas.stroke({Point{X(78) - 5, Y(70)}, Point{X(78) + 5, Y(70)}}, 2, drawdown);
    canvas.stroke({Point{X(78) - 5, Y(58)}, Point{X(78) + 5, Y(58)}}, 2, drawdown);
    return {"drawdown", width, height, canvas.png()};
}

}  // namespace

// m_rgb is sized from m_width and m_height, so these must stay declared before it.
Canvas::Canvas(int width, int height, int scale, Rgb background)
    : m_width(width * scale),
      m_height(height * scale),
      m_scale(scale),
      m_rgb(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 3) {
    for (std::size_t i = 0; i < m_rgb.size(); i += 3) {
        m_rgb[i] = background.r;
        m_rgb[i + 1] = background.g;
        m_rgb[i + 2] = background.b;
    }
}

// Takes device pixels, unlike the drawing methods, and does not check them: x and y must lie
// inside pixelWidth and pixelHeight.
Rgb Canvas::pixel(int x, int y) const {
    std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                     static_cast<std::size_t>(x)) *
                    3;
    return {m_rgb[i], m_rgb[i + 1], m_rgb[i + 2]};
}

// Expects one coverage value per device pixel, in row order. Each channel moves towards the colour
// by the coverage: 255 towards 31 at 0.25 becomes 199.
void Canvas::paint(const std::vector<float>& coverage, Rgb colour) {
    for (std::size_t p = 0; p < coverage.size(); ++p) {
        float a = coverage[p];
        if (a <= 0) continue;
        auto mix = [&](std::uint8_t& c, std::uint8_t to) {
            c = static_cast<std::uint8_t>(std::lround(c + (to - c) * a));
        };
        mix(m_rgb[p * 3], colour.r);
        mix(m_rgb[p * 3 + 1], colour.g);
        mix(m_rgb[p * 3 + 2], colour.b);
    }
}

// Coverage is the exact area of a pixel under the rectangle, its overlap in x times that in y. A
// left edge at 10.25 with scale 2 falls at 20.5, so pixel column 20 gets half. The loops are
// clipped to the image.
void Canvas::fillRect(double x, double y, double w, double h, Rgb colour) {
    const double x0 = x * m_scale, x1 = (x + w) * m_scale, y0 = y * m_scale, y1 = (y + h) * m_scale;
    std::vector<float> coverage(static_cast<std::size_t>(m_width) *
                                static_cast<std::size_t>(m_height));
    for (int py = std::max(0, static_cast<int>(y0));
         py < std::min(m_height, static_cast<int>(std::ceil(y1))); ++py) {
        double cy = std::min(y1, py + 1.0) - std::max(y0, static_cast<double>(py));
        for (int px = std::max(0, static_cast<int>(x0));
             px < std::min(m_width, static_cast<int>(std::ceil(x1))); ++px) {
            double cx = std::min(x1, px + 1.0) - std::max(x0, static_cast<double>(px));
            coverage[static_cast<std::size_t>(py) * static_cast<std::size_t>(m_width) +
                     static_cast<std::size_t>(px)] = static_cast<float>(std::max(0.0, cx * cy));
        }
    }
    paint(coverage, colour);
}

void Canvas::stroke(const std::vector<Point>& points, double width, Rgb colour) {
    std::vector<float> coverage(static_cast<std::size_t>(m_width) *
                                static_cast<std::size_t>(m_height));
    const double r = width * m_scale / 2, r2 = r * r;
    // The second condition lets a single point through once, with b equal to a, which draws a dot.
    // An empty list draws nothing.
    for (std::size_t k = 0; k + 1 < points.size() || (k == 0 && points.size() == 1); ++k) {
        Point a{points[k].x * m_scale, points[k].y * m_scale};
        Point b =
            k + 1 < points.size() ? Point{points[k + 1].x * m_scale, points[k + 1].y * m_scale} : a;
        // Only pixels within the radius of the segment's bounding box are sampled, clipped to the
        // image.
        int xMin = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - r)));
        int xMax = std::min(m_width - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + r)));
        int yMin = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - r)));
        int yMax = std::min(m_height - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + r)));
        for (int py = yMin; py <= yMax; ++py) {
            for (int px = xMin; px <= xMax; ++px) {
                int inside = 0;
                for (int sy = 0; sy < subsamples; ++sy)
                    for (int sx = 0; sx < subsamples; ++sx)
                        inside +=
                            squaredDistanceToSegment(px + (sx + 0.5) / subsamples,
                                                     py + (sy + 0.5) / subsamples, a, b) <= r2;
                float& c =
                    coverage[static_cast<std::size_t>(py) * static_cast<std::size_t>(m_width) +
                             static_cast<std::size_t>(px)];
                // The maximum, not the sum: where two segments meet, both cover the join, and
                // adding them would thicken its soft edge. With 10 of the 16 sample points inside,
                // the coverage is 0.625.
                c = std::max(c, static_cast<float>(inside) / (subsamples * subsamples));
            }
        }
    }
    paint(coverage, colour);
}

void Canvas::disc(Point centre, double radius, Rgb colour) {
    // stroke halves its width to get the radius, so the diameter is passed.
    stroke({centre}, radius * 2, colour);
}

std::string Canvas::png() const {
    return pngFile(m_width, m_height, m_rgb);
}

std::string zlibStream(std::string_view bytes) {
    // The two bytes, read as one big-endian number, must be divisible by 31: 0x7801 is 30721, or
    // 31 × 991. Changing one means changing the other.
    std::string out = "\x78\x01";  // deflate with a 32 KiB window; no preset dictionary
    out += deflateFixed(bytes);
    // Taken over the uncompressed bytes, as a reader checks it after inflating.
    putBigEndian(out, adler32(bytes));
    return out;
}

// rgb must hold width × height × 3 bytes, with no padding between rows.
std::string pngFile(int width, int height, const std::vector<std::uint8_t>& rgb) {
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    // Each row filtered by the filter (none, sub or up) that leaves the smallest values.
    std::string raw;
    raw.reserve((stride + 1) * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> filtered[3];
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgb.data() + static_cast<std::size_t>(y) * stride;
        const std::uint8_t* above = y > 0 ? row - stride : nullptr;
        long best = -1;
        int bestFilter = 0;
        for (int f = 0; f < 3; ++f) {
            filtered[f].resize(stride);
            long cost = 0;
            for (std::size_t i = 0; i < stride; ++i) {
                // Sub looks three bytes back, to the same channel of the pixel on the left, and up
                // to the same byte of the row above. Neighbours outside the image count as 0, as a
                // decoder assumes.
                std::uint8_t prior = f == 1   ? (i >= 3 ? row[i - 3] : 0)
                                     : f == 2 ? (above ? above[i] : 0)
                                              : 0;
                // Wraps modulo 256, which the decoder undoes by adding. 10 after 12 gives 254, and
                // its cost is counted as 2, the size of the step either way.
                auto v = static_cast<std::uint8_t>(row[i] - prior);
                filtered[f][i] = v;
                cost += v < 128 ? v : 256 - v;
            }
            // On a tie the lower filter number stays.
            if (best < 0 || cost < best) {
                best = cost;
                bestFilter = f;
            }
        }
        // The loop index doubles as PNG's own filter number, so the order none, sub, up cannot be
        // changed freely.
        raw += static_cast<char>(bestFilter);
        raw.append(reinterpret_cast<const char*>(filtered[bestFilter].data()), stride);
    }
    std::string out = "\x89PNG\r\n\x1A\n";
    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    // The explicit length is needed because the literal contains zero bytes, at which the string
    // would otherwise end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", zlibStream(raw));
    chunk(out, "IEND", "");
    return out;
}

FigureImage drawFigure(std::string_view name) {
    if (name == "drawdown") return drawdownFigure();
    // The page tool tests for the empty png and fails the build on it, so a figure added to the
    // page needs its branch here.
    return {std::string(name), 0, 0, {}};
}

}  // namespace kvt::page
