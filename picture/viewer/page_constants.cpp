// The viewer page's colours, levels, block sides and number code, as the program has them.
#include "page_constants.hpp"

#include "block_grid.hpp"
#include "colour_map.hpp"
#include "page_data.hpp"

namespace diskcompact::picture {

namespace {

void addColour(ColourRuns& runs, std::int64_t at, Rgb colour) {
    if (runs.any && colour == runs.last) {
        return;
    }
    addCodedNumber(runs.text, static_cast<std::uint64_t>(at - runs.lastAt));
    addCodedChange(runs.text, colour.red - runs.last.red);
    addCodedChange(runs.text, colour.green - runs.last.green);
    addCodedChange(runs.text, colour.blue - runs.last.blue);
    runs.last = colour;
    runs.lastAt = at;
    runs.any = true;
}

void addTextField(std::string& text, std::string_view name, std::string_view value) {
    text += '"';
    text += name;
    text += "\":\"";
    text += value;
    text += "\",";
}

// For each level, the least linear value whose nearest level it is.
std::string levelStarts() {
    std::string text = "[0";
    int level = 0;
    for (std::uint32_t value = 0; value <= linearOne; ++value) {
        const int nearest = toSrgb({value, 0, 0}, 1).red;
        for (; level < nearest; ++level) {
            text += ',';
            text += std::to_string(value);
        }
    }
    return text + ']';
}

std::string sideList() {
    std::string text = "[";
    for (std::int64_t side = largestChosenSide; side >= 1; --side) {
        text += std::to_string(side);
        text += ',';
    }
    text.back() = ']';
    return text;
}

}  // namespace

void addNumberField(std::string& text, std::string_view name, std::int64_t value) {
    text += '"';
    text += name;
    text += "\":";
    text += std::to_string(value);
    text += ',';
}

void addPaletteFile(Palette& palette, std::int64_t id) {
    if (id > palette.sameUntil) {
        addColour(palette.runs, id, fileColour(id, palette.highestID));
        palette.sameUntil = id + filesOfTheSameColour(id, palette.highestID);
    }
}

std::string legendText(std::int64_t highestID) {
    ColourRuns runs;
    for (std::int64_t sample = 0; sample < legendSamples; ++sample) {
        // The file nearest the sample's place; with an odd number of gaps
        // between samples, never half way between two.
        const std::int64_t id = highestID <= 0 ? 0
                                               : (2 * sample * highestID + legendSamples - 1) /
                                                     (2 * (legendSamples - 1));
        addColour(runs, sample, highestID < 0 ? freeColour : fileColour(id, highestID));
    }
    return std::move(runs.text);
}

std::string pageConstants(std::string_view palette, std::int64_t highestID) {
    std::string text;
    addTextField(text, "palette", palette);
    addTextField(text, "legend", legendText(highestID));
    addNumberField(text, "legendSamples", legendSamples);
    text += "\"levels\":" + levelStarts() + ',';
    text += "\"blockSides\":" + sideList() + ',';
    addTextField(text, "numberCode", std::string_view(moveAlphabet, sizeof moveAlphabet - 1));
    addTextField(text, "emptyRun", std::string{emptyRunOpen, emptyRunClose});
    addNumberField(text, "linearOne", linearOne);
    return text;
}

}  // namespace diskcompact::picture
