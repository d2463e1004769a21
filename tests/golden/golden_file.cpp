/*
 * Turns rendered audio into text that can be compared byte for byte, and says in words where two
 * such texts part. A test composes its text with the formatting functions and hands it to
 * ExpectMatchesGolden, which reads the stored file or, in rewrite mode, overwrites it. On a
 * mismatch ExplainGoldenDifference parses the window lines of both texts back through ReadWindows,
 * so the layout GoldenWindows writes and the one ReadWindows expects must change together. Nothing
 * is kept between calls: the folder and the mode are read from the environment at each use.
 */
#include "tests/golden/golden_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

// Without WB_SOURCE_DIR the folder is relative to the working directory, so the tests then have to
// run from the source root.
std::string GoldenFolder() {
    const char* root = std::getenv("WB_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/golden";
}

std::string GoldenPath(const std::string& name) { return GoldenFolder() + "/" + name + ".golden"; }

// The value must be exactly "1"; "0" or "true" leaves the tests comparing.
bool Rewriting() {
    const char* v = std::getenv("WB_GOLDEN_REWRITE");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One window line, read back. The variant is the last header line (a line
// that does not start with a space) before it.
struct Window {
    std::string digest;
    double lowest = 0;
    double highest = 0;
};
using WindowKey = std::string; // "<variant> output <o> samples <first>.."

// `order` keeps the keys as the file lists them, because the map sorts them as text, which puts a
// window at 10240 before one at 2048.
struct WindowTable {
    std::vector<WindowKey> order;
    std::map<WindowKey, Window> windows;
};

WindowTable ReadWindows(const std::vector<std::string>& lines) {
    WindowTable table;
    std::string variant;
    for (const std::string& line : lines) {
        if (!line.empty() && line[0] != ' ') {
            // The header's first word, such as "curve2", goes into the keys, since the variants in
            // one file reuse the same output numbers.
            variant = line.substr(0, line.find(' '));
            continue;
        }
        std::istringstream in(line);
        std::string word, output, lowest, highest;
        size_t first = 0;
        Window w;
        // Other indented lines (excerpts, reports) fail on their first word and are skipped. The
        // two samples are read as text and left to strtod, which takes the hex floats and the
        // "nan" that %a writes.
        if (!(in >> word) || word != "window" || !(in >> output >> first >> w.digest >> lowest >> highest))
            continue;
        w.lowest = std::strtod(lowest.c_str(), nullptr);
        w.highest = std::strtod(highest.c_str(), nullptr);
        // The end comes from the window length, not from the audio: a last window of 100 samples
        // at 3072 is still called 3072..4095. Keys therefore match between renders of different
        // lengths.
        WindowKey key = variant + " output " + output + " samples " + std::to_string(first) + ".." +
                        std::to_string(first + kGoldenWindow - 1);
        table.order.push_back(key);
        table.windows[key] = w;
    }
    return table;
}

std::string Range(const Window& w) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "[%.9g, %.9g]", w.lowest, w.highest);
    return buf;
}

} // namespace

std::string GoldenHex(uint64_t v) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

std::string GoldenSample(float v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, " %a", double(v));
    return buf;
}

std::string GoldenWindows(const std::string& output, std::span<const float> audio) {
    std::ostringstream out;
    for (size_t first = 0; first < audio.size(); first += kGoldenWindow) {
        // The last window may be short but not empty, since `first` is below the size, so
        // window[0] exists. Empty audio gives no lines.
        const std::span<const float> window = audio.subspan(first, std::min(kGoldenWindow, audio.size() - first));
        GoldenDigest d;
        d.Add(window.data(), window.size_bytes());
        float lowest = window[0];
        float highest = window[0];
        for (const float v : window) {
            // std::min and std::max keep their first argument when the second is a NaN, so without
            // this case a NaN after the first sample would not show.
            if (std::isnan(v)) { // a window with a NaN shows it as both
                lowest = highest = v;
                break;
            }
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        // The last eight of the sixteen digits are kept: the low 32 bits of the digest.
        out << "  window " << output << " " << first << " " << GoldenHex(d.h).substr(8) << GoldenSample(lowest)
            << GoldenSample(highest) << "\n";
    }
    return out.str();
}

std::string ExplainGoldenDifference(const std::string& stored, const std::string& rendered) {
    if (stored == rendered)
        return "";
    const std::vector<std::string> s = Lines(stored);
    const std::vector<std::string> r = Lines(rendered);
    std::ostringstream out;
    size_t line = 0;
    while (line < s.size() && line < r.size() && s[line] == r[line])
        ++line;
    out << "first difference at line " << line + 1
        << "\n  stored:   " << (line < s.size() ? s[line].substr(0, 200) : "(end of file)")
        << "\n  rendered: " << (line < r.size() ? r[line].substr(0, 200) : "(end of file)") << "\n";

    const WindowTable storedWindows = ReadWindows(s);
    const WindowTable renderedWindows = ReadWindows(r);
    bool firstFound = false;
    double largest = 0;
    WindowKey largestAt;
    // Goes in the stored file's order, so the first window reported is the earliest in the file.
    for (const WindowKey& key : storedWindows.order) {
        const auto found = renderedWindows.windows.find(key);
        const Window& a = storedWindows.windows.at(key);
        if (found == renderedWindows.windows.end()) {
            if (!firstFound)
                out << "first differing window: " << key << " is not in the render\n";
            firstFound = true;
            continue;
        }
        const Window& b = found->second;
        if (a.digest == b.digest)
            continue;
        if (!firstFound)
            out << "first differing window: " << key << ", stored range " << Range(a) << ", rendered range " << Range(b)
                << "\n";
        firstFound = true;
        const double off = std::max(std::fabs(a.lowest - b.lowest), std::fabs(a.highest - b.highest));
        if (!(off <= largest)) { // a NaN counts as the largest
            largest = off;
            largestAt = key;
        }
    }
    // When the differing windows keep their lowest and highest samples, or are missing from the
    // render, `largest` stays 0 and no window is named beside it.
    if (firstFound) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.9g", largest);
        out << "largest difference of a window's lowest or highest sample: " << buf
            << (largestAt.empty() ? "" : " (" + largestAt + ")") << "\n";
    } else if (!storedWindows.order.empty()) {
        out << "every audio window is the same: the difference is in values, reports or events\n";
    }
    return out.str();
}

void ExpectMatchesGolden(const std::string& name, const std::string& rendered) {
    const std::string path = GoldenPath(name);
    if (Rewriting()) {
        std::ofstream out(path, std::ios::binary);
        out << rendered;
        // Closing flushes the buffer, so a write that fails only then still shows in the stream
        // state tested next.
        out.close();
        ASSERT_TRUE(out) << "could not write " << path;
        // Skipping returns from this function, so the comparison below does not run on the file
        // just written.
        GTEST_SKIP() << "rewrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no stored render " << path << " (WB_GOLDEN_REWRITE=1 writes it)";
    std::stringstream stored;
    stored << in.rdbuf();
    const std::string explanation = ExplainGoldenDifference(stored.str(), rendered);
    EXPECT_TRUE(explanation.empty()) << name << " differs from " << path << "\n" << explanation;
}

std::vector<std::string> StoredGoldenNames() {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception. The order of directory entries is unspecified, hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(GoldenFolder(), error))
        if (entry.path().extension() == ".golden")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}
