#pragma once

// The APNG format: the block map's animation of a compaction, half move by
// half move, from its source of moves; a map and the trace printed from it
// make the same file. Memory follows the blocks, never the cells. Unless
// it is bare, the block map has the labelled picture's title and legend
// around it, and a counter line that says what each frame shows.

#include "block_frames.hpp"
#include "block_grid.hpp"
#include "format_file.hpp"
#include "labelled_picture.hpp"
#include "margin_layout.hpp"
#include "move_source.hpp"

#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace diskcompact::picture {

struct ApngOptions {
    AnimationOptions animation;
    Compression compression = Compression::zlib;
    bool bare = false;    // the block map alone, without its title, legend and counter
    std::string subject;  // what the title calls the input
};

// What the animation of the source will show; nothing when not one block
// fits the frame. Counts a trace's half moves.
std::optional<CompactionSummary> summarize(MoveSource& source, const AnimationOptions& options);

// The labels around a labelled animation's block map, and what its
// counter says at the end.
struct AnimationLabels {
    MarginLayout layout;  // the plot is the block map's grid
    std::int64_t moves = 0;
    std::int64_t filesWithCells = 0;
};

// The labels within the options' bounds, the title's subject given; none
// when the bounds are too small for them. Counts a trace's moves. Throws
// std::bad_alloc.
std::optional<AnimationLabels> labelAnimation(MoveSource& source, const std::string& subject,
                                              const AnimationOptions& options);

// The bounds of the bare animation that is the labelled one's plot area.
AnimationOptions plotOptions(const AnimationLabels& labels, const AnimationOptions& options);

// A frame's counter line: "layout" at the first, the move the frame shows
// ("move 12 of 1,256 · file 2,488 into cells 31–34") between, and at the
// last what the compaction did of its files.
struct MoveShown {
    MoveCount count;
    std::int64_t file = freeCell;
    std::int64_t first = 0;  // of the cells it moves into
    std::int64_t last = 0;
};
void followRun(MoveShown& shown, const CellRun& run);
std::string counterText(const AnimationLabels& labels, const MoveShown& shown, std::int64_t frame,
                        std::int64_t frames);

// What the animator paints around the block map: the labels, and the
// counter of the move `shown` follows (held by the caller while the
// frames are drawn, as are the labels and the paint).
FrameMargins frameMargins(const AnimationLabels& labels, const MarginPaint& paint,
                          const MoveShown& shown, std::int64_t frames);

// Writes the animation to out, labelled if labels are given (their plot
// the summary's grid); errno of a failed write, or 0. Throws
// std::bad_alloc when the frames cannot be had.
[[nodiscard]] int animate(const MoveSource& source, const CompactionSummary& summary,
                          const AnimationOptions& options, std::span<const PngText> texts,
                          std::FILE* out, Compression compression = Compression::zlib,
                          const AnimationLabels* labels = nullptr);

// The format's entry: the animation of the source, which has cells, into
// the file, with its texts. When the bounds are too small for labels, says
// so once and draws it bare.
[[nodiscard]] Failure writeAnimation(MoveSource& source, const FormatFile& file,
                                     const ApngOptions& options);

}  // namespace diskcompact::picture
