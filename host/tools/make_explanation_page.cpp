// Makes the results window's explanation page from the documentation of the metrics: the
// Markdown as HTML without its English glosses, with the figures it asks for drawn here, packed
// into one MHTML file.
//
//   make-explanation-page METRICS.md OUTPUT.mht
//
// A link that names no heading, or a figure that cannot be drawn, fails the build (status 1), so
// that the shipped page never has either. The output replaces the old file only when whole.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "host/tools/explanation_page.h"
#include "host/tools/figure.h"

namespace {

namespace fs = std::filesystem;
using namespace kvt::page;

bool readText(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeReplacing(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    fs::path temporary = path;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) return false;
    }
    fs::rename(temporary, path, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-explanation-page METRICS.md OUTPUT.mht\n");
        return 2;
    }
    const fs::path source = argv[1], output = argv[2];
    std::string markdown;
    if (!readText(source, markdown)) {
        std::fprintf(stderr, "make-explanation-page: cannot read %s\n", argv[1]);
        return 1;
    }
    bool failed = false;
    // The figures first, so that the page shows each at its size.
    std::vector<FigureSize> sizes;
    std::vector<ImagePart> images;
    for (const FigureRequest& request : markdownToHtml(markdown).figures) {
        FigureImage figure = drawFigure(request.name);
        if (figure.png.empty()) {
            std::fprintf(stderr, "%s: no figure is named '%s'\n", argv[1], request.name.c_str());
            failed = true;
            continue;
        }
        sizes.push_back({figure.name, figure.width, figure.height});
        images.push_back({figureContentId(figure.name), "kbacktor_files/" + figure.name + ".png",
                          std::move(figure.png)});
    }
    const Html html = markdownToHtml(markdown, sizes, EnglishGlosses::Omit);
    for (const std::string& link : brokenLinks(html)) {
        std::fprintf(stderr, "%s: the link '#%s' names no heading\n", argv[1], link.c_str());
        failed = true;
    }
    if (failed) return 1;
    if (!writeReplacing(output, mhtmlDocument(html.title, pageDocument(html), images))) {
        std::fprintf(stderr, "make-explanation-page: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
