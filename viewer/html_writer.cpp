#include "viewer/html_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "player/true_colour.h"
#include "prepare/output_mark.h"
#include "viewer/viewer_sources.h"

namespace flipr::xav {
namespace {

namespace src = viewer_sources;

std::string escapeHtml(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The page's data as JSON: numbers, a flag and base64 texts only, so nothing
// in it can end the script element that holds it.
std::string dataJson(const HtmlViewerInput& in) {
    std::string json = "{";
    json += "\"width\":" + std::to_string(in.width);
    json += ",\"height\":" + std::to_string(in.height);
    json += ",\"bitsPerPixel\":" + std::to_string(in.bitsPerPixel);
    json += ",\"planes\":" + std::to_string(in.planes);
    json += std::string(",\"xorFrames\":") + (in.xorFrames ? "true" : "false");
    json += ",\"delayMs\":" + std::to_string(in.delayMs);
    json += ",\"palette\":\"" + base64(in.palette) + "\"";
    json += ",\"first\":\"" + base64(in.firstPlanes) + "\"";
    json += ",\"xav\":\"" + base64(in.xavBytes) + "\"";
    return json + "}";
}

std::string_view placeholderValue(std::string_view name, const std::string& title, const std::string& data) {
    if (name == "TITLE") return title;
    // The mark that lets a later run replace the page.
    if (name == "GENERATOR") return prepare::kOutputMark;
    if (name == "VIEWER_CSS") return src::kViewerCss;
    if (name == "XAV_PLAYER_JS") {
        // The player takes the model's numbers from the script before it.
        static const std::string modelAndPlayer = std::string(src::kModelJs) + std::string(src::kPlayerJs);
        return modelAndPlayer;
    }
    if (name == "VIEWER_JS") return src::kViewerJs;
    if (name == "XAV_DATA") return data;
    return {};
}

}  // namespace

std::string htmlViewerProblem(const HtmlViewerInput& in) {
    if (in.width == 0 || in.height == 0) return "the first picture has no pixels";
    if (in.bitsPerPixel < 1 || in.bitsPerPixel > 15) return "bits per pixel must be 1 to 15";
    if (in.planes == 0) return "the first picture has no planes";
    const std::size_t rowBytes = (std::size_t{in.width} * in.bitsPerPixel + 7) / 8;
    const std::size_t expected = rowBytes * in.height * in.planes;
    if (in.firstPlanes.size() != expected)
        return "the first picture holds " + std::to_string(in.firstPlanes.size()) + " bytes, " +
               std::to_string(expected) + " expected";
    if (in.palette.size() % 3 != 0 || in.palette.size() > 768) return "the colour table is not 1 to 256 RGB entries";
    // The page shows colour numbers through the table and true colour as it
    // is; anything else it would show in false colours.
    if (player::colourLayout(in.bitsPerPixel, in.planes) == player::ColourLayout::Unshowable)
        return player::unshowableText(in.bitsPerPixel, in.planes);
    return {};
}

namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = unsigned{bytes[i]} << 16 | unsigned{bytes[i + 1]} << 8 | bytes[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (const std::size_t rest = bytes.size() - i) {
        const unsigned v = unsigned{bytes[i]} << 16 | (rest == 2 ? unsigned{bytes[i + 1]} << 8 : 0u);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += rest == 2 ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string htmlViewerPage(const HtmlViewerInput& input) {
    const std::string title = escapeHtml(input.title);
    const std::string data = dataJson(input);
    // Each @@NAME@@ of the template is replaced once; the inserted texts are
    // not searched again, so a source may hold anything.
    const std::string_view page = src::kTemplate;
    std::string out;
    out.reserve(page.size() + data.size() + src::kPlayerJs.size() + src::kViewerJs.size() + src::kViewerCss.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t open = page.find("@@", at);
        const std::size_t close = open == std::string_view::npos ? open : page.find("@@", open + 2);
        if (close == std::string_view::npos) break;
        out += page.substr(at, open - at);
        out += placeholderValue(page.substr(open + 2, close - open - 2), title, data);
        at = close + 2;
    }
    out += page.substr(at);
    return out;
}

bool writeHtmlViewer(const std::string& path, const HtmlViewerInput& input, std::string& error) {
    if (const std::string problem = htmlViewerProblem(input); !problem.empty()) {
        error = "cannot write " + path + ": " + problem;
        return false;
    }
    const std::string page = htmlViewerPage(input);
    // A new name beside the page, created exclusively, so nothing else is
    // overwritten and the page appears whole or not at all.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = writeAll(fd, page);
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error = "cannot write " + path + ": " + std::strerror(written ? errno : writeErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace flipr::xav
